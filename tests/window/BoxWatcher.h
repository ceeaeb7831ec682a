#pragma once
// Notes and answers the next modal message box a window test causes.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

struct SeenBox {
    QString Name;  // the box's objectName
    QString Caption;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    bool Seen = false;
    // When set, "box" is appended the moment the box is seen, so a test can
    // tell what came before it and what after.
    QStringList* Events = nullptr;
};

// Waits for the next modal message box that has Button, notes what it says
// (when Box is given) and presses Button.
inline void AnswerNextBox(SeenBox* Box, QMessageBox::StandardButton Button) {
    // Owned by the application, so a poll whose box never came is freed at exit.
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, Box, Button] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->button(Button) == nullptr) return;
        if (Box != nullptr) {
            Box->Name = box->objectName();
            Box->Caption = box->windowTitle();
            Box->Text = box->text();
            Box->Icon = box->icon();
            Box->Seen = true;
            if (Box->Events != nullptr) Box->Events->append(QStringLiteral("box"));
        }
        poll->stop();
        poll->deleteLater();
        box->button(Button)->click();
    });
    poll->start();
}

// Waits for the next modal message box, notes what it says and presses OK.
inline void DismissNextBox(SeenBox* Box) { AnswerNextBox(Box, QMessageBox::Ok); }
