#include "CommandLine.h"
#include "WatchWords.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>

#include "CheckSession.h"
#include "KoiTable.h"
#include "Notifier.h"
#include "Settings.h"
#include "ShortLine.h"
#include "WatchSettings.h"

namespace {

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
    TCheckSession check(Account, Store, koi);
    if (KeepState) check.KeepStateUnchanged();
    TCheckResult result;
    QObject::connect(&check, &TCheckSession::Finished, &check, [&result](const TCheckResult& Result) {
        result = Result;
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &check, [&check] { check.Start(); });
    QCoreApplication::exec();
    return result;
}

void PrintJson(const TCheckAccount& Account, const TCheckResult& Result) {
    QJsonObject object;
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
    Print(stdout, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) + QLatin1Char('\n'));
    std::fflush(stdout);
}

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

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    TCommandLine line;
    bool check = false, status = false, help = false, version = false, find = false;
    for (qsizetype i = 0; i < Arguments.size(); ++i) {
        const QString& argument = Arguments[i];
        if (argument == QLatin1String("--find")) {
            if (i + 1 >= Arguments.size()) {
                line.Mode = TCommandLine::TMode::Invalid;
                line.Problem = WatchWords::tr("--find needs an e-mail address");
                return line;
            }
            find = true;
            line.Address = Arguments[++i];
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
            line.Mode = TCommandLine::TMode::Invalid;
            line.Problem = WatchWords::tr("unknown option %1").arg(argument);
            return line;
        }
    }
    const auto invalid = [&line](const QString& Problem) {
        line.Mode = TCommandLine::TMode::Invalid;
        line.Problem = Problem;
        return line;
    };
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
    if (line.Quiet && !check) return invalid(WatchWords::tr("--quiet goes with --check"));
    if (line.Json && !check && !status) return invalid(WatchWords::tr("--json goes with --check or --status"));
    if (line.Hidden && (check || status || find)) return invalid(WatchWords::tr("--hidden goes with the window"));
    if (find) line.Mode = TCommandLine::TMode::Find;
    if (check) line.Mode = TCommandLine::TMode::Check;
    if (status) line.Mode = TCommandLine::TMode::Status;
    return line;
}

QString UsageText() {
    return WatchWords::tr("Usage: birchlow [--hidden] [--verbose]\n"
              "       birchlow --check [--quiet] [--json] [--verbose]\n"
              "       birchlow --status [--json] [--verbose]\n"
              "       birchlow --find ADDRESS\n"
              "       birchlow --help | --version\n"
              "\n"
              "Without options, opens the window.\n"
              "\n"
              "  --hidden   start in the tray with no window shown (minimised where\n"
              "             there is no tray); the autostart entry uses it\n"
              "  --check    check the saved account for new mail, with no window: one line\n"
              "             per new message (number, sender, subject, separated by tabs)\n"
              "             and a desktop notice where a notification service runs.\n"
              "             Each new message is reported once, here or in the tray.\n"
              "  --status   print the number of messages that arrived since the mailbox\n"
              "             was last listed in the window, changing nothing\n"
              "  --quiet    with --check: no desktop notice\n"
              "  --json     with --check or --status: print one JSON object,\n"
              "             {\"mailbox\", \"new\", \"messages\": [{\"number\", \"from\",\n"
              "             \"subject\"}], \"error\"}\n"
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
              "Exit status of --check and --status: 0 new mail; 1 none; 2 the check\n"
              "failed (the reason is on standard error, or in \"error\" with --json) or\n"
              "the options are wrong. The window exits with 2 where there is no display.\n");
}

int RunCheck(bool Quiet, bool Json) {
    const SettingsFile settings;
    const TCheckAccount account = CheckAccountFor(settings.Load(), settings.Path(), &settings.Protection());
    const TCheckResult result = RunOne(account, TUidStore(), false);

    if (Json) {
        PrintJson(account, result);
    } else if (result.Outcome == TCheckResult::TOutcome::Failed) {
        Print(stderr, WatchWords::tr("birchlow: the check failed: %1\n").arg(ShortLine(result.Reason, kReasonLimit)));
        return EXIT_CHECK_FAILED;
    } else {
        for (const TCheckMessage& message : result.Messages) {
            Print(stdout,
                  QStringLiteral("%1\t%2\t%3\n").arg(message.Number).arg(Field(message.From), Field(message.Subject)));
        }
        std::fflush(stdout);
        if (result.TellGuess) {
            Print(stderr, WatchWords::tr("birchlow: this server gives no message ids; new mail is counted, which is a guess\n"));
        }
    }
    if (result.Outcome == TCheckResult::TOutcome::NewMail && !Quiet) {
        TNotifier notifier;
        notifier.Notify(NoticeSummary(result), NoticeBody(result), false);
    }
    return ExitStatus(result);
}

int RunStatus(bool Json) {
    const SettingsFile settings;
    const TCheckAccount account = CheckAccountFor(settings.Load(), settings.Path(), &settings.Protection());
    const TCheckResult result = RunOne(account, TUidStore().Listed(), true);
    if (Json) {
        PrintJson(account, result);
    } else if (result.Outcome == TCheckResult::TOutcome::Failed) {
        Print(stderr, WatchWords::tr("birchlow: the check failed: %1\n").arg(ShortLine(result.Reason, kReasonLimit)));
    } else {
        Print(stdout, QStringLiteral("%1\n").arg(result.Messages.size()));
        std::fflush(stdout);
    }
    return ExitStatus(result);
}

QString NoDisplayProblem(const QStringList& Arguments) {
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) return QString();
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) return QString();
    for (const QString& argument : Arguments) {
        if (argument == QLatin1String("-platform") || argument == QLatin1String("--platform") ||
            argument.startsWith(QLatin1String("-platform="))) {
            return QString();
        }
    }
    return WatchWords::tr("no display: set DISPLAY or WAYLAND_DISPLAY, or use --check");
}
