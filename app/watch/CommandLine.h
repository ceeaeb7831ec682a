#pragma once
// The program's options. With none the window opens (Qt's own options, such
// as -platform, still apply); --check, --help and --version run without the
// graphical platform, so a timer or a script can use them with no display;
// so does --find ADDRESS (FindCommand.h).

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum class TMode { Window, Check, Find, Help, Version, Invalid };
    TMode Mode = TMode::Window;
    bool Quiet = false;
    QString Address;  // Find: the address whose settings are looked for
    QString Problem;  // Invalid: what is wrong
};

TCommandLine ParseCommandLine(const QStringList& Arguments);  // without the program name
QString UsageText();

// Exit statuses of --check.
constexpr int EXIT_NEW_MAIL = 0;
constexpr int EXIT_NO_NEW_MAIL = 1;
constexpr int EXIT_CHECK_FAILED = 2;

// Runs one check of the saved account: a line per new message on standard
// output, a desktop notice unless Quiet, the reason of a failure on standard
// error. Gives the exit status. Needs a QCoreApplication.
int RunCheck(bool Quiet);
