#include "CommandLine.h"

#include <QCoreApplication>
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

}  // namespace

TCommandLine ParseCommandLine(const QStringList& Arguments) {
    TCommandLine line;
    bool check = false, help = false, version = false, quiet = false;
    for (const QString& argument : Arguments) {
        if (argument == QLatin1String("--check")) {
            check = true;
        } else if (argument == QLatin1String("--quiet")) {
            quiet = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            help = true;
        } else if (argument == QLatin1String("--version")) {
            version = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            line.Mode = TCommandLine::TMode::Invalid;
            line.Problem = QStringLiteral("unknown option %1").arg(argument);
            return line;
        }
    }
    line.Quiet = quiet;
    if (help) {
        line.Mode = TCommandLine::TMode::Help;
    } else if (version) {
        line.Mode = TCommandLine::TMode::Version;
    } else if (check) {
        line.Mode = TCommandLine::TMode::Check;
    } else if (quiet) {
        line.Mode = TCommandLine::TMode::Invalid;
        line.Problem = QStringLiteral("--quiet goes with --check");
    }
    return line;
}

QString UsageText() {
    return QStringLiteral(
        "Usage: birchlow [--check [--quiet]] [--help] [--version]\n"
        "\n"
        "Without options, opens the window.\n"
        "\n"
        "  --check    check the saved account for new mail, with no window: one line\n"
        "             per new message (number, sender, subject, separated by tabs)\n"
        "             and a desktop notice where a notification service runs.\n"
        "             Exit status 0: new mail; 1: none; 2: the check failed (the\n"
        "             reason is on standard error).\n"
        "  --quiet    with --check: no desktop notice\n"
        "  --help     show this text\n"
        "  --version  show the version\n");
}

int RunCheck(bool Quiet) {
    const SettingsFile settings;
    const TCheckAccount account = CheckAccountFor(settings.Load(), settings.Path());
    // Raw 8-bit header text as the grid shows it by default (from KOI8-R).
    const TRawTextConversion koi = [](std::string_view Text) { return KoiToWin1251(Text); };
    TCheckSession check(account, TUidStore(), koi);
    TCheckResult result;
    QObject::connect(&check, &TCheckSession::Finished, &check, [&result](const TCheckResult& Result) {
        result = Result;
        QCoreApplication::quit();
    });
    QTimer::singleShot(0, &check, [&check] { check.Start(); });
    QCoreApplication::exec();

    if (result.Outcome == TCheckResult::TOutcome::Failed) {
        Print(stderr, QStringLiteral("birchlow: the check failed: %1\n").arg(ShortLine(result.Reason, kReasonLimit)));
        return EXIT_CHECK_FAILED;
    }
    for (const TCheckMessage& message : result.Messages) {
        Print(stdout, QStringLiteral("%1\t%2\t%3\n").arg(message.Number).arg(Field(message.From), Field(message.Subject)));
    }
    std::fflush(stdout);
    if (result.TellGuess) {
        Print(stderr, QStringLiteral("birchlow: this server gives no message ids; new mail is counted, which is a guess\n"));
    }
    if (result.Outcome == TCheckResult::TOutcome::NoNewMail) return EXIT_NO_NEW_MAIL;
    if (!Quiet) {
        TNotifier notifier;
        notifier.Notify(NoticeSummary(result), NoticeBody(result), false);
    }
    return EXIT_NEW_MAIL;
}
