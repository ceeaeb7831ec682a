// Birchlow: checks a POP3 mailbox without downloading it.

#include <QApplication>
#include <QCoreApplication>
#include <cstdio>

#include "CommandLine.h"
#include "MainF.h"
#include "TemporaryFiles.h"

int main(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const TCommandLine line = ParseCommandLine(arguments);

    if (line.Mode != TCommandLine::TMode::Window) {
        // No graphical platform: these run where there is no display.
        QCoreApplication application(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("birchlow"));
        switch (line.Mode) {
            case TCommandLine::TMode::Help:
                std::fputs(UsageText().toUtf8().constData(), stdout);
                return 0;
            case TCommandLine::TMode::Version:
                std::printf("birchlow %s\n", BIRCHLOW_VERSION);
                return 0;
            case TCommandLine::TMode::Check:
                return RunCheck(line.Quiet);
            default:
                std::fprintf(stderr, "birchlow: %s\n%s", line.Problem.toUtf8().constData(),
                             UsageText().toUtf8().constData());
                return EXIT_CHECK_FAILED;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("birchlow"));
    RemoveStaleTemporaries();

    TMainForm form;
    form.show();
    return QApplication::exec();
}
