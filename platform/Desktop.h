#pragma once
// Desktop services the window and the About box use: the default beep, the
// failure and error boxes, and opening a web or mailto address. Each can be
// redirected by a test (the hooks), so a test can see that a beep happened or
// which address would have been opened, without a desktop.

#include <QString>
#include <QUrl>
#include <functional>

class QMessageBox;
class QWidget;

namespace platform {

// The desktop's default beep.
void Beep();
void SetBeepHook(std::function<void()> Hook);  // empty = the real beep

// Opens Url with the user's default program (browser, mail program).
// Gives whether the desktop accepted the request.
bool OpenUrl(const QUrl& Url);
void SetOpenUrlHook(std::function<bool(const QUrl&)> Hook);  // empty = the desktop

// Hands a local file to the desktop's handler of its type (xdg-open).
// Gives whether the handler could be started: false too when the desktop
// names no program for the type (xdg-mime query default). Pid, when given,
// gets the process id of the handler started (0 when a hook took the file).
bool OpenFile(const QString& Path, qint64* Pid = nullptr);
void SetOpenFileHook(std::function<bool(const QString&)> Hook);  // empty = xdg-open

// Moves a window so that it is centred on the screen.
void CentreOnScreen(QWidget& Window);

// A modal box with one OK button, centred on the screen.
enum class BoxIcon { None, Stop };
void ShowOkBox(QWidget* Parent, const QString& Caption, const QString& Text, BoxIcon Icon);

// Words a box's Yes and No buttons in the language in force ("Yes" and "No"
// where no translation is loaded). Gives Yes as the button shows it, for a
// question that names it.
QString NameYesNo(QMessageBox& Box);

// A modal warning box with Yes and No over Parent. True when Yes was chosen.
bool AskYesNo(QWidget* Parent, const QString& Caption, const QString& Text);

}  // namespace platform
