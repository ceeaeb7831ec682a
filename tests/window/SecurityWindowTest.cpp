// The window keeping the password from going out in clear, offscreen, against
// scripted servers with real TLS: a host held to TLS from its first offer,
// the question before a first login in clear, the trust box, what the log
// pane takes of answers with bytes behind them, and the status bar.

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "Desktop.h"
#include "MainF.h"
#include "CheckSession.h"
#include "ScriptedServer.h"
#include "LoopbackRule.h"
#include "TlsTrustStore.h"
#include "SecurityBoxes.h"
#include "TestPki.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;
using testsupport::TestPki;
using testsupport::TrustedAuthority;

namespace {

// Who settles what a session's rules cannot: the window (boxes) or a
// background check, as the tray and birchlow --check run it (refusals).
enum class Decider { Window, Check };
// A first session in which the host shows it speaks TLS: it fails, or it
// completes TLS with a certificate the user pinned.
enum class First { CertificateRefused, HandshakeDropped, StlsRefused, Pop3sHandshakeFailed, PinnedTls };
// A second session in which the server offers no TLS.
enum class Second { StlsStripped, CapaRefused };

}  // namespace

Q_DECLARE_METATYPE(Decider)
Q_DECLARE_METATYPE(First)
Q_DECLARE_METATYPE(Second)

class SecurityWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPki> Pki;
    windowtest::FormFixture F;

    void TypeLogin(const QString& Host, quint16 Port) {
        F.Form->Edit1->setText(Host);
        F.Form->Edit2->setText(QStringLiteral("demo"));
        F.Form->MaskEdit1->setText(QStringLiteral("secret"));
        F.Form->Edit4->setText(QString::number(Port));
    }

    bool Idle() const { return F.Form->Button1->isEnabled() && !F.Form->Button2->isEnabled(); }

    QString Status() const {
        auto* label = F.Form->findChild<QLabel*>(QStringLiteral("ProtectionLabel"));
        return label != nullptr ? label->text() : QStringLiteral("(no label)");
    }

    // The login script of a server without TLS, to its first reply after STAT.
    static void PlainLogin(ScriptedServer& Server) {
        windowtest::LoginScript(Server, "+OK\r\nUSER\r\n.\r\n")
            .Send("+OK 0 0\r\n")
            .Expect("QUIT")
            .Send("+OK bye\r\n")
            .Close();
    }

    // A login over STLS with the certificate in CertificateFile.
    // The STAT reply comes after a pause, while the session is under way.
    static void StlsLogin(ScriptedServer& Server, const std::string& CertificateFile, const std::string& KeyFile) {
        Server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("+OK\r\nSTLS\r\nUSER\r\n.\r\n")
            .Expect("STLS")
            .Send("+OK go\r\n")
            .StartTls(CertificateFile, KeyFile)
            .Expect("CAPA")
            .Send("+OK\r\nUSER\r\n.\r\n")
            .Expect("USER demo")
            .Send("+OK\r\n")
            .Expect("PASS secret")
            .Send("+OK\r\n")
            .Expect("STAT")
            .Pause(1500)
            .Send("+OK 0 0\r\n")
            .Expect("QUIT")
            .Send("+OK bye\r\n")
            .Close();
    }

    int Count(const std::string& What) const {
        const std::string log = F.Form->LogText();
        int count = 0;
        for (std::size_t at = log.find(What); at != std::string::npos; at = log.find(What, at + 1)) ++count;
        return count;
    }

    // One check of the account typed into the window (as the tray's check
    // and birchlow --check run it), its records in the window's settings
    // file; ImplicitTlsPort stands in for the POP3S port.
    TCheckResult RunCheck(quint16 Port, std::int32_t ImplicitTlsPort = POP3S_PORT) {
        TCheckAccount account;
        account.Host = F.Form->Edit1->text();
        account.Port = Port;
        account.User = QStringLiteral("demo");
        account.Password = QStringLiteral("secret");
        account.SettingsPath = F.Dir->filePath(QStringLiteral("birchlow.ini"));
        TCheckSession check(account, TUidStore(F.Dir->path()), {});
        check.SetImplicitTlsPort(ImplicitTlsPort);
        QSignalSpy finished(&check, &TCheckSession::Finished);
        check.Start();
        if (!finished.wait(20000)) return TCheckResult{};
        return finished.first().first().value<TCheckResult>();
    }

    TlsTrustStore Records() const {
        TlsTrustStore trust(F.Dir->filePath(QStringLiteral("birchlow.ini")));
        trust.Load();
        return trust;
    }

private slots:
    void initTestCase() {
        Pki = std::make_unique<TestPki>();
        std::string error;
        QVERIFY2(Pki->Make(&error), error.c_str());
    }

    void init() { F.Create(); }

    void cleanup() {
        CountLoopbackAsRemoteForTests(false);
        F.Destroy();
    }

    // The window and a check follow the same rules: once a host has shown
    // it speaks TLS, whatever became of that session, the next one that is
    // offered no TLS sends nothing of the login.
    void hostThatShowedTlsNeverGetsALoginInClear_data() {
        QTest::addColumn<Decider>("decider");
        QTest::addColumn<First>("first");
        QTest::addColumn<Second>("second");
        const std::pair<const char*, Decider> deciders[] = {{"window", Decider::Window}, {"check", Decider::Check}};
        const std::pair<const char*, First> firsts[] = {
            {"certificate refused", First::CertificateRefused},
            {"handshake dropped", First::HandshakeDropped},
            {"STLS -ERR", First::StlsRefused},
            {"port 995 handshake failed", First::Pop3sHandshakeFailed},
            {"TLS completed with a pin", First::PinnedTls},
        };
        const std::pair<const char*, Second> seconds[] = {
            {"STLS stripped", Second::StlsStripped},
            {"CAPA refused", Second::CapaRefused},
        };
        for (const auto& [deciderName, decider] : deciders) {
            for (const auto& [firstName, first] : firsts) {
                for (const auto& [secondName, second] : seconds) {
                    QTest::addRow("%s: %s, then %s", deciderName, firstName, secondName) << decider << first << second;
                }
            }
        }
    }

    void hostThatShowedTlsNeverGetsALoginInClear() {
        QFETCH(Decider, decider);
        QFETCH(First, first);
        QFETCH(Second, second);
        const bool window = decider == Decider::Window;
        // The window pins the certificate on the user's Yes; a check only
        // honours a pin the user gave before (without the TLS record).
        BoxAnswerer boxes(first == First::PinnedTls ? QMessageBox::Yes : QMessageBox::No);
        if (first == First::PinnedTls && !window) {
            TlsTrustStore records = Records();
            QVERIFY(records.SetPin(QStringLiteral("localhost"), QString::fromStdString(Pki->Fingerprint())));
        }

        ScriptedServer one;
        if (first == First::Pop3sHandshakeFailed) {
            one.Send("this is no TLS server\r\n").Drain(5000);
        } else if (first == First::PinnedTls) {
            StlsLogin(one, Pki->CertificateFile(), Pki->KeyFile());
        } else {
            one.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSTLS\r\nUSER\r\n.\r\n").Expect("STLS");
            if (first == First::StlsRefused) one.Send("-ERR not now\r\n").Drain(5000);
            if (first == First::HandshakeDropped) one.Send("+OK go\r\n").Close();
            if (first == First::CertificateRefused) {
                one.Send("+OK go\r\n").StartTls(Pki->CertificateFile(), Pki->KeyFile()).Drain(5000);
            }
        }
        one.Start();
        TypeLogin(QStringLiteral("localhost"), one.Port());
        const std::int32_t implicitTls = first == First::Pop3sHandshakeFailed ? one.Port() : POP3S_PORT;
        if (window) {
            F.Form->KrPop3List1->SetImplicitTlsPort(implicitTls);
            F.Form->Button1->click();
            if (first == First::PinnedTls) {
                QTRY_VERIFY_WITH_TIMEOUT(Count("QUIT\r\n+OK bye") == 1 && Idle(), 8000);
                QCOMPARE(boxes.Names(), QStringList{"TrustBox"});
            } else {
                QTRY_VERIFY_WITH_TIMEOUT(boxes.Boxes().size() == 1 && Idle(), 8000);
            }
            F.Form->KrPop3List1->SetImplicitTlsPort(POP3S_PORT);
        } else {
            const TCheckResult result = RunCheck(one.Port(), implicitTls);
            const auto expected = first == First::PinnedTls ? TCheckResult::TOutcome::NoNewMail
                                                             : TCheckResult::TOutcome::Failed;
            QVERIFY2(result.Outcome == expected, qPrintable(result.Reason));
            QCOMPARE(boxes.Names(), QStringList());
        }
        if (first != First::PinnedTls) {
            QVERIFY2(one.ClearText().find("USER") == std::string::npos, one.ClearText().c_str());
        }
        QVERIFY(one.WaitFinished(6000));
        QVERIFY(Records().SpokeTls(QStringLiteral("localhost")));

        boxes.Answer(QMessageBox::No);
        ScriptedServer two;
        two.Send("+OK ready\r\n").Expect("CAPA");
        if (second == Second::StlsStripped) two.Send("+OK\r\nUSER\r\n.\r\n");
        if (second == Second::CapaRefused) two.Send("-ERR no CAPA here\r\n");
        two.Drain(5000);
        two.Start();
        // The same host, as the user may type it.
        TypeLogin(QStringLiteral("LocalHost"), two.Port());
        const qsizetype boxesBefore = boxes.Boxes().size();
        if (window) {
            F.Form->Button1->click();
            QTRY_VERIFY_WITH_TIMEOUT(boxes.Boxes().size() == boxesBefore + 1 && Idle(), 8000);
            const AnsweredBox why = boxes.Boxes().last();
            QCOMPARE(why.Name, QStringLiteral("TlsMissingBox"));
            QVERIFY2(why.Text.contains(QStringLiteral("пароль не отправлен")), qPrintable(why.Text));
            QCOMPARE(why.Format, Qt::PlainText);
        } else {
            const TCheckResult result = RunCheck(two.Port());
            QCOMPARE(result.Outcome, TCheckResult::TOutcome::Failed);
            QVERIFY2(result.Reason.contains(QStringLiteral("offers no STLS now; the password was not sent")),
                     qPrintable(result.Reason));
            QCOMPARE(boxes.Boxes().size(), boxesBefore);
        }
        QVERIFY2(two.WaitFinished(6000), qPrintable(windowtest::Errors(two) + boxes.Names().join(',') +
                                                     QString::fromStdString(F.Form->LogText() + two.ClearText())));
        QCOMPARE(two.Drained(), std::string());
        QCOMPARE(two.ClearText(), std::string("CAPA\r\n"));
        // The record stays: the user did not release the host.
        QVERIFY(F.Ini().contains("[tls-hosts]\nlocalhost=1\n"));
    }

    // A host is held to TLS by what its server showed: a connection to the
    // POP3S port that was made counts, even when TLS then fails there; one
    // that nothing answered does not.
    void pop3sPortHoldsTheHostOnlyOnceConnected_data() {
        QTest::addColumn<Decider>("decider");
        QTest::addColumn<bool>("listening");
        QTest::newRow("window, nothing listening") << Decider::Window << false;
        QTest::newRow("window, connected, then no TLS") << Decider::Window << true;
        QTest::newRow("check, nothing listening") << Decider::Check << false;
        QTest::newRow("check, connected, then no TLS") << Decider::Check << true;
    }
    void pop3sPortHoldsTheHostOnlyOnceConnected() {
        QFETCH(Decider, decider);
        QFETCH(bool, listening);
        BoxAnswerer boxes(QMessageBox::Ok);
        ScriptedServer server;
        server.Send("this is no TLS server\r\n").Drain(5000);
        if (listening) server.Start();
        const quint16 port = listening ? server.Port() : testsupport::RefusedPort();
        TypeLogin(QStringLiteral("localhost"), port);
        if (decider == Decider::Window) {
            F.Form->KrPop3List1->SetImplicitTlsPort(port);
            F.Form->Button1->click();
            QTRY_VERIFY_WITH_TIMEOUT(boxes.Boxes().size() == 1 && Idle(), 8000);
        } else {
            QCOMPARE(RunCheck(port, port).Outcome, TCheckResult::TOutcome::Failed);
        }
        if (listening) QVERIFY(server.WaitFinished(6000));
        QCOMPARE(Records().SpokeTls(QStringLiteral("localhost")), listening);
    }

    // Releasing a held host takes a deliberate click on a button of its own;
    // the next session then asks before logging in in clear, also where the
    // user had allowed it before the host was held to TLS.
    void heldHostIsReleasedOnlyOnPurpose() {
        CountLoopbackAsRemoteForTests(true);
        {
            TlsTrustStore records = Records();
            QVERIFY(records.AllowPlainText(QStringLiteral("localhost"), QStringLiteral("demo")));
        }
        auto boxes = std::make_unique<BoxAnswerer>(QMessageBox::Ok);
        ScriptedServer one;
        one.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nSTLS\r\n.\r\n").Expect("STLS").Send("-ERR\r\n").Drain(5000);
        one.Start();
        TypeLogin(QStringLiteral("localhost"), one.Port());
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes->Boxes().size() == 1 && Idle(), 8000);
        QVERIFY(F.Ini().contains("localhost=1"));
        boxes.reset();  // the next box is answered by hand

        ScriptedServer two;
        two.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n").Drain(5000);
        two.Start();
        TypeLogin(QStringLiteral("localhost"), two.Port());
        // Pressed as a user would: the release button, not the default.
        QTimer release;
        release.setInterval(5);
        connect(&release, &QTimer::timeout, [&release] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || box->objectName() != QStringLiteral("TlsMissingBox")) return;
            QVERIFY(box->defaultButton() == box->button(QMessageBox::Ok));
            release.stop();
            box->findChild<QPushButton*>(QStringLiteral("ReleaseHostButton"))->click();
        });
        release.start();
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(!release.isActive() && Idle(), 8000);
        QVERIFY(two.WaitFinished(6000));
        QCOMPARE(two.ClearText(), std::string("CAPA\r\n"));
        QVERIFY(!F.Ini().contains("localhost=1"));
        QVERIFY2(!F.Ini().contains("localhost/demo"), F.Ini().constData());

        ScriptedServer three;
        three.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n").Drain(5000);
        three.Start();
        TypeLogin(QStringLiteral("localhost"), three.Port());
        boxes = std::make_unique<BoxAnswerer>(QMessageBox::No);
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes->Boxes().size() == 1 && Idle(), 8000);
        QCOMPARE(boxes->Boxes().at(0).Name, QStringLiteral("PlainTextBox"));
        QVERIFY(three.WaitFinished(6000));
        QCOMPARE(three.ClearText(), std::string("CAPA\r\n"));
    }

    void firstLoginInClearWaitsForTheUser() {
        CountLoopbackAsRemoteForTests(true);
        BoxAnswerer boxes(QMessageBox::No);

        // No: nothing of the login goes out, and the session ends.
        ScriptedServer refused;
        refused.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n").Drain(5000);
        refused.Start();
        TypeLogin(QStringLiteral("127.0.0.1"), refused.Port());
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.Boxes().size() == 1 && Idle(), 8000);
        QVERIFY(refused.WaitFinished(6000));
        QCOMPARE(refused.ClearText(), std::string("CAPA\r\n"));
        const AnsweredBox asked = boxes.Boxes().at(0);
        QCOMPARE(asked.Name, QStringLiteral("PlainTextBox"));
        QCOMPARE(asked.Format, Qt::PlainText);
        QVERIFY(asked.DefaultIsNo);
        QVERIFY2(asked.Text.contains(QStringLiteral("открытым текстом")), qPrintable(asked.Text));
        QVERIFY2(asked.Text.contains(QStringLiteral("demo")), qPrintable(asked.Text));
        QVERIFY(!F.Ini().contains("plain-text-logins"));

        // Yes: the login goes on, and this host and user are not asked again.
        boxes.Answer(QMessageBox::Yes);
        for (int round = 0; round < 2; ++round) {
            ScriptedServer server;
            PlainLogin(server);
            server.Start();
            TypeLogin(QStringLiteral("127.0.0.1"), server.Port());
            F.Form->Button1->click();
            QTRY_VERIFY_WITH_TIMEOUT(Count("QUIT\r\n+OK bye") == round + 1 && Idle(), 8000);
            QVERIFY(server.WaitFinished(5000));
            QVERIFY2(server.Errors().empty(), qPrintable(windowtest::Errors(server)));
        }
        QCOMPARE(boxes.Names(), (QStringList{"PlainTextBox", "PlainTextBox"}));
        QVERIFY(F.Ini().contains("[plain-text-logins]\n127.0.0.1/demo=1\n"));
    }

    void loopbackServerIsNeverAskedAbout() {
        BoxAnswerer boxes(QMessageBox::No);
        ScriptedServer server;
        PlainLogin(server);
        server.Start();
        TypeLogin(QStringLiteral("127.0.0.1"), server.Port());
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->LogText().find("QUIT\r\n+OK bye") != std::string::npos && Idle(), 8000);
        QVERIFY(server.WaitFinished(5000));
        QVERIFY(server.Errors().empty());
        QCOMPARE(boxes.Names(), QStringList());
        QVERIFY(!F.Ini().contains("plain-text-logins"));
        // Unencrypted, and the password went in clear (to this machine).
        QVERIFY2(Status().contains(QStringLiteral("без шифрования, пароль передан открытым текстом")), qPrintable(Status()));
        QVERIFY2(Status().startsWith(QStringLiteral("Прошлый сеанс: ")), qPrintable(Status()));
    }

    // A self-signed certificate for another name: both problems are named,
    // with what the certificate says of itself, as plain text, No the default.
    void trustBoxTellsTheWholeStory() {
        BoxAnswerer boxes(QMessageBox::No);
        ScriptedServer server;
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("+OK\r\nSTLS\r\n.\r\n")
            .Expect("STLS")
            .Send("+OK go\r\n")
            .StartTls(Pki->CaFile(), Pki->Folder() + "/ca.key")
            .Drain(5000);
        server.Start();
        TypeLogin(QStringLiteral("localhost"), server.Port());
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(boxes.Boxes().size() == 1 && Idle(), 8000);
        QVERIFY(server.WaitFinished(6000));
        QCOMPARE(server.Drained(), std::string());
        const AnsweredBox trust = boxes.Boxes().at(0);
        QCOMPARE(trust.Name, QStringLiteral("TrustBox"));
        QCOMPARE(trust.Format, Qt::PlainText);
        QVERIFY(trust.DefaultIsNo);
        const QString text = trust.Text;
        QVERIFY2(text.contains(QStringLiteral("self-signed")) || text.contains(QStringLiteral("self signed")),
                 qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("hostname mismatch")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Выдан для: Birchlow Test CA")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Кем выдан: CN=Birchlow Test CA")), qPrintable(text));
        QVERIFY2(QRegularExpression(QStringLiteral("Действителен: с \\d{4}-\\d\\d-\\d\\d \\S+ UTC по \\d{4}-"))
                     .match(text)
                     .hasMatch(),
                 qPrintable(text));
        QVERIFY(!F.Ini().contains("tls-pins"));
    }

    // What a certificate says of itself can be long and full of markup and
    // line breaks; the box still shows it as a few short lines.
    void trustBoxStaysOfNormalSize() {
        platform::TlsInfo info;
        QString subject;
        for (int i = 0; subject.size() < 20000; ++i) subject += QStringLiteral("<b>OU %1</b>\n<a href='x'>y</a>\r\n").arg(i);
        info.CommonName = subject.toStdString();
        info.Issuer = subject.toStdString();
        for (int i = 0; i < 400; ++i) info.AltNames.push_back("host-" + std::to_string(i) + ".example.org\n<i>x</i>");
        info.VerifyErrors = {"self-signed certificate", "hostname mismatch"};
        info.Fingerprint = "AB:CD";
        info.ValidFrom = "2026-01-01 00:00:00 UTC";
        info.ValidUntil = "2027-01-01 00:00:00 UTC";
        const QString text = TrustQuestionText(QStringLiteral("mail.example.org"), info);
        QVERIFY2(text.size() < 2000, qPrintable(QString::number(text.size())));
        QVERIFY(text.contains(QStringLiteral("<b>OU 0</b>")));  // shown, not interpreted
        QVERIFY(text.contains(QStringLiteral("и ещё 394")));
        platform::TlsInfo plain = info;
        plain.CommonName = "cn";
        plain.Issuer = "issuer";
        plain.AltNames = {"x"};
        QCOMPARE(text.count(QLatin1Char('\n')), TrustQuestionText(QStringLiteral("h"), plain).count(QLatin1Char('\n')));

        BoxAnswerer boxes(QMessageBox::No);
        QVERIFY(!AskTrust(F.Form.get(), text));
        QCOMPARE(boxes.Boxes().size(), 1);
        const QSize screen = QGuiApplication::primaryScreen()->availableSize();
        QVERIFY2(boxes.Boxes().at(0).Size.width() <= std::min(900, screen.width()),
                 qPrintable(QString::number(boxes.Boxes().at(0).Size.width())));
        QVERIFY2(boxes.Boxes().at(0).Size.height() <= std::min(700, screen.height()),
                 qPrintable(QString::number(boxes.Boxes().at(0).Size.height())));
    }

    // Text sent behind the answer to CAPA or STLS is no part of it: the log
    // pane shows the answer and how many bytes were dropped.
    void injectedBytesStayOutOfTheLog() {
        TrustedAuthority trust(Pki->CaFile());
        BoxAnswerer boxes(QMessageBox::No);
        ScriptedServer server;
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("+OK\r\nSTLS\r\n.\r\n+OK fake capa line\r\n")
            .Expect("STLS")
            .Send("+OK go\r\n+OK Logged in, fake\r\n")
            .StartTls(Pki->CertificateFile(), Pki->KeyFile())
            .Expect("CAPA")
            .Send("+OK\r\nUSER\r\n.\r\n")
            .Expect("USER demo")
            .Close();
        server.Start();
        TypeLogin(QStringLiteral("localhost"), server.Port());
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(server.WaitFinished(100), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(Idle(), 8000);
        const QString log = QString::fromStdString(F.Form->LogText());
        QVERIFY2(!log.contains(QStringLiteral("fake")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("CAPA\r\n+OK\r\nSTLS\r\n.\r\n\r\nPOP3 - 20 bytes after the answer discarded\r\n")),
                 qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("STLS\r\n+OK go\r\n\r\nPOP3 - 21 bytes after the answer discarded\r\n")),
                 qPrintable(log));
    }

    // The status bar tells how the session under way and the last one are
    // protected.
    void statusBarTellsTheProtection() {
        const QString verified = QStringLiteral("TLSv1\\.[23], сертификат проверен");
        const QString pinned = QStringLiteral("TLSv1\\.[23], сертификат принят вами \\(закреплён\\)");
        const auto shows = [this](const QString& Pattern) {
            return QRegularExpression(QLatin1Char('^') + Pattern + QLatin1Char('$')).match(Status()).hasMatch();
        };
        {
            TrustedAuthority trust(Pki->CaFile());
            ScriptedServer server;
            StlsLogin(server, Pki->CertificateFile(), Pki->KeyFile());
            server.Start();
            TypeLogin(QStringLiteral("localhost"), server.Port());
            F.Form->Button1->click();
            QTRY_VERIFY2_WITH_TIMEOUT(shows(QStringLiteral("Сеанс: ") + verified), qPrintable(Status()), 8000);
            QTRY_VERIFY_WITH_TIMEOUT(Count("QUIT\r\n+OK bye") == 1 && Idle(), 8000);
            QVERIFY2(shows(QStringLiteral("Прошлый сеанс: ") + verified), qPrintable(Status()));
        }
        // The same certificate without its authority: accepted by the user.
        BoxAnswerer boxes(QMessageBox::Yes);
        ScriptedServer server;
        StlsLogin(server, Pki->CertificateFile(), Pki->KeyFile());
        server.Start();
        TypeLogin(QStringLiteral("localhost"), server.Port());
        F.Form->Button1->click();
        QTRY_VERIFY2_WITH_TIMEOUT(
            shows(QStringLiteral("Сеанс: ") + pinned + QStringLiteral("   \\|   Прошлый сеанс: ") + verified),
            qPrintable(Status()), 8000);
        QTRY_VERIFY_WITH_TIMEOUT(Count("QUIT\r\n+OK bye") == 2 && Idle(), 8000);
        QVERIFY2(shows(QStringLiteral("Прошлый сеанс: ") + pinned), qPrintable(Status()));
        QCOMPARE(boxes.Names(), QStringList{"TrustBox"});
    }
};

QTEST_MAIN(SecurityWindowTest)
#include "SecurityWindowTest.moc"
