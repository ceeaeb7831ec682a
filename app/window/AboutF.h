#pragma once
// The About box: the program's icon, name, version and credit, and two links,
// one to the project's web page and one to write to its mail address. Shown
// modally from the main window and deleted right after.

#include <QDialog>
#include <QIcon>
#include <QLabel>

class QFrame;
class QMouseEvent;
class QPushButton;

// A label that acts as a link: a left-button press and release inside it
// gives clicked().
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLinkLabel(QWidget* Parent = nullptr);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    bool Pressed = false;
};

class TAboutBox : public QDialog {
    Q_OBJECT
public:
    explicit TAboutBox(QWidget* Parent = nullptr);

    QFrame* Panel1;
    QLabel* ProgramIcon;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    TLinkLabel* Label16;
    TLinkLabel* Label17;
    QPushButton* OKButton;

public slots:
    // Opens the project's web page in the user's browser.
    void Label16Click(QObject* Sender);
    // Starts a letter to the project's mail address in the user's mail program.
    void Label17Click(QObject* Sender);
};

// The box while it is shown; nullptr otherwise.
extern TAboutBox* AboutBox;

// The program's icon, 16 x 16 and 32 x 32.
QIcon BirchlowIcon();
