#pragma once
// The program's options. With none the window opens (Qt's own options, such
// as -platform, still apply); --check, --status, --help and --version run
// without the graphical platform, so a timer or a script can use them with
// no display; so does --find ADDRESS (FindCommand.h).

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum class TMode { Window, Check, Status, Find, Help, Version, Invalid };
    TMode Mode = TMode::Window;
    bool Quiet = false;    // --check: no desktop notice
    bool Json = false;     // --check, --status: one JSON object on standard output
    bool Hidden = false;   // the window: start in the tray (minimised without one)
    bool Verbose = false;  // notes on standard error that are otherwise said once
    QString Address;       // Find: the address whose settings are looked for
    QString Problem;       // Invalid: what is wrong
};

TCommandLine ParseCommandLine(const QStringList& Arguments);  // without the program name
QString UsageText();

// Exit statuses of --check and --status.
constexpr int EXIT_NEW_MAIL = 0;
constexpr int EXIT_NO_NEW_MAIL = 1;
constexpr int EXIT_CHECK_FAILED = 2;
// The window was asked for where there is no display.
constexpr int EXIT_NO_DISPLAY = 2;

// Runs one check of the saved account: a line per new message on standard
// output (or one JSON object), a desktop notice unless Quiet, the reason of a
// failure on standard error. What it reports is not new to the next check.
// Gives the exit status. Needs a QCoreApplication.
int RunCheck(bool Quiet, bool Json);

// Counts the messages that arrived since the user last listed the saved
// account's mailbox in the window, changing nothing: the number on one line
// (or one JSON object). Gives the exit status. Needs a QCoreApplication.
int RunStatus(bool Json);

// Why the window cannot open here, or empty when it can: neither DISPLAY nor
// WAYLAND_DISPLAY is set and no platform was chosen (QT_QPA_PLATFORM or
// -platform among Arguments).
QString NoDisplayProblem(const QStringList& Arguments);
