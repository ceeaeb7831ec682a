/*
 * Wraps a few desktop actions as free functions: beeping, opening addresses and files, placing
 * windows and asking through message boxes. Beep, OpenUrl and OpenFile look at a process-wide hook
 * on each call and go to the real desktop only when it is empty. The boxes have no hook; they
 * block in exec until answered and carry object names by which they can be found.
 */
#include "Desktop.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QMimeDatabase>
#include <QProcess>
#include <QScreen>

namespace platform {
namespace {
// A static inside the function is built at first use, so a hook can be set without depending on
// the order in which globals are initialised.
std::function<void()>& BeepHook() {
    static std::function<void()> hook;
    return hook;
}
std::function<bool(const QUrl&)>& OpenUrlHook() {
    static std::function<bool(const QUrl&)> hook;
    return hook;
}
std::function<bool(const QString&)>& OpenFileHook() {
    static std::function<bool(const QString&)> hook;
    return hook;
}
}  // namespace

void Beep() {
    if (BeepHook()) {
        BeepHook()();
        return;
    }
    QApplication::beep();
}

void SetBeepHook(std::function<void()> Hook) { BeepHook() = std::move(Hook); }

bool OpenUrl(const QUrl& Url) {
    if (OpenUrlHook()) return OpenUrlHook()(Url);
    return QDesktopServices::openUrl(Url);
}

void SetOpenUrlHook(std::function<bool(const QUrl&)> Hook) { OpenUrlHook() = std::move(Hook); }

bool OpenFile(const QString& Path, qint64* Pid) {
    // Cleared before anything else, so the early returns below leave 0 and not an old value.
    if (Pid != nullptr) *Pid = 0;
    if (OpenFileHook()) return OpenFileHook()(Path);
    // xdg-open starts whatever it finds, and fails quietly when it finds no
    // program: the desktop is asked first whether one is set up for the type.
    const QString type = QMimeDatabase().mimeTypeForFile(Path).name();
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), type});
    // Only a finished query with empty output stops the opening. If xdg-mime is missing, crashes
    // or takes over five seconds, xdg-open is still tried. The caller's thread waits meanwhile.
    if (query.waitForFinished(5000) && query.exitStatus() == QProcess::NormalExit &&
        query.readAllStandardOutput().trimmed().isEmpty()) {
        return false;
    }
    // The path goes as one argument, never through a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"), {Path}, QString(), Pid);
}

void SetOpenFileHook(std::function<bool(const QString&)> Hook) { OpenFileHook() = std::move(Hook); }

void CentreOnScreen(QWidget& Window) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The frame includes the title bar and borders, and move() places the frame's corner, so the
    // decorated window is what gets centred.
    QRect frame = Window.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    Window.move(frame.topLeft());
}

void ShowOkBox(QWidget* Parent, const QString& Caption, const QString& Text, BoxIcon Icon) {
    QMessageBox box(Icon == BoxIcon::Stop ? QMessageBox::Critical : QMessageBox::NoIcon, Caption, Text,
                    QMessageBox::Ok, Parent);
    box.setObjectName(QStringLiteral("FailureBox"));
    box.setWindowModality(Qt::ApplicationModal);
    // Centred on the screen rather than on the parent window.
    box.adjustSize();
    // Comes after adjustSize, since the centre is worked out from the box's current size.
    CentreOnScreen(box);
    box.exec();
}

QString NameYesNo(QMessageBox& Box) {
    QString yes = QCoreApplication::translate("platform", "&Yes");
    if (QAbstractButton* button = Box.button(QMessageBox::Yes)) button->setText(yes);
    if (QAbstractButton* button = Box.button(QMessageBox::No)) {
        button->setText(QCoreApplication::translate("platform", "&No"));
    }
    // The button has its own copy of the text by now, so removing the "&" shortcut mark changes
    // only the returned word.
    return yes.remove(QLatin1Char('&'));
}

bool AskYesNo(QWidget* Parent, const QString& Caption, const QString& Text) {
    QMessageBox box(QMessageBox::Warning, Caption, Text, QMessageBox::Yes | QMessageBox::No, Parent);
    NameYesNo(box);
    box.setObjectName(QStringLiteral("QuestionBox"));
    box.setWindowModality(Qt::ApplicationModal);
    // Escape or closing the box counts as No, because No is the only button with a rejecting role.
    return box.exec() == QMessageBox::Yes;
}

}  // namespace platform
