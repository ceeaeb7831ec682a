/*
 * Turns the program's arguments into a TCommandLine and carries out the modes that need no window.
 * For a check or a status run, AccountsOfTheRun picks the mailboxes, RunOne takes each through a
 * session in turn, and RunStatusOf folds the results into one exit status. Results go to standard
 * output and explanations to standard error, so a script can read the first alone; with JSON a
 * failed check is reported inside its object. A check uses the ordinary store and lets it be
 * updated, while a status run compares with the listed state and saves nothing.
 */
#include "CommandLine.h"
#include "WatchWords.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "CheckSession.h"
#include "KoiTable.h"
#include "Mailboxes.h"
#include "Notifier.h"
#include "Settings.h"
#include "ShortLine.h"
#include "WatchSettings.h"

namespace {

// The text goes out as UTF-8 whatever the locale, and by length, so the stream gets exactly the
// converted bytes.
void Print(std::FILE* Stream, const QString& Text) {
    const QByteArray bytes = Text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), Stream);
}

// The longest reason of a failure that is printed; it may quote the server.
constexpr int kReasonLimit = 1000;

// One field of the output: no tab or line break of a header may split it,
// and nothing a sender wrote may reach the terminal as a control sequence.
QString Field(const QString& Text) { return ShortLine(Text); }

// One check of the saved account against Store, run to its end.
TCheckResult RunOne(const TCheckAccount& Account, const TUidStore& Store, bool KeepState) {
    // Raw 8-bit header text as the grid shows it by default (from KOI8-R).
    const TRawTextConversion koi = [](std::string_view Text) { return KoiToWin1251(Text); };
    // The session lives only for this call. The caller's Store is passed in anew for each account,
    // and koi converts raw header bytes for display.
    TCheckSession check(Account, Store, koi);
    if (KeepState) check.KeepStateUnchanged();
    TCheckResult result;
    // Finished is the one way out of the loop below. The result is copied before quit, since the
    // session is destroyed when this function returns.
    QObject::connect(&check, &TCheckSession::Finished, &check, [&result](const TCheckResult& Result) {
        result = Result;
        QCoreApplication::quit();
    });
    // Start is put off until the event loop runs. Called directly, it could finish before exec,
    // and a quit issued then would have no loop to end, leaving exec waiting.
    QTimer::singleShot(0, &check, [&check] { check.Start(); });
    // Needs an existing application object. Each call runs a loop of its own, so RunOne can be
    // called again for the next account.
    QCoreApplication::exec();
    return result;
}

// Prints one object with the same keys whatever the outcome, so that a reader never has to test
// whether a key is there. A failed check has new 0, an empty messages array and its reason in
// error; otherwise error is null.
void PrintJson(const TCheckAccount& Account, const TCheckResult& Result) {
    QJsonObject object;
    object.insert(QStringLiteral("name"), Account.Name.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(Field(Account.Name)));
    // Null only when both user and host are empty, as when there is no account to name; otherwise
    // the form is user@host:port.
    object.insert(QStringLiteral("mailbox"),
                  Account.User.isEmpty() && Account.Host.isEmpty()
                      ? QJsonValue(QJsonValue::Null)
                      : QJsonValue(QStringLiteral("%1@%2:%3").arg(Account.User, Account.Host).arg(Account.Port)));
    const bool failed = Result.Outcome == TCheckResult::TOutcome::Failed;
    object.insert(QStringLiteral("new"), failed ? 0 : static_cast<qint64>(Result.Messages.size()));
    QJsonArray messages;
    for (const TCheckMessage& message : Result.Messages) {
        QJsonObject entry;
        entry.insert(QStringLiteral("number"), message.Number);
        entry.insert(QStringLiteral("from"), Field(message.From));
        entry.insert(QStringLiteral("subject"), Field(message.Subject));
        messages.append(entry);
    }
    object.insert(QStringLiteral("messages"), messages);
    object.insert(QStringLiteral("error"), failed ? QJsonValue(ShortLine(Result.Reason, kReasonLimit)) : QJsonValue(QJsonValue::Null));
    // Compact output holds no line breaks, so each object takes exactly one line and can be read
    // line by line.
    Print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    // Into a pipe, standard output is usually buffered in blocks; the flush lets a reader see this
    // mailbox before the next check, which may take up to its time limit.
    std::fflush(stdout);
}

// Stopped shares the default branch with Failed: a check that ended without a result must not pass
// for one that found no mail.
int ExitStatus(const TCheckResult& Result) {
    switch (Result.Outcome) {
        case TCheckResult::TOutcome::NewMail:
            return EXIT_NEW_MAIL;
        case TCheckResult::TOutcome::NoNewMail:
            return EXIT_NO_NEW_MAIL;
        default:
            return EXIT_CHECK_FAILED;
    }
}

}  // namespace

// Works in two passes. The loop collects options in any order, so "--json --check" equals "--check
// --json"; the tests after it refuse combinations that make no sense. An unknown option or a
// missing value ends the parse at once, even when --help was given too. With no mode option, Mode
// stays as TCommandLine sets it.
TCommandLine ParseCommandLine(const QStringList& Arguments) {
    TCommandLine line;
    bool check = false, status = false, help = false, version = false, find = false, list = false;
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        if (argument == QLatin1String("--find")) {
            if (i + 1 >= Arguments.size()) {
                line.Mode = TCommandLine::TMode::Invalid;
                line.Problem = WatchWords::tr("--find needs an e-mail address");
                return line;
            }
            find = true;
            // The next argument is taken as the value whatever it looks like, and the index moves
            // past it so that it is not read as an option. Given twice, the last address counts.
            line.Address = Arguments[++i];
        } else if (argument == QLatin1String("--mailbox")) {
            if (i + 1 >= Arguments.size()) {
                line.Mode = TCommandLine::TMode::Invalid;
                line.Problem = WatchWords::tr("--mailbox needs the name of a mailbox");
                return line;
            }
            // Names add up over repeated options and keep their order, which becomes the order of
            // the checks.
            line.Mailboxes << Arguments[++i];
        } else if (argument == QLatin1String("--list-mailboxes")) {
            list = true;
        } else if (argument == QLatin1String("--check")) {
            check = true;
        } else if (argument == QLatin1String("--status")) {
            status = true;
        } else if (argument == QLatin1String("--quiet")) {
            line.Quiet = true;
        } else if (argument == QLatin1String("--json")) {
            line.Json = true;
        } else if (argument == QLatin1String("--hidden")) {
            line.Hidden = true;
        } else if (argument == QLatin1String("--verbose")) {
            line.Verbose = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            // Arguments that do not start with two dashes fall through without effect, so a
            // single-dash option such as -platform is not refused here.
            line.Mode = TCommandLine::TMode::Invalid;
            line.Problem = WatchWords::tr("unknown option %1").arg(argument);
            return line;
        }
    }
    // Captures line by reference and returns a copy of it, so the caller gets Mode and Problem
    // together with the options already read.
    const auto invalid = [&line](const QString& Problem) {
        line.Mode = TCommandLine::TMode::Invalid;
        line.Problem = Problem;
        return line;
    };
    // Help and version come before the combination tests, so "--help --quiet" shows the help
    // instead of complaining about --quiet.
    if (help) {
        line.Mode = TCommandLine::TMode::Help;
        return line;
    }
    if (version) {
        line.Mode = TCommandLine::TMode::Version;
        return line;
    }
    if (check && status) return invalid(WatchWords::tr("--check and --status go one at a time"));
    if (find && (check || status)) return invalid(WatchWords::tr("--check and --find go separately"));
    if (list && (check || status || find)) return invalid(WatchWords::tr("--list-mailboxes goes alone"));
    if (!line.Mailboxes.isEmpty() && !check && !status) return invalid(WatchWords::tr("--mailbox goes with --check or --status"));
    if (line.Quiet && !check) return invalid(WatchWords::tr("--quiet goes with --check"));
    if (line.Json && !check && !status) return invalid(WatchWords::tr("--json goes with --check or --status"));
    if (line.Hidden && (check || status || find || list)) return invalid(WatchWords::tr("--hidden goes with the window"));
    // The tests above leave at most one of these four set, so the order of the assignments does
    // not matter.
    if (find) line.Mode = TCommandLine::TMode::Find;
    if (list) line.Mode = TCommandLine::TMode::ListMailboxes;
    if (check) line.Mode = TCommandLine::TMode::Check;
    if (status) line.Mode = TCommandLine::TMode::Status;
    return line;
}

// Describes by hand what ParseCommandLine accepts, the keys PrintJson writes and the statuses
// RunStatusOf gives; a change to any of them has to be made here as well. The whole text is a
// single translation entry, so editing one line changes the key for all of it.
QString UsageText() {
    return WatchWords::tr("Usage: birchlow [--hidden] [--verbose]\n"
              "       birchlow --check [--mailbox NAME]... [--quiet] [--json] [--verbose]\n"
              "       birchlow --status [--mailbox NAME]... [--json] [--verbose]\n"
              "       birchlow --list-mailboxes\n"
              "       birchlow --find ADDRESS\n"
              "       birchlow --help | --version\n"
              "\n"
              "Without options, opens the window.\n"
              "\n"
              "  --hidden   start in the tray with no window shown (minimised where\n"
              "             there is no tray); the autostart entry uses it\n"
              "  --check    check every watched mailbox for new mail, one after another,\n"
              "             with no window: one line per new message (number, sender,\n"
              "             subject, separated by tabs; where more than one mailbox is\n"
              "             checked, the mailbox's name comes first) and a desktop notice\n"
              "             where a notification service runs. Each new message is\n"
              "             reported once, here or in the tray.\n"
              "  --status   print the number of messages that arrived since each mailbox\n"
              "             was last listed in the window, changing nothing (after the\n"
              "             mailbox's name and a tab where more than one is reported)\n"
              "  --mailbox NAME\n"
              "             with --check or --status: only this mailbox, watched or not;\n"
              "             may be given more than once\n"
              "  --list-mailboxes\n"
              "             print the names of the kept mailboxes, one a line\n"
              "  --quiet    with --check: no desktop notice\n"
              "  --json     with --check or --status: print one JSON object per mailbox,\n"
              "             one a line, {\"name\", \"mailbox\", \"new\", \"messages\":\n"
              "             [{\"number\", \"from\", \"subject\"}], \"error\"}\n"
              "  --find ADDRESS\n"
              "             find the POP3 settings for an e-mail address: one line\n"
              "             host, port, ssl|starttls|plain and user name, separated by\n"
              "             tabs, and the provider's note on a second line if it has\n"
              "             one. Exit status 0: found; 1: not found.\n"
              "  --verbose  say on standard error where the password key is kept, every\n"
              "             time (otherwise only the first time)\n"
              "  --help     show this text\n"
              "  --version  show the version\n"
              "\n"
              "Exit status of --check and --status: 0 new mail (in any mailbox); 1 none;\n"
              "2 a check failed and none found new mail (the reason is on standard error,\n"
              "or in \"error\" with --json), or the options are wrong. The window exits\n"
              "with 2 where there is no display.\n");
}

namespace {

// The mailboxes a run covers, as accounts to check; false (with the reason on
// standard error) when a named one is not there.
bool AccountsOfTheRun(const QStringList& Names, std::vector<TCheckAccount>& Accounts) {
    // Accounts is filled only after every name has been resolved. One bad name therefore stops the
    // run before any mailbox is contacted, and the caller's list stays empty.
    const SettingsFile settings;
    const MailboxList list = MailboxBook(settings).Load();
    std::vector<TWatchedMailbox> chosen;
    if (Names.isEmpty()) {
        chosen = MailboxesToCheck(nullptr, list);
        // Nothing kept at all: the saved account (the check then says that
        // none is saved).
        if (chosen.empty() && list.Usable.empty()) chosen.push_back({QString(), settings.Load()});
        // Reached when mailboxes are kept but none of them is chosen for checking; the saved
        // account stands in only when no usable one is kept.
        if (chosen.empty()) {
            Print(stderr, WatchWords::tr("birchlow: no mailbox is watched; name one with --mailbox\n"));
            return false;
        }
    }
    for (const QString& name : Names) {
        const auto named = [&name](const KeptMailbox& Kept) { return Kept.Name == name; };
        // Looked up now but used only when no usable mailbox has the name, so that the message can
        // tell a mailbox that cannot be checked from one that does not exist.
        const auto skipped = std::find_if(list.Skipped.begin(), list.Skipped.end(), named);
        bool found = false;
        for (const KeptMailbox& kept : list.Usable) {
            if (!named(kept)) continue;
            found = true;
            // A mailbox named twice is checked once.
            const QString identity = MailboxIdentity(kept.Values);
            // Compares what the mailbox is, not what it is called: two names for the same mailbox
            // also give one check, under the name given first.
            if (std::none_of(chosen.begin(), chosen.end(), [&identity](const TWatchedMailbox& Chosen) {
                    return MailboxIdentity(Chosen.Values) == identity;
                })) {
                chosen.push_back({kept.Name, kept.Values});
            }
        }
        if (found) continue;
        if (skipped != list.Skipped.end()) {
            Print(stderr, WatchWords::tr("birchlow: the mailbox %1 cannot be checked: %2\n").arg(Field(name), skipped->Problem));
        } else {
            Print(stderr, WatchWords::tr("birchlow: no mailbox is called %1 (see --list-mailboxes)\n").arg(Field(name)));
        }
        return false;
    }
    for (const TWatchedMailbox& mailbox : chosen) {
        // The account gets its name separately, because the values describe only the mailbox; for
        // the saved account the name stays empty.
        TCheckAccount account = CheckAccountFor(mailbox.Values, settings.Path(), &settings.Protection());
        account.Name = mailbox.Name;
        Accounts.push_back(std::move(account));
    }
    return true;
}

// New mail anywhere, else a failure anywhere, else nothing new.
int RunStatusOf(const std::vector<TCheckResult>& Results) {
    int status = EXIT_NO_NEW_MAIL;
    for (const TCheckResult& result : Results) {
        const int one = ExitStatus(result);
        // New mail outranks everything and ends the search. A failure is only remembered, since a
        // later mailbox may still have new mail: failed, none gives a failure, while failed, new
        // mail gives new mail.
        if (one == EXIT_NEW_MAIL) return EXIT_NEW_MAIL;
        if (one == EXIT_CHECK_FAILED) status = EXIT_CHECK_FAILED;
    }
    return status;
}

// "name<tab>" before each line where more than one mailbox is reported.
QString Lead(const TCheckAccount& Account, bool Several) {
    return Several ? Field(Account.Name) + QLatin1Char('\t') : QString();
}

// The reason may quote the server's reply, so it is shortened and made one line before it reaches
// the terminal.
void PrintFailure(const TCheckAccount& Account, const TCheckResult& Result, bool Several) {
    const QString reason = ShortLine(Result.Reason, kReasonLimit);
    Print(stderr, Several ? WatchWords::tr("birchlow: the check of %1 failed: %2\n").arg(Field(Account.Name), reason)
                          : WatchWords::tr("birchlow: the check failed: %1\n").arg(reason));
}

}  // namespace

// A mailbox that fails does not stop the run: its reason is printed and the next one is checked.
// Only a problem in choosing the mailboxes ends it early, with the reason already on standard
// error.
int RunCheck(bool Quiet, bool Json, const QStringList& Mailboxes) {
    std::vector<TCheckAccount> accounts;
    if (!AccountsOfTheRun(Mailboxes, accounts)) return EXIT_CHECK_FAILED;
    // Counts the accounts, not the names given: one mailbox named twice is a single account, and
    // its lines carry no name in front.
    const bool several = accounts.size() > 1;
    std::vector<TCheckResult> results;
    for (const TCheckAccount& account : accounts) {
        // One mailbox after another: never two sessions at once.
        const TCheckResult result = RunOne(account, TUidStore(), false);
        results.push_back(result);
        if (Json) {
            PrintJson(account, result);
        } else if (result.Outcome == TCheckResult::TOutcome::Failed) {
            PrintFailure(account, result, several);
        } else {
            // Every new message gets a line, but only the newest MAX_DETAILED_MESSAGES were asked
            // for their headers. Of 53 new messages, the first 3 lines have a number and no sender
            // or subject.
            for (const TCheckMessage& message : result.Messages) {
                // Sender and subject go in through one arg call, so a "%3" inside a sender's name
                // is not replaced by the subject. The leading name is joined on afterwards and is
                // not searched for markers at all.
                Print(stdout, Lead(account, several) + QStringLiteral("%1\t%2\t%3\n")
                                                           .arg(message.Number)
                                                           .arg(Field(message.From), Field(message.Subject)));
            }
            std::fflush(stdout);
            // TellGuess is set only while the stored state says the user has not been told, so
            // this note does not come with every check. It goes to standard error to keep the
            // message lines clean for a script.
            if (result.TellGuess) {
                Print(stderr, several ? WatchWords::tr("birchlow: %1 gives no message ids; new mail is counted, which is a guess\n")
                                            .arg(Field(account.Name))
                                      : WatchWords::tr("birchlow: this server gives no message ids; new mail is counted, which is "
                                           "a guess\n"));
            }
        }
        // Independent of Json: a JSON run also shows a notice unless Quiet is set. Each mailbox
        // with new mail gets its own, as soon as its check ends.
        if (result.Outcome == TCheckResult::TOutcome::NewMail && !Quiet) {
            TNotifier notifier;
            notifier.Notify(NoticeSummary(result, several), NoticeBody(result), false);
        }
    }
    return RunStatusOf(results);
}

// Follows the same path as RunCheck, but shows no notice and prints a count in place of the
// messages.
int RunStatus(bool Json, const QStringList& Mailboxes) {
    std::vector<TCheckAccount> accounts;
    if (!AccountsOfTheRun(Mailboxes, accounts)) return EXIT_CHECK_FAILED;
    const bool several = accounts.size() > 1;
    std::vector<TCheckResult> results;
    for (const TCheckAccount& account : accounts) {
        // Listed selects the state to compare with, and true makes the session leave it unsaved.
        // Repeating the command therefore reports the same messages again until something else
        // changes that state.
        const TCheckResult result = RunOne(account, TUidStore().Listed(), true);
        results.push_back(result);
        if (Json) {
            PrintJson(account, result);
        } else if (result.Outcome == TCheckResult::TOutcome::Failed) {
            PrintFailure(account, result, several);
        } else {
            // Counts all new messages, including those beyond MAX_DETAILED_MESSAGES, as each has
            // an entry even without its header.
            Print(stdout, Lead(account, several) + QStringLiteral("%1\n").arg(result.Messages.size()));
            std::fflush(stdout);
        }
    }
    return RunStatusOf(results);
}

// Lists only usable mailboxes; a skipped one does not appear, though naming it with --mailbox
// tells why it cannot be checked. An empty list prints nothing and still returns 0.
int RunListMailboxes() {
    const SettingsFile settings;
    const MailboxList list = MailboxBook(settings).Load();
    for (const KeptMailbox& mailbox : list.Usable) Print(stdout, Field(mailbox.Name) + QLatin1Char('\n'));
    std::fflush(stdout);
    return 0;
}

// Returns an empty text when opening a window can be tried. A variable that is set but empty
// counts as not set.
QString NoDisplayProblem(const QStringList& Arguments) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return QString();
    // A platform chosen by the user, here or with -platform below, may need no display at all, as
    // Qt's offscreen one does, so the choice is left to Qt.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return QString();
    for (const QString& argument : Arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform="))) {
            return QString();
        }
    }
    return WatchWords::tr("no display: set DISPLAY or WAYLAND_DISPLAY, or use --check");
}
