// Birchlow: checks a POP3 mailbox without downloading it.

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "CommandLine.h"
#include "FindCommand.h"
#include "DesktopKeyStore.h"
#include "MainF.h"
#include "TemporaryFiles.h"
#include "TrayWatch.h"
#include "Translation.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLine line = ParseCommandLine(arguments);
    platform::SetVerboseNotes(line.Verbose);

    if (line.Mode != TCommandLine::TMode::Window) {
        // No graphical platform: these run where there is no display.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("birchlow"));
        InstallSystemTranslation();
        switch (line.Mode) {
            case TCommandLine::TMode::Help:
                std::fputs(UsageText().toUtf8().constData(), stdout);
                return 0;
            case TCommandLine::TMode::Version:
                std::printf("birchlow %s\n", BIRCHLOW_VERSION);
                return 0;
            case TCommandLine::TMode::Check:
                return RunCheck(line.Quiet, line.Json, line.Mailboxes);
            case TCommandLine::TMode::Status:
                return RunStatus(line.Json, line.Mailboxes);
            case TCommandLine::TMode::ListMailboxes:
                return RunListMailboxes();
            case TCommandLine::TMode::Find:
                return RunFind(line.Address, NetworkLookupServices());
            default:
                // Read again now that the translator is in: the problem in the user's language.
                std::fprintf(stderr, "birchlow: %s\n%s", ParseCommandLine(arguments).Problem.toUtf8().constData(),
                             UsageText().toUtf8().constData());
                return EXIT_CHECK_FAILED;
        }
    }

    // Without a display Qt would abort; the user is told what to do instead.
    if (!NoDisplayProblem(arguments).isEmpty()) {
        QCoreApplication application(argc, argv);
        InstallSystemTranslation();
        const QString noDisplay = NoDisplayProblem(arguments);
        std::fprintf(stderr, "birchlow: %s\n", noDisplay.toUtf8().constData());
        return EXIT_NO_DISPLAY;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("birchlow"));
    InstallSystemTranslation();
    RemoveStaleTemporaries();

    TMainForm form;
    if (!line.Hidden) {
        form.show();
    } else if (!form.Watch->TrayShown()) {
        // No tray to live in: the window starts minimised instead.
        form.showMinimized();
    }
    return QApplication::exec();
}
