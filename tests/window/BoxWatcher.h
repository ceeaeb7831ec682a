#pragma once
// Notes and answers the modal message boxes a window test causes: the next
// one (AnswerNextBox), or every one while a BoxAnswerer lives.

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QSize>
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

// What a box looked like when it came.
struct AnsweredBox {
    QString Name;  // the box's objectName
    QString Text;
    Qt::TextFormat Format = Qt::AutoText;
    bool DefaultIsNo = false;
    QSize Size;
};

// Answers every modal box that comes while it lives: with Choice where the box
// has it (else with its first button), noting each one.
class BoxAnswerer {
public:
    explicit BoxAnswerer(QMessageBox::StandardButton Choice) : FChoice(Choice) {
        FPoll.setInterval(5);
        QObject::connect(&FPoll, &QTimer::timeout, [this] { Look(); });
        FPoll.start();
    }
    void Answer(QMessageBox::StandardButton Choice) { FChoice = Choice; }
    const QList<AnsweredBox>& Boxes() const { return FBoxes; }
    QStringList Names() const {
        QStringList names;
        for (const AnsweredBox& b : FBoxes) names << b.Name;
        return names;
    }
    QStringList Texts() const {
        QStringList texts;
        for (const AnsweredBox& b : FBoxes) texts << b.Text;
        return texts;
    }

private:
    void Look() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || !box->isVisible()) return;
        AnsweredBox seen;
        seen.Name = box->objectName();
        seen.Text = box->text();
        seen.Format = box->textFormat();
        seen.DefaultIsNo = box->defaultButton() != nullptr && box->defaultButton() == box->button(QMessageBox::No);
        seen.Size = box->size();
        FBoxes.append(seen);
        QAbstractButton* button = box->button(FChoice);
        if (button == nullptr) button = box->buttons().value(0);
        if (button != nullptr) button->click();
    }

    QTimer FPoll;
    QMessageBox::StandardButton FChoice;
    QList<AnsweredBox> FBoxes;
};
