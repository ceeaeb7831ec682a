// The options of the command line and the autostart entry: which options go
// together, where the entry is written, and that the program's path reaches
// its Exec line as one argument whatever characters it holds.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "Autostart.h"
#include "CommandLine.h"

// Feeds argument lists, environment values and program paths to the parser and the autostart
// functions, and compares what comes back with expected values. Most tests are tables: Qt Test
// runs a function once for each row of its _data partner, and QFETCH takes the values by column
// name, so names and types must agree on both sides. Declaring the metatype lets the mode be such
// a column. The autostart entry is checked as text, as a file written under a temporary folder,
// and by an external validator. Environment variables are the state the tests share: noDisplay and
// autostartWrittenAndRemoved change them.
Q_DECLARE_METATYPE(TCommandLine::TMode)

class WatchOptionsTest : public QObject {
    Q_OBJECT

private slots:
    // Each row holds the arguments and the whole expected outcome. For the Invalid rows parse()
    // compares only the mode and the problem, so their three flag columns document the row without
    // being tested.
    void parse_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<TCommandLine::TMode>("mode");
        QTest::addColumn<bool>("json");
        QTest::addColumn<bool>("hidden");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("problem");
        using M = TCommandLine::TMode;
        QTest::newRow("none") << QStringList{} << M::Window << false << false << false << "";
        QTest::newRow("hidden") << QStringList{"--hidden"} << M::Window << false << true << false << "";
        QTest::newRow("verbose window") << QStringList{"--verbose"} << M::Window << false << false << true << "";
        // Options meant for Qt must pass through: neither -platform nor its value offscreen may be
        // reported as unknown.
        QTest::newRow("qt option") << QStringList{"-platform", "offscreen"} << M::Window << false << false << false << "";
        QTest::newRow("check") << QStringList{"--check"} << M::Check << false << false << false << "";
        QTest::newRow("check json") << QStringList{"--json", "--check"} << M::Check << true << false << false << "";
        QTest::newRow("check verbose") << QStringList{"--check", "--verbose"} << M::Check << false << false << true << "";
        QTest::newRow("status") << QStringList{"--status"} << M::Status << false << false << false << "";
        QTest::newRow("status json") << QStringList{"--status", "--json"} << M::Status << true << false << false << "";
        QTest::newRow("both") << QStringList{"--check", "--status"} << M::Invalid << false << false << false
                              << "--check and --status go one at a time";
        QTest::newRow("json alone") << QStringList{"--json"} << M::Invalid << true << false << false
                                    << "--json goes with --check or --status";
        QTest::newRow("quiet status") << QStringList{"--status", "--quiet"} << M::Invalid << false << false << false
                                      << "--quiet goes with --check";
        QTest::newRow("hidden check") << QStringList{"--check", "--hidden"} << M::Invalid << false << true << false
                                      << "--hidden goes with the window";
        // A shortened option is not completed: --stat is refused although it is the beginning of
        // --status.
        QTest::newRow("unknown") << QStringList{"--stat"} << M::Invalid << false << false << false
                                 << "unknown option --stat";
        // Without --help, --json alone would be Invalid. Here the mode is Help, the problem stays
        // empty, and the json flag is still expected to be set.
        QTest::newRow("help wins") << QStringList{"--json", "--help"} << M::Help << true << false << false << "";
        QTest::newRow("list mailboxes") << QStringList{"--list-mailboxes"} << M::ListMailboxes << false << false
                                        << false << "";
        QTest::newRow("list and check") << QStringList{"--list-mailboxes", "--check"} << M::Invalid << false << false
                                        << false << "--list-mailboxes goes alone";
        QTest::newRow("mailbox alone") << QStringList{"--mailbox", "Work"} << M::Invalid << false << false << false
                                       << "--mailbox goes with --check or --status";
        // The option is the last word here, so there is nothing left to take as its name.
        QTest::newRow("mailbox without name") << QStringList{"--check", "--mailbox"} << M::Invalid << false << false
                                              << false << "--mailbox needs the name of a mailbox";
    }

    // --mailbox may be given more than once; a name may look like an option.
    void mailboxNames_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("none") << QStringList{"--check"} << QStringList{};
        QTest::newRow("one") << QStringList{"--status", "--mailbox", "Work"} << QStringList{"Work"};
        QTest::newRow("two in order") << QStringList{"--mailbox", "B", "--check", "--mailbox", "A"}
                                      << QStringList{"B", "A"};
        // The word after --mailbox is taken as the name whatever it looks like, so this --json
        // must not also switch on JSON output.
        QTest::newRow("name like an option") << QStringList{"--check", "--mailbox", "--json"} << QStringList{"--json"};
    }
    // The names must come back in the order given. No row uses --json as an option, so Json has to
    // stay false in all of them, which catches a name that was read as an option too.
    void mailboxNames() {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, names);
        const TCommandLine line = ParseCommandLine(arguments);
        QCOMPARE(line.Mode == TCommandLine::TMode::Invalid, false);
        QCOMPARE(line.Mailboxes, names);
        QCOMPARE(line.Json, false);
    }
    void parse() {
        QFETCH(QStringList, arguments);
        QFETCH(TCommandLine::TMode, mode);
        QFETCH(QString, problem);
        const TCommandLine line = ParseCommandLine(arguments);
        QCOMPARE(line.Mode, mode);
        QCOMPARE(line.Problem, problem);
        // A refused command line is judged by its mode and problem alone; the flags below count
        // only for an accepted one.
        if (mode == TCommandLine::TMode::Invalid) return;
        // QTEST compares with the named column of the current row, so these three need no QFETCH.
        QTEST(line.Json, "json");
        QTEST(line.Hidden, "hidden");
        QTEST(line.Verbose, "verbose");
    }

    // The window needs a display or a platform chosen for it.
    void noDisplay_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("refused");
        QTest::newRow("nothing") << "" << "" << "" << QStringList{} << true;
        QTest::newRow("X") << ":5" << "" << "" << QStringList{} << false;
        QTest::newRow("Wayland") << "" << "wayland-0" << "" << QStringList{} << false;
        QTest::newRow("QT_QPA_PLATFORM") << "" << "" << "offscreen" << QStringList{} << false;
        // All three variables are empty in this row, so only the argument can supply the platform.
        QTest::newRow("-platform") << "" << "" << "" << QStringList{"-platform", "offscreen"} << false;
    }
    void noDisplay() {
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, platform);
        QFETCH(QStringList, arguments);
        QFETCH(bool, refused);
        // The earlier values are kept because the variables belong to the whole process.
        const QByteArray saved[] = {qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"), qgetenv("QT_QPA_PLATFORM")};
        qputenv("DISPLAY", display.toUtf8());
        qputenv("WAYLAND_DISPLAY", wayland.toUtf8());
        qputenv("QT_QPA_PLATFORM", platform.toUtf8());
        const QString problem = NoDisplayProblem(arguments);
        // The variables are put back before the comparison, since a failing QCOMPARE returns from
        // the function at once and would skip the restoring.
        qputenv("DISPLAY", saved[0]);
        qputenv("WAYLAND_DISPLAY", saved[1]);
        qputenv("QT_QPA_PLATFORM", saved[2]);
        QCOMPARE(problem, refused ? QStringLiteral("no display: set DISPLAY or WAYLAND_DISPLAY, or use --check")
                                  : QString());
    }

    // The entry goes under $XDG_CONFIG_HOME/autostart and goes again.
    void autostartWrittenAndRemoved() {
        QTemporaryDir config;
        // Points the configuration folder at an empty temporary one, so the user's own autostart
        // entry is not touched. SetAutostart then has to create the autostart subfolder itself.
        qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
        QCOMPARE(AutostartFile(), config.filePath(QStringLiteral("autostart/birchlow.desktop")));
        QVERIFY(!AutostartEnabled());
        QVERIFY(SetAutostart(true, QStringLiteral("/opt/birchlow/bin/birchlow")));
        QVERIFY(AutostartEnabled());
        QFile file(AutostartFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // The line breaks in the pattern make it match a complete line, so nothing may stand
        // before Exec or after --hidden.
        QVERIFY2(text.contains("\nExec=\"/opt/birchlow/bin/birchlow\" --hidden\n"), text.constData());
        QVERIFY(text.startsWith("[Desktop Entry]\n"));
        QVERIFY(text.contains("\nType=Application\n"));
        QVERIFY(SetAutostart(false, QString()));
        QVERIFY(!QFile::exists(AutostartFile()));
        // Switching off is a success when there is no file, so callers need not ask first.
        QVERIFY(SetAutostart(false, QString()));  // already gone
        // Nothing is written for a path the entry cannot hold.
        QVERIFY(!SetAutostart(true, QStringLiteral("birchlow")));
        // A line break in the path would end the Exec line and begin a second key, so the path is
        // refused, as is the bare name without a folder above.
        QVERIFY(!SetAutostart(true, QStringLiteral("/tmp/a\nExec=evil")));
        QVERIFY(!AutostartEnabled());
        qunsetenv("XDG_CONFIG_HOME");
    }

    // Characters an Exec line gives a meaning to stay part of the path.
    void execLineQuoting_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("exec");
        QTest::newRow("blank") << "/opt/my apps/birchlow" << "Exec=\"/opt/my apps/birchlow\" --hidden";
        // Two layers of escaping apply: the quoted argument needs a backslash before the dollar
        // sign, and the entry's string value doubles that backslash. With the C++ escapes
        // resolved, the file holds two backslashes and then the dollar sign.
        QTest::newRow("dollar") << "/opt/$HOME/birchlow" << "Exec=\"/opt/\\\\$HOME/birchlow\" --hidden";
        QTest::newRow("quote") << "/opt/a\"b/birchlow" << "Exec=\"/opt/a\\\\\"b/birchlow\" --hidden";
        // One backslash in the path becomes two in the quoted argument and four in the file; the
        // literal here spells those four as eight.
        QTest::newRow("backslash") << "/opt/a\\b/birchlow" << "Exec=\"/opt/a\\\\\\\\b/birchlow\" --hidden";
        // A percent sign starts a field code in an Exec line, so it is doubled instead of getting
        // a backslash: 100%u becomes 100%%u.
        QTest::newRow("field code") << "/opt/100%u/birchlow" << "Exec=\"/opt/100%%u/birchlow\" --hidden";
        QTest::newRow("backtick") << "/opt/`x`/birchlow" << "Exec=\"/opt/\\\\`x\\\\`/birchlow\" --hidden";
    }
    void execLineQuoting() {
        QFETCH(QString, program);
        QFETCH(QString, exec);
        const QString entry = QString::fromUtf8(AutostartEntry(program));
        // Splitting first means the expected text must equal one whole line; a longer line that
        // merely contains it does not pass.
        QVERIFY2(entry.split(QLatin1Char('\n')).contains(exec), qPrintable(entry));
    }

    // The desktop's own validator takes the entry, with an awkward path too.
    void entryPassesTheValidator() {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty()) QSKIP("desktop-file-validate is not installed");
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("birchlow.desktop")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // One path combines a blank, double quotes, a dollar sign and a percent sign, so the
        // escapes are tried together.
        file.write(AutostartEntry(QStringLiteral("/opt/my \"apps\"/$x/100%/birchlow")));
        // Closing writes out buffered data, so the validator's process reads the complete entry.
        file.close();
        QProcess run;
        // Error output joins standard output, so readAll() below gets the messages from both.
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(validator, {file.fileName()});
        QVERIFY(run.waitForFinished(20000));
        const QByteArray said = run.readAll();
        // Both conditions must hold: exit code 0 and no "error" in the output. Other remarks from
        // the validator do not fail the test, and its output is shown when it fails.
        QVERIFY2(run.exitCode() == 0 && !said.contains("error"), said.constData());
    }
};

// The guiless main creates a QCoreApplication, so these tests need no display themselves, even
// while noDisplay empties the variables.
QTEST_GUILESS_MAIN(WatchOptionsTest)
#include "WatchOptionsTest.moc"
