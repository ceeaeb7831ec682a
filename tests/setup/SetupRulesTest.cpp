// The rules under the settings search and the refusal table: which addresses
// and host names are taken, how a provider file is read and its server
// chosen, and which reply gives which next step (Microsoft's only from a
// Microsoft host).

#include <QtTest>

#include "ClientConfig.h"
#include "MailAddress.h"
#include "RefusalAdvice.h"

class SetupRulesTest : public QObject {
    Q_OBJECT

private slots:
    void addresses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("domain");  // empty: refused
        QTest::addColumn<QString>("local");
        QTest::newRow("plain") << "ann@example.org" << "example.org" << "ann";
        QTest::newRow("blanks around, capitals") << "  Ann@Example.ORG " << "example.org" << "Ann";
        QTest::newRow("quoted @ in the local part") << "\"a@b\"@example.org" << "example.org" << "\"a@b\"";
        QTest::newRow("international domain") << "ann@пример.рф" << "xn--e1afmkfd.xn--p1ai" << "ann";
        QTest::newRow("no @") << "ann.example.org" << "" << "";
        QTest::newRow("empty local part") << "@example.org" << "" << "";
        QTest::newRow("no dot in the domain") << "ann@localhost" << "" << "";
        QTest::newRow("blank inside") << "an n@example.org" << "" << "";
        QTest::newRow("path in the domain") << "ann@example.org/x" << "" << "";
        QTest::newRow("port in the domain") << "ann@example.org:443" << "" << "";
        QTest::newRow("query in the domain") << "ann@example.org?x=1" << "" << "";
        QTest::newRow("empty label") << "ann@example..org" << "" << "";
        QTest::newRow("trailing dot") << "ann@example.org." << "" << "";
    }
    void addresses() {
        QFETCH(QString, text);
        QFETCH(QString, domain);
        QFETCH(QString, local);
        const std::optional<TMailAddress> address = ParseMailAddress(text);
        QCOMPARE(address.has_value(), !domain.isEmpty());
        if (!address) return;
        QCOMPARE(address->Domain, domain);
        QCOMPARE(address->LocalPart, local);
        QCOMPARE(address->Whole, local + QLatin1Char('@') + domain);
    }

    void hostNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("taken");  // empty: refused
        QTest::newRow("plain") << "pop.example.org" << "pop.example.org";
        QTest::newRow("trailing dot of DNS") << "Pop.Example.org." << "pop.example.org";
        QTest::newRow("blank") << "pop example.org" << "";
        QTest::newRow("slash") << "pop.example.org/evil" << "";
        QTest::newRow("at") << "user@pop.example.org" << "";
        QTest::newRow("leading hyphen") << "-pop.example.org" << "";
        QTest::newRow("root alone") << "." << "";
        QTest::newRow("too long a label") << QString(64, QLatin1Char('a')) + ".org" << "";
    }
    void hostNames() {
        QFETCH(QString, name);
        QFETCH(QString, taken);
        QCOMPARE(PlainHostName(name).value_or(QString()), taken);
    }

    void providerFile() {
        const QByteArray xml =
            "<clientConfig version=\"1.1\"><emailProvider id=\"x.test\"><domain>X.test</domain>"
            "<incomingServer type=\"pop3\"><hostname>a.x.test</hostname><port>110</port><socketType>plain</socketType>"
            "<username>%EMAILLOCALPART%</username></incomingServer>"
            "<incomingServer type=\"pop3\"><hostname>b.x.test</hostname><port>70000</port><socketType>SSL</socketType>"
            "</incomingServer>"
            "<incomingServer type=\"pop3\"><hostname>c.x.test</hostname><port>110</port>"
            "<socketType>STARTTLS</socketType><username>%EMAILLOCALPART%.%EMAILDOMAIN%</username></incomingServer>"
            "</emailProvider></clientConfig>";
        const std::optional<TClientConfig> config = ParseClientConfig(xml);
        QVERIFY(config);
        QCOMPARE(config->Domains, QStringList{QStringLiteral("x.test")});
        QCOMPARE(config->PopServers.size(), std::size_t{2});  // the port out of range is left out
        const TPopServer* chosen = PreferredPopServer(*config);
        QVERIFY(chosen);
        QCOMPARE(chosen->Host, QStringLiteral("c.x.test"));
        QCOMPARE(ExpandUserPattern(chosen->UserPattern, QStringLiteral("a@x.test"), QStringLiteral("a"),
                                   QStringLiteral("x.test")),
                 QStringLiteral("a.x.test"));
        // A placeholder inside a value stays as it is.
        QCOMPARE(ExpandUserPattern(QStringLiteral("%EMAILLOCALPART%@%EMAILDOMAIN%"), QStringLiteral("x"),
                                   QStringLiteral("%EMAILDOMAIN%"), QStringLiteral("d.test")),
                 QStringLiteral("%EMAILDOMAIN%@d.test"));
        QString problem;
        QVERIFY(!ParseClientConfig("<html>nope</html>", &problem));
        QVERIFY(!problem.isEmpty());
        QVERIFY(!ParseClientConfig("<clientConfig><emailProvider id=\"a\"><domain>a</dom", &problem));
    }

    void refusals_data() {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("advice");  // part of the sentence; empty: none
        const QString gmail = QStringLiteral("pop.gmail.com");
        QTest::newRow("Gmail app password") << "-ERR [AUTH] Application-specific password required: "
                                               "https://support.google.com/accounts/answer/185833"
                                            << gmail << "app password here";
        QTest::newRow("Gmail not accepted") << "-ERR [AUTH] Username and password not accepted." << gmail
                                            << "was not accepted";
        QTest::newRow("POP not enabled") << "-ERR [SYS/PERM] Your account is not enabled for POP access." << gmail
                                         << "POP is switched off";
        QTest::newRow("Microsoft, Microsoft host")
            << "-ERR Authentication failure: unknown user name or bad password." << "outlook.office365.com"
            << "OAuth 2.0";
        QTest::newRow("Microsoft's words, other host")
            << "-ERR Authentication failure: unknown user name or bad password." << "pop.example.org" << "";
        QTest::newRow("Microsoft-like host name") << "-ERR Authentication failure: unknown user name or bad password."
                                                  << "outlook.com.example.org" << "";
        QTest::newRow("[AUTH]") << "-ERR [AUTH] Authentication failed." << "pop.example.org"
                                << "did not accept the login";
        QTest::newRow("[auth] any case") << "-ERR [auth] no" << "pop.example.org" << "did not accept the login";
        QTest::newRow("[SYS/TEMP]") << "-ERR [SYS/TEMP] try later" << "pop.example.org" << "passing problem";
        QTest::newRow("[SYS/TEMP/DISK] longer code") << "-ERR [SYS/TEMP/DISK] full" << "pop.example.org"
                                                     << "passing problem";
        QTest::newRow("[SYS/PERM]") << "-ERR [SYS/PERM] account closed" << "pop.example.org" << "lasting reason";
        QTest::newRow("[IN-USE]") << "-ERR [IN-USE] mailbox locked" << "pop.example.org" << "Another program";
        QTest::newRow("[LOGIN-DELAY]") << "-ERR [LOGIN-DELAY] wait" << "pop.example.org" << "every so many minutes";
        QTest::newRow("code not first") << "-ERR see [IN-USE]" << "pop.example.org" << "";
        QTest::newRow("unknown code") << "-ERR [XYZ] odd" << "pop.example.org" << "";
        QTest::newRow("[SYSTEM] is not [SYS]") << "-ERR [SYS/TEMPO] x" << "pop.example.org" << "";
        QTest::newRow("plain refusal") << "-ERR who?" << "pop.example.org" << "";
    }
    void refusals() {
        QFETCH(QString, reply);
        QFETCH(QString, host);
        QFETCH(QString, advice);
        const QString sentence = RefusalAdvice(reply, host);
        if (advice.isEmpty()) {
            QCOMPARE(sentence, QString());
        } else {
            QVERIFY2(sentence.contains(advice), qPrintable(sentence));
        }
    }
};

QTEST_GUILESS_MAIN(SetupRulesTest)
#include "SetupRulesTest.moc"
