// The main window over TLS, offscreen: against a Dovecot with a test
// authority made here (STLS, POP3S on port 995, certificates that fail their
// checks and the box that puts them to the user) and against scripted
// servers (no STLS, a handshake that fails, a host that stopped offering
// STLS). Whenever TLS was offered, the server side is checked for a login
// that crossed in clear.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "BoxWatcher.h"
#include "Desktop.h"
#include "DovecotServer.h"
#include "MainF.h"
#include "ScriptedServer.h"
#include "TestPki.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using testsupport::ScriptedServer;
using testsupport::TestPki;
using testsupport::TrustedAuthority;

namespace {

// The first line of each log entry ("Connect IP:...", "CAPA", "TLS", ...).
QStringList EntryHeads(const std::string& Log) {
    QStringList heads;
    // Entries are separated by a blank line, so "CAPA\r\n+OK\r\n.\r\n\r\nUSER\r\n+OK\r\n\r\n"
    // yields CAPA and USER; skipping empty parts drops the piece after the last separator.
    for (const QString& entry : QString::fromStdString(Log).split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts)) {
        heads.append(entry.section(QStringLiteral("\r\n"), 0, 0));
    }
    return heads;
}

// The log entry whose first line is Head, or an empty text.
QString Entry(const std::string& Log, const QString& Head, int Which = 0) {
    for (const QString& entry : QString::fromStdString(Log).split(QStringLiteral("\r\n\r\n"), Qt::SkipEmptyParts)) {
        // Which is lowered only when the head matches, since && stops before it otherwise. With
        // "CAPA" and 1, the first CAPA entry takes it from 1 to 0 and the second is returned.
        if (entry.section(QStringLiteral("\r\n"), 0, 0) == Head && Which-- == 0) return entry;
    }
    return {};
}

// Probes the port by binding it on loopback and closing it again. False also comes back when the
// process may not bind the port, as with low ports for an ordinary user. The answer holds only for
// the moment of the call.
bool PortFree(quint16 Port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // With SO_REUSEADDR, old connections still in TIME_WAIT do not make the port look taken; a
    // listening socket still does.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

const QString kMissingStls = QStringLiteral(
    "Сервер 127.0.0.1 раньше работал через TLS, а теперь не предлагает STLS. Сеанс прерван, пароль не отправлен.");

}  // namespace

// The certificates are made once for the whole run; settings directory, form and beep count are
// new for each test and each data row. A test starts the server it needs, types the login, clicks
// Button1, and then compares what the window logged, what the settings file holds and what the
// server saw.
class TlsWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPki> Pki;
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<DovecotServer> Dovecot;
    int Beeps = 0;

    QString IniPath() const { return Dir->filePath(QStringLiteral("birchlow.ini")); }

    // Builds the window on the current Dir, so a second call within a test acts as the next run of
    // the program with the settings left by the first. The new form is constructed before the
    // assignment destroys an old one, so what the old one has to save must be written by then.
    void NewForm() {
        windowtest::FormFixture::ResetListingValues();
        Form = std::make_unique<TMainForm>(windowtest::TestSettings(*Dir));
        Form->show();
    }

    // Dovecot with TLS; false (the test skipped) where it cannot run.
    bool StartDovecot(quint16 TlsPort = 0) {
        std::string why;
        if (!DovecotServer::Available(&why)) return false;
        // The mailbox holds exactly one message, which LoggedIn() relies on.
        Dovecot = std::make_unique<DovecotServer>(
            std::vector<std::string>{"From: a@example.org\nSubject: over TLS\n\nHello\n"});
        Dovecot->EnableTls(Pki->CertificateFile(), Pki->KeyFile(), TlsPort);
        std::string error;
        // A Dovecot that is present but does not start ends the whole test program; only a missing
        // one leads to a skip.
        if (!Dovecot->Start(&error)) qFatal("%s", error.c_str());
        return true;
    }

    void TypeLogin(const QString& Host, quint16 Port) {
        Form->Edit1->setText(Host);
        Form->Edit2->setText(QStringLiteral("demo"));
        Form->MaskEdit1->setText(QStringLiteral("secret"));
        Form->Edit4->setText(QString::number(Port));
    }

    // True once STAT was answered with one message, which a server gives only after USER and PASS
    // succeeded. It fits the Dovecot mailbox here, not a scripted reply such as "+OK 0 0".
    bool LoggedIn() const { return Form->LogText().find("STAT\r\n+OK 1 ") != std::string::npos; }

    // The buttons as they stand with no session: Button1, which connects, can be clicked and
    // Button2, which disconnects, cannot.
    bool Idle() const { return Form->Button1->isEnabled() && !Form->Button2->isEnabled(); }

    // Login lines of Dovecot's log.
    QStringList Logins() const {
        QStringList lines;
        for (const QString& line : QString::fromStdString(Dovecot->Log()).split(QLatin1Char('\n'))) {
            if (line.contains(QStringLiteral("Login: user=<"))) lines.append(line);
        }
        return lines;
    }

    QByteArray Ini() const { return windowtest::SettingsText(*Dir); }

private slots:
    void initTestCase() {
        Pki = std::make_unique<TestPki>();
        std::string error;
        QVERIFY2(Pki->Make(&error), error.c_str());
    }

    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(windowtest::WriteTestMachineId(*Dir));
        // Runs before each data row too, so the counts the tests expect start from zero every
        // time.
        Beeps = 0;
        platform::SetBeepHook([this] { ++Beeps; });
        NewForm();
    }

    void cleanup() {
        // The form goes first, while the server it may be connected to and the directory with its
        // settings still exist. The hook is removed once no form is left to beep.
        Form.reset();
        Dovecot.reset();
        platform::SetBeepHook(nullptr);
        Dir.reset();
    }

    void stlsSessionIsLoggedAndTheHostRemembered() {
        if (!StartDovecot()) QSKIP("Dovecot cannot run here");
        TrustedAuthority trust(Pki->CaFile());
        TypeLogin(QStringLiteral("localhost"), Dovecot->Port());
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(LoggedIn(), 10000);
        // A copy taken before disconnecting; the end of the test compares its size with the live
        // log to see that the log grew.
        const std::string log = Form->LogText();
        // CAPA appears twice because the capabilities read in clear do not count after the
        // handshake and must be asked for again under TLS.
        QCOMPARE(EntryHeads(log), (QStringList{"Connect IP:127.0.0.1", "CAPA", "STLS", "TLS", "CAPA", "USER", "PASS",
                                               "STAT"}));
        QVERIFY(Entry(log, "Connect IP:127.0.0.1").startsWith("Connect IP:127.0.0.1\r\n+OK Dovecot"));
        QVERIFY(Entry(log, "CAPA", 0).contains(QStringLiteral("\r\nSTLS\r\n")));
        QVERIFY(Entry(log, "CAPA", 0).endsWith(QStringLiteral("\r\n.")));
        QVERIFY(!Entry(log, "CAPA", 1).contains(QStringLiteral("STLS")));
        QVERIFY(Entry(log, "STLS").startsWith(QStringLiteral("STLS\r\n+OK")));
        // The entry is its head and one line with protocol and cipher, such as "TLSv1.3
        // TLS_AES_256_GCM_SHA384".
        const QStringList tls = Entry(log, "TLS").split(QStringLiteral("\r\n"));
        QCOMPARE(tls.size(), 2);
        QVERIFY2(QRegularExpression(QStringLiteral("^TLSv1\\.[23] \\S+$")).match(tls[1]).hasMatch(), qPrintable(tls[1]));
        QCOMPARE(Beeps, 0);
        // The host is remembered under the name typed, not under the address shown in the log.
        QVERIFY(Ini().contains("[tls-hosts]\nlocalhost=1\n"));
        // Dovecot writes its log in its own time, so the login line may come after the window has
        // its STAT reply.
        QTRY_VERIFY(!Logins().isEmpty());
        QVERIFY2(Logins()[0].contains(QStringLiteral(", TLS")), qPrintable(Logins()[0]));
        Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(log.size() < Form->LogText().size() && Form->KrPop3List1->Socket() == 0u, 5000);
    }

    void untrustedCertificateIsPutToTheUser_data() {
        QTest::addColumn<bool>("trust");
        QTest::newRow("no") << false;
        QTest::newRow("yes") << true;
    }

    void untrustedCertificateIsPutToTheUser() {
        QFETCH(bool, trust);
        if (!StartDovecot()) QSKIP("Dovecot cannot run here");
        // No TrustedAuthority is held here, so the certificate's issuer is unknown and the check
        // has to fail.
        TypeLogin(QStringLiteral("localhost"), Dovecot->Port());
        SeenBox box;
        // Armed before the click, because the box opens later, while the test is waiting in the
        // event loop.
        AnswerNextBox(&box, trust ? QMessageBox::Yes : QMessageBox::No);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 10000);
        QCOMPARE(box.Name, QStringLiteral("TrustBox"));
        QCOMPARE(Beeps, 1);
        QVERIFY2(box.Text.contains(QString::fromStdString(Pki->Fingerprint())), qPrintable(box.Text));
        QVERIFY2(box.Text.contains(QStringLiteral("unable to get local issuer certificate")), qPrintable(box.Text));
        QVERIFY(box.Text.startsWith(QStringLiteral("Сертификат сервера localhost не прошёл проверку")));
        if (!trust) {
            QTRY_VERIFY(Idle());
            QCOMPARE(Form->KrPop3List1->Socket(), 0u);
            // That nothing happens cannot be polled for; the wait gives a late login time to reach
            // the log.
            QTest::qWait(300);
            QVERIFY(Logins().isEmpty());
            // Wider than Logins(), which sees completed logins only: this also finds a line about
            // an attempt that named the user and went no further.
            QVERIFY2(Dovecot->Log().find("user=<demo") == std::string::npos, Dovecot->Log().c_str());
            QVERIFY(!Ini().contains("tls-pins"));
            QCOMPARE(EntryHeads(Form->LogText()), (QStringList{"Connect IP:127.0.0.1", "CAPA", "STLS"}));
            return;
        }
        QTRY_VERIFY_WITH_TIMEOUT(LoggedIn(), 10000);
        QVERIFY(Ini().contains(QByteArray("[tls-pins]\nlocalhost=") + QByteArray::fromStdString(Pki->Fingerprint())));
        QVERIFY2(Logins().value(0).contains(QStringLiteral(", TLS")), qPrintable(Logins().value(0)));
        // Closing writes the settings; the pin stays. The next run logs in
        // with that certificate and no box.
        Form->Button2->click();
        QTRY_COMPARE(Form->KrPop3List1->Socket(), 0u);
        QVERIFY(Form->close());
        QVERIFY2(Ini().contains("[main]\nhost=localhost\n"), Ini().constData());
        QVERIFY(Ini().contains(QByteArray("localhost=") + QByteArray::fromStdString(Pki->Fingerprint())));
        NewForm();
        // Only the password is typed; host, user and port come from the settings written on
        // closing.
        Form->MaskEdit1->setText(QStringLiteral("secret"));
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(LoggedIn(), 10000);
        QCOMPARE(Beeps, 1);
        QVERIFY(EntryHeads(Form->LogText()).contains(QStringLiteral("TLS")));
    }

    void wrongHostNameFailsVerification() {
        if (!StartDovecot()) QSKIP("Dovecot cannot run here");
        TrustedAuthority trust(Pki->CaFile());
        // The authority is trusted here, so the address is what fails: the certificate is good for
        // localhost. The spaces around the address must be gone from the name in the box.
        TypeLogin(QStringLiteral(" 127.0.0.1 "), Dovecot->Port());
        SeenBox box;
        AnswerNextBox(&box, QMessageBox::No);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 10000);
        QVERIFY2(box.Text.contains(QStringLiteral("сервера 127.0.0.1 не прошёл проверку:\n  \u2022 IP address mismatch\n")),
                 qPrintable(box.Text));
        QTRY_VERIFY(Idle());
        QTest::qWait(300);
        QVERIFY(Logins().isEmpty());
    }

    void pop3sPortReadsTheGreetingThroughTls() {
        // Asked before Dovecot starts, since afterwards the server itself would hold the port.
        if (!PortFree(995)) QSKIP("port 995 is taken on 127.0.0.1");
        if (!StartDovecot(995)) QSKIP("Dovecot cannot run here");
        TrustedAuthority trust(Pki->CaFile());
        TypeLogin(QStringLiteral("localhost"), 995);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(LoggedIn(), 10000);
        // TLS stands before the greeting because on this port the handshake comes first; hence no
        // STLS and only one CAPA.
        QCOMPARE(EntryHeads(Form->LogText()),
                 (QStringList{"TLS", "Connect IP:127.0.0.1", "CAPA", "USER", "PASS", "STAT"}));
        QVERIFY2(Logins().value(0).contains(QStringLiteral(", TLS")), qPrintable(Logins().value(0)));
        Form->Button2->click();
        QTRY_COMPARE(Form->KrPop3List1->Socket(), 0u);
    }

    void serverWithoutStlsGoesOnInPlainTextAndSaysSo() {
        ScriptedServer server;
        // An empty mailbox makes the window send QUIT by itself, so the script runs to its end
        // without a click on Button2.
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("+OK\r\nTOP\r\nUSER\r\n.\r\n")
            .Expect("USER demo")
            .Send("+OK\r\n")
            .Expect("PASS secret")
            .Send("+OK\r\n")
            .Expect("STAT")
            .Send("+OK 0 0\r\n")
            .Expect("QUIT")
            .Send("+OK bye\r\n")
            .Close();
        server.Start();
        TypeLogin(QStringLiteral("127.0.0.1"), server.Port());
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("QUIT") != std::string::npos, 5000);
        // The whole log is compared, which also shows that USER and PASS are logged without their
        // arguments.
        QCOMPARE(QByteArray::fromStdString(Form->LogText()),
                 QByteArray("Connect IP:127.0.0.1\r\n+OK ready\r\n\r\n"
                            "CAPA\r\n+OK\r\nTOP\r\nUSER\r\n.\r\n\r\n"
                            "POP3 - No STLS offered, plain text\r\n\r\n"
                            "USER\r\n+OK\r\n\r\n"
                            "PASS\r\n+OK\r\n\r\n"
                            "POP3 - No mail\r\n\r\n"
                            "QUIT\r\n+OK bye\r\n\r\n"));
        QVERIFY(server.WaitFinished(3000));
        QVERIFY(server.Errors().empty());
        QVERIFY(!Ini().contains("tls-hosts"));
    }

    void failedHandshakeEndsTheSessionWithNoLogin() {
        TrustedAuthority trust(Pki->CaFile());
        ScriptedServer server;
        // The pause keeps the plain line apart from the "+OK" reply, so the client meets it in the
        // middle of the handshake. Drain then collects whatever the client still sends.
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("+OK\r\nSTLS\r\nUSER\r\n.\r\n")
            .Expect("STLS")
            .Send("+OK Begin TLS\r\n")
            .Pause(200)
            .Send("this is no TLS server\r\n")
            .Drain(5000);
        server.Start();
        TypeLogin(QStringLiteral("localhost"), server.Port());
        SeenBox box;
        AnswerNextBox(&box, QMessageBox::Ok);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 8000);
        QVERIFY2(box.Text.startsWith(QStringLiteral("Ошибка сокета Ошибка TLS: ")), qPrintable(box.Text));
        QCOMPARE(Beeps, 1);
        QTRY_VERIFY(Idle());
        QVERIFY(server.WaitFinished(6000));
        // Something must have been recorded, or the two searches below would pass on an empty
        // text.
        QVERIFY(!server.ClearText().empty());
        QVERIFY(server.ClearText().find("USER") == std::string::npos);
        QVERIFY(server.ClearText().find("secret") == std::string::npos);
        QCOMPARE(EntryHeads(Form->LogText()), (QStringList{"Connect IP:127.0.0.1", "CAPA", "STLS"}));
    }

    void rememberedHostThatStopsOfferingStlsGetsNoLogin() {
        // The old form is gone before the file is written, so it cannot save its own values over
        // it.
        Form.reset();
        QFile ini(IniPath());
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[main]\nhost=127.0.0.1\nuser=demo\npass=\nport=110\n[tls-hosts]\n127.0.0.1=1\n");
        ini.close();
        NewForm();
        ScriptedServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n").WaitForClientClose(3000);
        server.Start();
        TypeLogin(QStringLiteral("127.0.0.1"), server.Port());
        SeenBox box;
        AnswerNextBox(&box, QMessageBox::Ok);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 5000);
        QVERIFY2(box.Text.startsWith(kMissingStls), qPrintable(box.Text));
        QCOMPARE(Beeps, 1);
        QTRY_VERIFY(Idle());
        QVERIFY(server.WaitFinished(4000));
        QVERIFY(server.Errors().empty());
        // An exact match: after CAPA the client sent nothing more, not even QUIT.
        QCOMPARE(server.ClearText(), std::string("CAPA\r\n"));
        QCOMPARE(EntryHeads(Form->LogText()), (QStringList{"Connect IP:127.0.0.1", "CAPA"}));
    }
};

QTEST_MAIN(TlsWindowTest)
#include "TlsWindowTest.moc"
