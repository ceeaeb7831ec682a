// birchlow --check as a timer runs it: no display, the saved account, a real
// Dovecot, and dunst showing the notices on a private session bus. The notices
// are read back from dunst's history. Skips itself where Dovecot cannot run
// (not installed, or not root) or dunst is missing.

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "DovecotServer.h"
#include "KrPop3List.h"
#include "ScriptedServer.h"
#include "ShortLine.h"
#include "UidStore.h"

using testsupport::DovecotServer;
using testsupport::ScriptedServer;

namespace {

const std::vector<std::string> kMessages = {
    "From: Ann <ann@example.org>\nSubject: \xF0\xD2\xC9\xD7\xC5\xD4\n\nKOI8-R subject\n",
    "From: Bob <bob@example.org>\nSubject: =?UTF-8?B?0J/QvtGH0YLQsA==?=\n\nencoded subject\n",
    "From: Cy <cy@example.org>\nSubject: Plain one\n\nplain\n",
};

// The saved account, on the server listening on port %1.
const char* const kAccount = "[main]\nhost=127.0.0.1\nuser=demo\npass=secret\nport=%1\n";

struct Run {
    int Status = -1;
    QString Out;
    QString Err;
};

// A session bus of the test's own: no service is started on demand.
const char* const kBusConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
    "<busconfig>\n"
    "  <type>session</type>\n"
    "  <listen>unix:dir=%1</listen>\n"
    "  <auth>EXTERNAL</auth>\n"
    "  <policy context=\"default\">\n"
    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
    "    <allow eavesdrop=\"true\"/>\n"
    "    <allow own=\"*\"/>\n"
    "  </policy>\n"
    "</busconfig>\n";

}  // namespace

class CheckCommandTest : public QObject {
    Q_OBJECT

    QTemporaryDir Home;
    QProcess Xvfb;
    QProcess Bus;
    QProcess Dunst;
    QString Display;
    QString BusAddress;
    std::unique_ptr<DovecotServer> Server;

    QString Settings() const { return Home.filePath(QStringLiteral("config/birchlow/birchlow.ini")); }
    QString StateFolder() const { return Home.filePath(QStringLiteral("state/birchlow")); }

    QProcessEnvironment Environment(bool WithBus) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The program speaks as written (no translation), whatever the
        // language of the session running the tests.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "LANGUAGE",
                                 "LC_ALL", "LC_MESSAGES"}) {
            env.remove(QString::fromLatin1(name));
        }
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Home.filePath(QStringLiteral("state")));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   WithBus ? BusAddress : QStringLiteral("unix:path=") + Home.filePath(QStringLiteral("no-bus")));
        return env;
    }

    Run Check(const QStringList& Arguments = {QStringLiteral("--check")}, bool WithBus = true,
              const QString& Lang = QStringLiteral("C.UTF-8")) {
        QProcess process;
        QProcessEnvironment env = Environment(WithBus);
        env.insert(QStringLiteral("LANG"), Lang);
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(BIRCHLOW_BINARY), Arguments);
        Run run;
        if (!process.waitForFinished(90000)) {
            process.kill();
            process.waitForFinished();
            return run;
        }
        run.Status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        run.Out = QString::fromUtf8(process.readAllStandardOutput());
        run.Err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

    // Saves Text as the settings file, with Port where it says %1.
    bool WriteSettings(const QString& Text, quint16 Port) {
        QDir().mkpath(QFileInfo(Settings()).path());
        QFile file(Settings());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
        file.write(QString(Text).replace(QStringLiteral("%1"), QString::number(Port)).toUtf8());
        return file.flush() && file.error() == QFileDevice::NoError;
    }

    QDBusConnection Connection() { return QDBusConnection(QStringLiteral("check-test-bus")); }

    // A notice as the notification server must get it: summary, "|", and
    // the body, escaped where the server says it reads markup in bodies
    // (dunst does, and keeps the body in its history as it was sent).
    QString Sent(const QString& Summary, const QString& Body) {
        QDBusInterface service(QStringLiteral("org.freedesktop.Notifications"),
                               QStringLiteral("/org/freedesktop/Notifications"),
                               QStringLiteral("org.freedesktop.Notifications"), Connection());
        const QDBusReply<QStringList> capabilities = service.call(QStringLiteral("GetCapabilities"));
        const bool markup = capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
        return Summary + QLatin1Char('|') + (markup ? Body.toHtmlEscaped() : Body);
    }

    // Every notice dunst has shown, oldest first, as "summary|body".
    QStringList Notices() {
        QDBusInterface dunst(QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
                             QStringLiteral("org.dunstproject.cmd0"), Connection());
        dunst.call(QStringLiteral("NotificationCloseAll"));
        const QDBusMessage reply = dunst.call(QStringLiteral("NotificationListHistory"));
        QStringList notices;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {QStringLiteral("no history")};
        const QDBusArgument history = reply.arguments().at(0).value<QDBusArgument>();
        history.beginArray();
        while (!history.atEnd()) {
            QVariantMap entry;
            history >> entry;
            notices.prepend(entry.value(QStringLiteral("summary")).toString() + QLatin1Char('|') +
                            entry.value(QStringLiteral("body")).toString());
        }
        history.endArray();
        return notices;
    }

    bool StartDesktop(QString* Why) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        const QString dunst = QStandardPaths::findExecutable(QStringLiteral("dunst"));
        if (xvfb.isEmpty() || daemon.isEmpty() || dunst.isEmpty()) {
            *Why = QStringLiteral("Xvfb, dbus-daemon or dunst is not installed");
            return false;
        }
        // A private X server on a free display, for dunst to draw on.
        Xvfb.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        Xvfb.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                          QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        if (!Xvfb.waitForReadyRead(10000)) {
            *Why = QStringLiteral("Xvfb did not start");
            return false;
        }
        Display = QLatin1Char(':') + QString::fromLatin1(Xvfb.readLine().trimmed());
        // A private session bus.
        QFile config(Home.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) return false;
        config.write(QString::fromLatin1(kBusConfig).arg(Home.path()).toUtf8());
        config.close();
        Bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
        if (!Bus.waitForReadyRead(10000)) {
            *Why = QStringLiteral("dbus-daemon did not start");
            return false;
        }
        BusAddress = QString::fromLatin1(Bus.readLine().trimmed());
        QDBusConnection bus = QDBusConnection::connectToBus(BusAddress, QStringLiteral("check-test-bus"));
        if (!bus.isConnected()) {
            *Why = QStringLiteral("cannot reach the private bus");
            return false;
        }
        // dunst, with nothing timing out, reading no user configuration.
        QFile dunstrc(Home.filePath(QStringLiteral("dunstrc")));
        if (!dunstrc.open(QIODevice::WriteOnly)) return false;
        dunstrc.write("[global]\n    markup = full\n    timeout = 0\n    history_length = 50\n");
        dunstrc.close();
        QProcessEnvironment env = Environment(true);
        env.insert(QStringLiteral("DISPLAY"), Display);
        Dunst.setProcessEnvironment(env);
        Dunst.setProcessChannelMode(QProcess::MergedChannels);
        Dunst.start(dunst, {QStringLiteral("-config"), dunstrc.fileName()});
        for (int i = 0; i < 100; ++i) {
            if (bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications"))) return true;
            QTest::qWait(50);
        }
        *Why = QStringLiteral("dunst did not take the notification service: ") + QString::fromUtf8(Dunst.readAll());
        return false;
    }

    static void Stop(QProcess& Process) {
        if (Process.state() == QProcess::NotRunning) return;
        Process.terminate();
        if (!Process.waitForFinished(5000)) {
            Process.kill();
            Process.waitForFinished(5000);
        }
    }

private slots:
    void initTestCase() {
        std::string why;
        if (!DovecotServer::Available(&why)) QSKIP(why.c_str());
        QString reason;
        if (!StartDesktop(&reason)) QSKIP(qPrintable(reason));
        // A mailbox no test changes; a test that delivers mail has its own.
        Server = std::make_unique<DovecotServer>(kMessages);
        std::string error;
        QVERIFY2(Server->Start(&error), error.c_str());
    }

    // Every test starts with no account saved and no mail seen.
    void init() {
        QFile::remove(Settings());
        QVERIFY(QDir(StateFolder()).removeRecursively());
    }

    void cleanupTestCase() {
        QDBusConnection::disconnectFromBus(QStringLiteral("check-test-bus"));
        Stop(Dunst);
        Stop(Bus);
        Stop(Xvfb);
        Server.reset();
    }

    // New mail is told once, on standard output and in one notice; a second
    // check finds nothing and shows nothing; a delivered message is found by
    // the next check.
    void eachMessageIsToldOnce() {
        DovecotServer server(kMessages);
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount), server.Port()));
        const int before = Notices().size();

        const Run first = Check();
        QCOMPARE(first.Status, 0);
        QCOMPARE(first.Out, QStringLiteral("1\tAnn <ann@example.org>\tПривет\n"
                                           "2\tBob <bob@example.org>\tПочта\n"
                                           "3\tCy <cy@example.org>\tPlain one\n"));
        QCOMPARE(Notices().mid(before), QStringList{Sent(QStringLiteral("3 new messages"),
                                                         QStringLiteral("Cy <cy@example.org>: Plain one\n"
                                                                        "Bob <bob@example.org>: Почта\n"
                                                                        "Ann <ann@example.org>: Привет"))});

        const Run second = Check();
        QCOMPARE(second.Status, 1);
        QCOMPARE(second.Out, QString());
        QCOMPARE(Notices().size(), before + 1);

        QVERIFY(server.AddMessage("From: Dee <dee@example.org>\nSubject: Arrived later\n\nnew\n"));
        const Run third = Check();
        QCOMPARE(third.Status, 0);
        QCOMPARE(third.Out, QStringLiteral("4\tDee <dee@example.org>\tArrived later\n"));
        const QStringList notices = Notices();
        QCOMPARE(notices.size(), before + 2);
        QCOMPARE(notices.last(), Sent(QStringLiteral("1 new message"), QStringLiteral("Dee <dee@example.org>: Arrived later")));

        // --quiet: told on standard output only.
        QVERIFY(server.AddMessage("From: Eve <eve@example.org>\nSubject: Quietly\n\nnew\n"));
        const Run quiet = Check({QStringLiteral("--check"), QStringLiteral("--quiet")});
        QCOMPARE(quiet.Status, 0);
        QCOMPARE(quiet.Out, QStringLiteral("5\tEve <eve@example.org>\tQuietly\n"));
        QCOMPARE(Notices().size(), before + 2);

        // No bus at all: the check still runs and says so by its status.
        QVERIFY(server.AddMessage("Subject: No bus\n\nnew\n"));
        const Run noBus = Check({QStringLiteral("--check")}, false);
        QCOMPARE(noBus.Status, 0);
        QCOMPARE(noBus.Out, QStringLiteral("6\t\tNo bus\n"));
        QCOMPARE(Notices().size(), before + 2);
    }

    // A state file that cannot be read is ignored (everything is new again)
    // and replaced by one that can.
    void unreadableStateIsReplaced() {
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount), Server->Port()));
        QCOMPARE(Check({QStringLiteral("--check"), QStringLiteral("--quiet")}).Status, 0);
        const TUidStore store(StateFolder());
        const QString file = store.FileFor(QStringLiteral("127.0.0.1"), Server->Port(), QStringLiteral("demo"));
        QVERIFY(QFile::exists(file));
        QFile damaged(file);
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("\x01\x02 not a state file\n");
        damaged.close();
        const Run run = Check({QStringLiteral("--check"), QStringLiteral("--quiet")});
        QCOMPARE(run.Status, 0);
        QCOMPARE(run.Out.count(QLatin1Char('\n')), int(kMessages.size()));
        QVERIFY(store.Load(QStringLiteral("127.0.0.1"), Server->Port(), QStringLiteral("demo")).Known);
        QCOMPARE(Check().Status, 1);
    }

    // Several mailboxes kept: Home (the shared server) and Work (a server of
    // its own), and a section that cannot be used. --list-mailboxes names the
    // two; --status and --check cover both, each line led by the mailbox's
    // name; --mailbox limits them, and one mailbox is reported as it always
    // was; --json gives an object a line, one per mailbox; a mailbox that
    // fails is named and does not stop the other.
    void severalMailboxes() {
        DovecotServer work({"From: Dee <dee@example.org>\nSubject: For work\n\nwork\n"}, "eve", "w0rk");
        std::string error;
        QVERIFY2(work.Start(&error), error.c_str());
        const QString sections = QStringLiteral(
                                     "[mailbox-home]\nname=Home\nhost=127.0.0.1\nuser=demo\npass=secret\nport=%1\n"
                                     "[mailbox-work]\nname=Work\nhost=127.0.0.1\nuser=eve\npass=w0rk\nport=%2\n"
                                     "[mailbox-broken]\nname=Broken\nuser=nobody\n")
                                     .arg(Server->Port())
                                     .arg(work.Port());
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount) + sections, Server->Port()));

        const Run names = Check({QStringLiteral("--list-mailboxes")});
        QCOMPARE(names.Status, 0);
        QCOMPARE(names.Out, QStringLiteral("Home\nWork\n"));
        QVERIFY2(names.Err.contains(QStringLiteral("[mailbox-broken]")) && names.Err.contains(QStringLiteral("no host")),
                 qPrintable(names.Err));

        const Run status = Check({QStringLiteral("--status")});
        QCOMPARE(status.Status, 0);
        QCOMPARE(status.Out, QStringLiteral("Home\t3\nWork\t1\n"));

        // One mailbox named (twice, and checked once): the output of a
        // one-mailbox user, and a notice that does not name it.
        int before = Notices().size();
        const Run one = Check({QStringLiteral("--check"), QStringLiteral("--mailbox"), QStringLiteral("Work"),
                               QStringLiteral("--mailbox"), QStringLiteral("Work")});
        QCOMPARE(one.Status, 0);
        QCOMPARE(one.Out, QStringLiteral("1\tDee <dee@example.org>\tFor work\n"));
        QCOMPARE(Notices().mid(before), QStringList{Sent(QStringLiteral("1 new message"),
                                                         QStringLiteral("Dee <dee@example.org>: For work"))});

        // Both: what is new in Home, each line led by its name; Work has
        // nothing new now. One notice, naming Home.
        before = Notices().size();
        const Run both = Check();
        QCOMPARE(both.Status, 0);
        QCOMPARE(both.Out, QStringLiteral("Home\t1\tAnn <ann@example.org>\tПривет\n"
                                          "Home\t2\tBob <bob@example.org>\tПочта\n"
                                          "Home\t3\tCy <cy@example.org>\tPlain one\n"));
        const QStringList told = Notices().mid(before);
        QCOMPARE(told.size(), 1);
        QVERIFY2(told.first().startsWith(QStringLiteral("Home: 3 new messages|")), qPrintable(told.first()));

        const Run json = Check({QStringLiteral("--check"), QStringLiteral("--json"), QStringLiteral("--quiet")});
        QCOMPARE(json.Status, 1);
        const QStringList lines = json.Out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QJsonObject object = QJsonDocument::fromJson(lines[i].toUtf8()).object();
            QCOMPARE(object.value(QStringLiteral("name")).toString(), i == 0 ? QStringLiteral("Home") : QStringLiteral("Work"));
            QCOMPARE(object.value(QStringLiteral("new")).toInt(-1), 0);
            QVERIFY(object.value(QStringLiteral("error")).isNull());
        }

        const Run unknown = Check({QStringLiteral("--check"), QStringLiteral("--mailbox"), QStringLiteral("Nope")});
        QCOMPARE(unknown.Status, 2);
        QVERIFY2(unknown.Err.contains(QStringLiteral("no mailbox is called Nope")), qPrintable(unknown.Err));

        // Work's server is gone: Home is still checked and reported, and
        // Work's failure is named.
        QVERIFY(QDir(StateFolder()).removeRecursively());
        const quint16 workPort = work.Port();
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount) + QString(sections).replace(
                                  QStringLiteral("port=%1\n[mailbox-broken]").arg(workPort),
                                  QStringLiteral("port=1\n[mailbox-broken]")),
                              Server->Port()));
        const Run down = Check({QStringLiteral("--check"), QStringLiteral("--quiet")});
        QCOMPARE(down.Status, 0);
        QCOMPARE(down.Out.count(QStringLiteral("Home\t")), 3);
        QVERIFY2(down.Err.contains(QStringLiteral("birchlow: the check of Work failed: connection failed")),
                 qPrintable(down.Err));
    }

    // Failures: status 2 and the reason on standard error, nothing on
    // standard output.
    void failures_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("reason");
        QTest::newRow("wrong password") << "[main]\nhost=127.0.0.1\nuser=demo\npass=wrong\nport=%1\n"
                                        << "the server refused the login";
        QTest::newRow("nothing listening") << "[main]\nhost=127.0.0.1\nuser=demo\npass=secret\nport=1\n"
                                           << "connection failed: connection refused (111)";
        QTest::newRow("no account saved") << "" << "no account is saved; connect once from the Birchlow window";
        QTest::newRow("no password saved") << "[main]\nhost=127.0.0.1\nuser=demo\nport=%1\n" << "no password is saved";
    }
    void failures() {
        QFETCH(QString, settings);
        QFETCH(QString, reason);
        QVERIFY(WriteSettings(settings, Server->Port()));
        const Run run = Check({QStringLiteral("--check"), QStringLiteral("--quiet")});
        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Out, QString());
        QVERIFY2(run.Err.startsWith(QStringLiteral("birchlow: the check failed: ") + reason), qPrintable(run.Err));
    }

    // The reason in the language of the session, the error in words.
    void failureReasonFollowsTheLanguage_data() {
        QTest::addColumn<QString>("lang");
        QTest::addColumn<QString>("error");
        QTest::newRow("C") << "C.UTF-8" << "birchlow: the check failed: connection failed: connection refused (111)\n";
        QTest::newRow("en_US") << "en_US.UTF-8"
                               << "birchlow: the check failed: connection failed: connection refused (111)\n";
        QTest::newRow("ru_RU") << "ru_RU.UTF-8"
                               << QStringLiteral("birchlow: проверка не удалась: соединение не удалось: в соединении "
                                                 "отказано (111)\n");
    }
    void failureReasonFollowsTheLanguage() {
        QFETCH(QString, lang);
        QFETCH(QString, error);
        QVERIFY(WriteSettings(QStringLiteral("[main]\nhost=127.0.0.1\nuser=demo\npass=secret\nport=1\n"), 0));
        const Run run = Check({QStringLiteral("--check"), QStringLiteral("--quiet")}, true, lang);
        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Err, error);
    }

    // The bytes of every file under the state folder, by path.
    QMap<QString, QByteArray> StateFiles() const {
        QMap<QString, QByteArray> files;
        QDirIterator it(StateFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) files.insert(file.fileName(), file.readAll());
        }
        return files;
    }

    static QJsonObject Json(const Run& R) {
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(R.Out.toUtf8(), &error);
        if (error.error != QJsonParseError::NoError || !document.isObject() || !R.Out.endsWith(QLatin1Char('\n')) ||
            R.Out.count(QLatin1Char('\n')) != 1) {
            return QJsonObject{{QStringLiteral("unreadable"), R.Out}};
        }
        return document.object();
    }

    // --status counts what arrived since the mailbox was last listed in the
    // window (all of it, before a first listing), uses nothing up, and
    // changes no file; --check still tells each message once.
    void statusCountsSinceTheListingAndChangesNothing() {
        DovecotServer server(kMessages);
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount), server.Port()));
        const int before = Notices().size();

        const Run never = Check({QStringLiteral("--status")});
        QCOMPARE(never.Status, 0);
        QCOMPARE(never.Out, QStringLiteral("3\n"));
        QCOMPARE(never.Err, QString());
        QVERIFY(StateFiles().isEmpty());
        QCOMPARE(Check({QStringLiteral("--status")}).Out, QStringLiteral("3\n"));
        QCOMPARE(Notices().size(), before);  // --status shows no notice

        // --check tells them and keeps that; --status still counts them, as
        // none has been listed.
        QCOMPARE(Check({QStringLiteral("--check"), QStringLiteral("--quiet")}).Status, 0);
        const QMap<QString, QByteArray> afterCheck = StateFiles();
        QCOMPARE(afterCheck.size(), 1);
        const Run still = Check({QStringLiteral("--status")});
        QCOMPARE(still.Out, QStringLiteral("3\n"));
        QCOMPARE(StateFiles(), afterCheck);

        // The window's listing, as it is kept: the same ids, in the folder
        // of listings.
        const TUidStore store(StateFolder());
        const TMailboxState seen = store.Load(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("demo"));
        QVERIFY(seen.Known);
        QVERIFY(store.Listed().Save(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("demo"), seen));
        const QMap<QString, QByteArray> listed = StateFiles();
        const Run none = Check({QStringLiteral("--status")});
        QCOMPARE(none.Status, 1);
        QCOMPARE(none.Out, QStringLiteral("0\n"));

        QVERIFY(server.AddMessage("From: Dee <dee@example.org>\nSubject: Arrived later\n\nnew\n"));
        for (int i = 0; i < 2; ++i) {
            const Run one = Check({QStringLiteral("--status"), QStringLiteral("--json")});
            QCOMPARE(one.Status, 0);
            const QJsonObject object = Json(one);
            QCOMPARE(object.value(QStringLiteral("mailbox")).toString(),
                     QStringLiteral("demo@127.0.0.1:%1").arg(server.Port()));
            QCOMPARE(object.value(QStringLiteral("new")).toInt(), 1);
            QVERIFY(object.value(QStringLiteral("error")).isNull());
            const QJsonArray messages = object.value(QStringLiteral("messages")).toArray();
            QCOMPARE(messages.size(), 1);
            QCOMPARE(messages.at(0).toObject().value(QStringLiteral("from")).toString(),
                     QStringLiteral("Dee <dee@example.org>"));
            QCOMPARE(messages.at(0).toObject().value(QStringLiteral("subject")).toString(),
                     QStringLiteral("Arrived later"));
            QCOMPARE(StateFiles(), listed);
        }

        // --check --json: the same object, and the message is then told.
        const Run told = Check({QStringLiteral("--check"), QStringLiteral("--json"), QStringLiteral("--quiet")});
        QCOMPARE(told.Status, 0);
        QCOMPARE(Json(told).value(QStringLiteral("new")).toInt(), 1);
        QCOMPARE(Json(told).value(QStringLiteral("messages")).toArray().at(0).toObject().value(QStringLiteral("subject")).toString(),
                 QStringLiteral("Arrived later"));
        const Run again = Check({QStringLiteral("--check"), QStringLiteral("--json")});
        QCOMPARE(again.Status, 1);
        QCOMPARE(Json(again).value(QStringLiteral("new")).toInt(), 0);
        QCOMPARE(Json(again).value(QStringLiteral("messages")).toArray().size(), 0);
        QVERIFY(Json(again).value(QStringLiteral("error")).isNull());
        // Told, but not listed: --status still counts it.
        QCOMPARE(Check({QStringLiteral("--status")}).Out, QStringLiteral("1\n"));
    }

    // A failure in JSON: the reason in "error", status 2, for both.
    void failureInJson() {
        QVERIFY(WriteSettings(QStringLiteral("[main]\nhost=127.0.0.1\nuser=demo\npass=wrong\nport=%1\n"), Server->Port()));
        for (const char* mode : {"--check", "--status"}) {
            const Run run = Check({QString::fromLatin1(mode), QStringLiteral("--json")});
            QCOMPARE(run.Status, 2);
            const QJsonObject object = Json(run);
            QCOMPARE(object.value(QStringLiteral("new")).toInt(-1), 0);
            QVERIFY2(object.value(QStringLiteral("error")).toString().startsWith(QStringLiteral("the server refused the login")),
                     qPrintable(run.Out));
        }
        QVERIFY(StateFiles().isEmpty());
    }

    // The window where there is no display: a sentence and status 2, not a
    // crash inside Qt.
    void windowWithoutADisplay() {
        for (const QStringList& arguments : {QStringList{}, QStringList{QStringLiteral("--hidden")}}) {
            const Run run = Check(arguments, false);
            QCOMPARE(run.Status, 2);
            QCOMPARE(run.Err, QStringLiteral("birchlow: no display: set DISPLAY or WAYLAND_DISPLAY, or use --check\n"));
            QCOMPARE(run.Out, QString());
        }
    }

    // Senders and subjects full of terminal escapes, C1 controls, bidi
    // controls and markup, raw and inside encoded words (raw 8-bit bytes are
    // read through the code page, so C1 and bidi controls come encoded):
    // standard output gets them without any control character, the notice
    // gets the same text, escaped for a server that reads markup.
    void hostileHeadersAreShownCleaned() {
        const std::vector<std::string> messages = {
            "From: \x1b[31mMallory\x1b[0m <m@example.org>\n"
            "Subject: =?UTF-8?Q?=E2=80=AEevil?= \x1b]0;title\x07 =?UTF-8?Q?=C2=9B2J?= <b>bold</b>\n\nraw\n",
            "From: =?UTF-8?Q?Eve=1B[2J=E2=81=A6?= <b>Boss</b> &amp; Co <e@example.org>\n"
            "Subject: =?UTF-8?B?4oCuZ25wLmV4ZQ==?= <a href=\"http://192.0.2.1/\">here</a> "
            "<img src=\"file:///etc/passwd\"> &amp; more\n\nencoded\n",
            "From: x@example.org\nSubject: " + std::string(200000, 'L') + "\n\nlong\n",
        };
        DovecotServer server(messages);
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount), server.Port()));
        const int before = Notices().size();

        const Run run = Check();
        QCOMPARE(run.Status, 0);
        const QString mallory = QStringLiteral("[31mMallory[0m <m@example.org>");
        const QString evil = QStringLiteral("evil ]0;title 2J <b>bold</b>");
        const QString eve = QStringLiteral("Eve[2J <b>Boss</b> &amp; Co <e@example.org>");
        const QString link = QStringLiteral("gnp.exe <a href=\"http://192.0.2.1/\">here</a> "
                                            "<img src=\"file:///etc/passwd\"> &amp; more");
        const QString cut = QString(SHORT_LINE_LIMIT, QLatin1Char('L')) + QChar(0x2026);
        QCOMPARE(run.Out, QStringLiteral("1\t%1\t%2\n2\t%3\t%4\n3\tx@example.org\t%5\n")
                              .arg(mallory, evil, eve, link, cut));
        QCOMPARE(Notices().mid(before),
                 QStringList{Sent(QStringLiteral("3 new messages"),
                                  QStringLiteral("x@example.org: %1\n%2: %3\n%4: %5").arg(cut, eve, link, mallory, evil))});
    }

    // A server that sends without end fails the check by the bound of the
    // reply, as the window would.
    void endlessReplyFailsTheCheck() {
        ScriptedServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\n").Repeat("X-CAPABILITY\r\n", std::uint64_t{1} << 40);
        server.Start();
        QVERIFY(WriteSettings(QString::fromLatin1(kAccount), server.Port()));
        const Run run = Check({QStringLiteral("--check"), QStringLiteral("--quiet")});
        QCOMPARE(run.Status, 2);
        QCOMPARE(run.Out, QString());
        QCOMPARE(run.Err, QStringLiteral("birchlow: the check failed: connection failed: Ответ сервера на CAPA длиннее "
                                         "предела (%1 байт); соединение закрыто\n").arg(MAX_CAPA_REPLY));
        server.Stop();
    }

    // --help and --version need no display and no bus.
    void helpAndVersionRunWithoutADisplay() {
        const Run help = Check({QStringLiteral("--help")}, false);
        QCOMPARE(help.Status, 0);
        QVERIFY(help.Out.contains(QStringLiteral("--check")));
        QVERIFY(help.Out.contains(QStringLiteral("--quiet")));
        for (const char* option : {"--status", "--json", "--hidden", "--verbose"}) {
            QVERIFY2(help.Out.contains(QLatin1String(option)), option);
        }
        const Run version = Check({QStringLiteral("--version")}, false);
        QCOMPARE(version.Status, 0);
        QVERIFY(version.Out.startsWith(QStringLiteral("birchlow ")));
        const Run wrong = Check({QStringLiteral("--chekc")}, false);
        QCOMPARE(wrong.Status, 2);
        QVERIFY(wrong.Err.contains(QStringLiteral("unknown option --chekc")));
    }
};

QTEST_GUILESS_MAIN(CheckCommandTest)
#include "CheckCommandTest.moc"
