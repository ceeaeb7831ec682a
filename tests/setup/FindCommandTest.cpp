// birchlow --find ADDRESS: its output lines and exit status, in process with
// scripted lookups and as the program runs it for addresses the bundled
// database knows (no network needed for those).

#include <QProcess>
#include <QtTest>
#include <cstdio>

#include "FindCommand.h"
#include "LookupFakes.h"

using setuptest::TLocalFetcher;
using setuptest::TScriptedResolver;

namespace {

// Reads from the start all that was written to the stream. C requires a flush or a reposition
// between writing and reading the same stream. The bytes are decoded only once they are all
// collected, since a UTF-8 character could otherwise be cut at a 512-byte boundary.
QString ReadBack(std::FILE* File) {
    std::fflush(File);
    std::rewind(File);
    QByteArray bytes;
    char buffer[512];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, File)) > 0) bytes.append(buffer, static_cast<qsizetype>(n));
    return QString::fromUtf8(bytes);
}

struct TRun {
    // Stays -1 when the program did not start or did not finish in time. No row expects -1, so
    // such a run fails at the status comparison.
    int Status = -1;
    QString Out;
    QString Err;
};

TRun RunProgram(const QStringList& Arguments) {
    QProcess program;
    // The program speaks as written (no translation), whatever the language
    // of the session running the tests.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // These three take precedence over LANG for messages, so setting LANG alone would not be
    // enough.
    for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES"}) env.remove(QString::fromLatin1(name));
    env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(BIRCHLOW_BINARY), Arguments);
    TRun run;
    // False both when the program could not start and when 20 seconds were not enough. In the
    // second case the QProcess destructor kills what is still running.
    if (!program.waitForFinished(20000)) return run;
    run.Status = program.exitCode();
    run.Out = QString::fromUtf8(program.readAllStandardOutput());
    run.Err = QString::fromUtf8(program.readAllStandardError());
    return run;
}

}  // namespace

class FindCommandTest : public QObject {
    Q_OBJECT

private slots:
    void inProcess_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("srv");  // a _pop3s record for one.test
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");
        QTest::addColumn<QString>("errHas");
        QTest::newRow("found through DNS") << "ann@one.test" << true << 0
                                           << "pop.one.test\t995\tssl\tann@one.test\n"
                                              "Found in the domain's DNS records; the user name is taken to be the "
                                              "whole address.\n"
                                           << "";
        // Same address as the row above but without the SRV record. The local fetcher knows no
        // hosts, so every source comes up empty and the status is 1.
        QTest::newRow("nothing found") << "ann@one.test" << false << 1 << "" << "No POP3 settings were found";
        QTest::newRow("not an address") << "one.test" << false << 1 << "" << "not an e-mail address";
    }
    void inProcess() {
        QFETCH(QString, address);
        QFETCH(bool, srv);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, errHas);
        auto resolver = std::make_shared<TScriptedResolver>();
        // The SRV answer is the only source that can succeed here: no port is registered with the
        // fetcher, so the autoconfig URLs fail as unknown hosts first.
        if (srv) resolver->Answers.insert(QStringLiteral("_pop3s._tcp.one.test"), {{QStringLiteral("pop.one.test"), 995, 0, 0}});
        std::FILE* outFile = std::tmpfile();
        std::FILE* errFile = std::tmpfile();
        QVERIFY(outFile && errFile);
        // The numbers are the time limits in milliseconds for a fetch and for an SRV query. Both
        // fakes answer on the next turn of the event loop, so no row comes near them.
        const int result = RunFind(address, {std::make_shared<TLocalFetcher>(), resolver, 500, 300}, outFile, errFile);
        const QString printed = ReadBack(outFile);
        const QString said = ReadBack(errFile);
        std::fclose(outFile);
        std::fclose(errFile);
        QCOMPARE(result, status);
        QCOMPARE(printed, out);
        // An empty errHas asks for complete silence on the error stream. It needs its own branch
        // because contains() is true for an empty string whatever was printed.
        if (errHas.isEmpty()) {
            QCOMPARE(said, QString());
        } else {
            QVERIFY2(said.contains(errHas), qPrintable(said));
        }
    }

    void program_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");  // the first line exactly; "" for none
        // Counts line ends in the whole output: 2 for a settings line with a note after it, 1 for
        // settings alone, 0 when nothing is printed.
        QTest::addColumn<int>("lines");
        QTest::addColumn<QString>("errHas");
        QTest::newRow("whole address, note") << QStringList{"--find", "ann@gmail.com"} << 0
                                             << "pop.gmail.com\t995\tssl\tann@gmail.com" << 2 << "";
        QTest::newRow("local part, no note") << QStringList{"--find", "ann@free.fr"} << 0
                                             << "pop.free.fr\t995\tssl\tann" << 1 << "";
        QTest::newRow("STARTTLS") << QStringList{"--find", "ann@alice.it"} << 0
                                  << "in.alice.it\t110\tstarttls\tann@alice.it" << 1 << "";
        QTest::newRow("plain only, said") << QStringList{"--find", "ann@goo.jp"} << 0
                                          << "pop.mail.goo.ne.jp\t110\tplain\tann" << 2 << "";
        QTest::newRow("no POP at all") << QStringList{"--find", "ann@icloud.com"} << 1 << "" << 0
                                       << "offers no POP3 access";
        QTest::newRow("not an address") << QStringList{"--find", "icloud.com"} << 1 << "" << 0
                                        << "not an e-mail address";
        // Status 2 is for a wrong command line. Status 1, as in the rows above, means that the
        // address was unusable or that there are no settings to give.
        QTest::newRow("no address given") << QStringList{"--find"} << 2 << "" << 0 << "--find needs an e-mail address";
        QTest::newRow("with --check") << QStringList{"--check", "--find", "ann@gmail.com"} << 2 << "" << 0
                                      << "go separately";
    }
    void program() {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(int, lines);
        QFETCH(QString, errHas);
        const TRun run = RunProgram(arguments);
        QCOMPARE(run.Status, status);
        // value(0) gives an empty string for an empty list, which is what the failing rows expect.
        // Indexing with [0] would not be allowed there.
        QCOMPARE(run.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts).value(0), out);
        // Each output line has to end in a newline to be counted, so a last line without one would
        // fail here.
        QCOMPARE(run.Out.count(QLatin1Char('\n')), lines);
        if (errHas.isEmpty()) {
            QCOMPARE(run.Err, QString());
        } else {
            QVERIFY2(run.Err.contains(errHas), qPrintable(run.Err));
        }
        // Settings without encryption must come with the warning, and on standard output next to
        // them. Only the goo.jp row has plain as its third field.
        if (out.contains(QLatin1String("\tplain\t"))) QVERIFY(run.Out.contains(QLatin1String("in clear")));
    }
};

// Needs no display but still provides the application object and event loop that the fakes' timers
// and QProcess rely on.
QTEST_GUILESS_MAIN(FindCommandTest)
#include "FindCommandTest.moc"
