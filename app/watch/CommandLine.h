#pragma once
// The program's options. With none the window opens (Qt's own options, such
// as -platform, still apply); --check, --status, --help and --version run
// without the graphical platform, so a timer or a script can use them with
// no display; so does --find ADDRESS (FindCommand.h).

#include <QString>
#include <QStringList>

struct TCommandLine {
    enum class TMode { Window, Check, Status, ListMailboxes, Find, Help, Version, Invalid };
    TMode Mode = TMode::Window;
    bool Quiet = false;    // --check: no desktop notice
    bool Json = false;     // --check, --status: one JSON object on standard output
    bool Hidden = false;   // the window: start in the tray (minimised without one)
    bool Verbose = false;  // notes on standard error that are otherwise said once
    QString Address;       // Find: the address whose settings are looked for
    QStringList Mailboxes;  // --check, --status: the mailboxes named with --mailbox (none: every watched one)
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

// Checks each mailbox of the run, one after another: every watched one, or
// those named (by the names --list-mailboxes prints, watched or not). A line
// per new message on standard output (or one JSON object per mailbox, one a
// line), a desktop notice for each mailbox with new mail unless Quiet, the
// reason of a failure on standard error. Where more than one mailbox is
// reported, each line starts with the mailbox's name and a tab; with one,
// the output is as it has always been. What it reports is not new to the
// next check. The exit status: new mail in any mailbox, else a failure of
// any, else none. Needs a QCoreApplication.
int RunCheck(bool Quiet, bool Json, const QStringList& Mailboxes = {});

// Counts the messages that arrived since the user last listed each mailbox
// of the run in the window, changing nothing: the number on one line (with
// the mailbox's name before it where more than one is reported), or one JSON
// object per mailbox. Gives the exit status. Needs a QCoreApplication.
int RunStatus(bool Json, const QStringList& Mailboxes = {});

// Prints the names of the kept mailboxes, one a line, in the settings
// file's order; sections that cannot be used are said on standard error.
int RunListMailboxes();

// Why the window cannot open here, or empty when it can: neither DISPLAY nor
// WAYLAND_DISPLAY is set and no platform was chosen (QT_QPA_PLATFORM or
// -platform among Arguments).
QString NoDisplayProblem(const QStringList& Arguments);
