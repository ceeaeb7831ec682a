#pragma once
// Notes and dismisses the next modal message box a window test causes.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

struct SeenBox {
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    bool Seen = false;
    // When set, "box" is appended the moment the box is seen, so a test can
    // tell what came before it and what after.
    QStringList* Events = nullptr;
};

// Waits for the next modal message box, notes what it says and presses OK.
inline void DismissNextBox(SeenBox* Box) {
    auto* poll = new QTimer;
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, [poll, Box] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) return;
        Box->Caption = box->windowTitle();
        Box->Text = box->text();
        Box->Icon = box->icon();
        Box->Seen = true;
        if (Box->Events != nullptr) Box->Events->append(QStringLiteral("box"));
        box->button(QMessageBox::Ok)->click();
        poll->stop();
        poll->deleteLater();
    });
    poll->start();
}
