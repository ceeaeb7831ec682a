// The window signing a mailbox in with OAuth 2.0: a provider of the settings
// file serves the host, Connect offers the sign-in, the stand-in browser
// approves at the tests' own authorization server, and the mailbox lists
// over TLS from a Dovecot that validates the token; the token stays out of
// the log and the settings file. A provider without a client id explains
// what is missing instead.

#include <QStatusBar>
#include <QtTest>

#include "DovecotServer.h"
#include "StandInBrowser.h"
#include "TestAuthServer.h"
#include "TestJwt.h"
#include "TestPki.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using testsupport::TestPki;
using testsupport::TrustedAuthority;

namespace {

const std::string kIssuer = "https://issuer.test";
const std::string kKey = "0123456789abcdef0123456789abcdef";
const QString kUser = QStringLiteral("alice@example.test");

}  // namespace

class SignInWindowTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestPki> Pki;
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TMainForm> Form;
    std::unique_ptr<DovecotServer> Dovecot;
    std::unique_ptr<TestAuthServer> Auth;
    QStringList Minted;

    void WriteSettings(const QString& Text) {
        QFile file(Dir->filePath(QStringLiteral("birchlow.ini")));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(Text.toUtf8());
    }

    QString ProviderSection(const QString& Mechanism, bool WithClientId) const {
        return QStringLiteral("[oauth2-provider Test]\nauthorization_endpoint=%1/authorize\ntoken_endpoint=%1/token\n"
                              "%2scope=mail offline_access\nhosts=localhost\nmechanism=%3\n")
            .arg(Auth->Base(), WithClientId ? QStringLiteral("client_id=birchlow-test\n") : QString(), Mechanism);
    }

    void NewForm() {
        windowtest::FormFixture::ResetListingValues();
        Form = std::make_unique<TMainForm>(windowtest::TestSettings(*Dir));
        Form->show();
    }

    void TypeMailbox(const QString& Password = QString()) {
        Form->Edit1->setText(QStringLiteral("localhost"));
        Form->Edit2->setText(kUser);
        Form->MaskEdit1->setText(Password);
        Form->Edit4->setText(QString::number(Dovecot ? Dovecot->Port() : 995));  // STLS
    }

    bool Listed() const { return Form->LogText().find("STAT\r\n+OK 1 ") != std::string::npos; }

    // Dovecot with TLS and local token checks, holding one message of Subject.
    bool StartDovecot(const std::string& Subject, std::string* Error) {
        Dovecot = std::make_unique<DovecotServer>(
            std::vector<std::string>{"From: Bob <bob@example.org>\nSubject: " + Subject + "\n\nHi\n"}, kUser.toStdString());
        Dovecot->EnableTls(Pki->CertificateFile(), Pki->KeyFile());
        Dovecot->EnableOAuth2(kIssuer, kKey);
        return Dovecot->Start(Error);
    }

    // Connect: true once this session has had its STAT answered.
    bool ConnectLists() {
        const std::size_t before = Form->LogText().size();
        Form->Button1->click();
        return QTest::qWaitFor([&] { return Form->LogText().find("STAT\r\n+OK 1 ", before) != std::string::npos; },
                               10000);
    }

    // Disconnect: true once the window is idle again.
    bool Disconnected() {
        Form->Button2->click();
        return QTest::qWaitFor([&] { return Form->Button1->isEnabled(); }, 5000);
    }

private slots:
    void initTestCase() {
        Pki = std::make_unique<TestPki>();
        std::string error;
        QVERIFY2(Pki->Make(&error), error.c_str());
    }

    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(windowtest::WriteTestMachineId(*Dir));
        Auth = std::make_unique<TestAuthServer>();
        Minted.clear();
        Auth->MintAccess = [this] {
            const std::int64_t now = testsupport::UnixNow();
            const QString token = QString::fromStdString(
                testsupport::SignedJwt(kKey, {kIssuer, kUser.toStdString(), now - 10, now + 3600}));
            Minted.append(token);
            return token;
        };
        platform::SetBeepHook([] {});
    }

    void cleanup() {
        Form.reset();
        Dovecot.reset();
        Auth.reset();
        platform::SetBeepHook(nullptr);
        Dir.reset();
    }

    void newUserSignsInAndListsOverTls_data() {
        QTest::addColumn<QString>("mechanism");
        QTest::newRow("xoauth2") << QStringLiteral("XOAUTH2");
        QTest::newRow("oauthbearer") << QStringLiteral("OAUTHBEARER");
    }

    void newUserSignsInAndListsOverTls() {
        QFETCH(QString, mechanism);
        std::string why;
        if (!DovecotServer::Available(&why)) QSKIP(why.c_str());
        std::string error;
        QVERIFY2(StartDovecot("Signed in", &error), error.c_str());
        TrustedAuthority trust(Pki->CaFile());
        StandInBrowser browser;
        WriteSettings(ProviderSection(mechanism.toLower(), true));
        NewForm();
        TypeMailbox();

        SeenBox offer;
        AnswerNextBox(&offer, QMessageBox::Yes);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(offer.Seen, 5000);
        QVERIFY2(offer.Text.contains(QStringLiteral("Test")), qPrintable(offer.Text));
        QTRY_VERIFY_WITH_TIMEOUT(Listed(), 15000);
        QCOMPARE(browser.Visited.size(), 2);  // the page, then its redirect to the program
        QCOMPARE(Auth->Grants, QStringList{QStringLiteral("authorization_code")});
        QTRY_COMPARE_WITH_TIMEOUT(Form->StringGrid1->Cells(1, 1), QStringLiteral("Signed in"), 10000);

        const std::string log = Form->LogText();
        const std::string auth = "AUTH " + mechanism.toStdString() + "\r\n";
        QVERIFY2(log.find(auth + "+ \r\n") != std::string::npos, log.c_str());
        QVERIFY2(log.find(auth + "+OK") != std::string::npos, log.c_str());
        QVERIFY(log.find("USER\r\n+") == std::string::npos && log.find("PASS\r\n") == std::string::npos);
        QVERIFY(Form->KrPop3List1->TlsActive());
        QCOMPARE(Minted.size(), 1);
        const QByteArray token = Minted[0].toUtf8();
        QVERIFY2(log.find(token.toStdString()) == std::string::npos, "the token is in the log");
        QVERIFY(log.find(token.toBase64().toStdString().substr(0, 40)) == std::string::npos);
        QVERIFY(Dovecot->Log().find(token.toStdString()) == std::string::npos);

        // Disconnect and Connect again: the token in memory does, no page opens.
        QVERIFY(Disconnected());
        QVERIFY(ConnectLists());
        QCOMPARE(browser.Visited.size(), 2);
        QCOMPARE(Auth->Grants.size(), 1);
        QVERIFY(Disconnected());
        Form->close();

        // Kept protected, and a new window refreshes without asking.
        const QByteArray ini = windowtest::SettingsText(*Dir);
        QVERIFY(ini.contains("[oauth2-tokens]"));
        QVERIFY(!ini.contains(Auth->CurrentRefresh.toUtf8()));
        QVERIFY(!ini.contains(token));
        NewForm();
        TypeMailbox();
        QVERIFY(ConnectLists());
        QCOMPARE(Auth->Grants, (QStringList{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}));
        QCOMPARE(browser.Visited.size(), 2);
        QVERIFY(Disconnected());
    }

    // A provider whose access tokens live less than the window's refresh
    // margin (two minutes): the token of the sign-in is used at once for the
    // Connect it was fetched for, and is not renewed over and over.
    void shortLivedTokenListsAtOnce() {
        std::string why;
        if (!DovecotServer::Available(&why)) QSKIP(why.c_str());
        std::string error;
        QVERIFY2(StartDovecot("Short", &error), error.c_str());
        TrustedAuthority trust(Pki->CaFile());
        StandInBrowser browser;
        Auth->ExpiresIn = 30;
        WriteSettings(ProviderSection(QStringLiteral("xoauth2"), true));
        NewForm();
        TypeMailbox();

        SeenBox offer;
        AnswerNextBox(&offer, QMessageBox::Yes);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(offer.Seen, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(Listed(), 15000);
        QCOMPARE(Auth->Grants, QStringList{QStringLiteral("authorization_code")});
        QCOMPARE(browser.Visited.size(), 2);

        // The next Connect finds the token within the margin: one refresh, no page.
        QVERIFY(Disconnected());
        QVERIFY(ConnectLists());
        QCOMPARE(Auth->Grants, (QStringList{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}));
        QCOMPARE(browser.Visited.size(), 2);
        QVERIFY(Disconnected());
    }

    void declinedOfferConnectsNowhere() {
        StandInBrowser browser;
        WriteSettings(ProviderSection(QStringLiteral("xoauth2"), true));
        NewForm();
        TypeMailbox();
        SeenBox offer;
        AnswerNextBox(&offer, QMessageBox::No);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(offer.Seen, 5000);
        QVERIFY(Form->Button1->isEnabled());
        QCOMPARE(Form->KrPop3List1->Socket(), 0u);
        QVERIFY(browser.Visited.isEmpty());
        QVERIFY(Form->LogText().empty());
    }

    void missingClientIdIsExplainedAndPasswordsStillWork() {
        StandInBrowser browser;
        WriteSettings(ProviderSection(QStringLiteral("xoauth2"), false));
        NewForm();
        TypeMailbox();
        SeenBox box;
        DismissNextBox(&box);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 5000);
        QVERIFY2(box.Text.contains(QStringLiteral("client id")), qPrintable(box.Text));
        QVERIFY2(box.Text.contains(QStringLiteral("[oauth2-provider Test]")), qPrintable(box.Text));
        QVERIFY(browser.Visited.isEmpty());
        QCOMPARE(Form->KrPop3List1->Socket(), 0u);

        // With a password typed, the mailbox logs in with USER and PASS as ever.
        testsupport::ScriptedServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("USER alice@example.test")
            .Send("+OK\r\n").Expect("PASS app-password").Send("+OK\r\n").Expect("STAT").Send("+OK 0 0\r\n")
            .Expect("QUIT").Send("+OK\r\n");
        server.Start();
        TypeMailbox(QStringLiteral("app-password"));
        Form->Edit4->setText(QString::number(server.Port()));
        BoxAnswerer answers(QMessageBox::Yes);
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(server.WaitFinished(0), 10000);
        QVERIFY2(server.Errors().empty(), qPrintable(windowtest::Errors(server)));
    }
};

QTEST_MAIN(SignInWindowTest)
#include "SignInWindowTest.moc"
