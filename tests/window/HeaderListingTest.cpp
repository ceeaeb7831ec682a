// The message listing against a real Dovecot on 127.0.0.1: subjects and
// senders written as mail writes them today (encoded words in UTF-8 and
// KOI8-R, folded over several lines, raw UTF-8, raw KOI8-R) reach the grid
// readable, under either Win/Koi choice. Needs root for Dovecot; skips
// itself otherwise.

#include "DovecotServer.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using namespace windowtest;

namespace {

const std::string kKoiPrivet = "\xF0\xD2\xC9\xD7\xC5\xD4";  // Привет in KOI8-R

const std::vector<std::string> kMessages = {
    // 1: UTF-8, Base64, in the subject and the sender's name.
    "From: =?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <ivan@example.ru>\n"
    "Subject: =?UTF-8?B?0J/RgNC40LLQtdGCLCDQvNC40YA=?=\n\nHello\n",
    // 2: KOI8-R, quoted-printable.
    "From: Olga <olga@example.ru>\n"
    "Subject: =?koi8-r?Q?=EF=D4=DE=A3=D4_=DA=C1_=CD=C1=D2=D4?=\n\nReport\n",
    // 3: a subject and a sender folded over several lines.
    "From: \"=?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?=\"\n <ivan@example.ru>\n"
    "Subject: =?UTF-8?B?0JTQu9C40L3QvdCw0Y8g0YLQtdC80LAg0L/QuNGB0YzQvNCwLCA=?=\n"
    " =?UTF-8?B?0LrQvtGC0L7RgNCw0Y8g0L3QtSDQstC70LXQt9C70LAg?=\n"
    "\t=?UTF-8?B?0LIg0L7QtNC90YMg0YHRgtGA0L7QutGD?=\n"
    "To: demo@example.org\n\nBody\n",
    // 4: raw UTF-8 (RFC 6532).
    "From: Zo\xC3\xAB <zoe@example.org>\nSubject: Caf\xC3\xA9 \xE2\x98\x95\n\nHi\n",
    // 5: raw KOI8-R, the old way: read under the window's choice.
    "From: Anna <anna@example.ru>\nSubject: " + kKoiPrivet + "\n\nHi\n",
};

}  // namespace

class HeaderListingTest : public QObject {
    Q_OBJECT

    FormFixture F;
    std::unique_ptr<DovecotServer> Server;

private slots:
    void initTestCase() {
        std::string why;
        if (!DovecotServer::Available(&why)) QSKIP(why.c_str());
        Server = std::make_unique<DovecotServer>(kMessages);
        std::string error;
        QVERIFY2(Server->Start(&error), error.c_str());
    }
    void cleanupTestCase() { Server.reset(); }
    void init() { F.Create(); }
    void cleanup() {
        F.Destroy();
    }

    void listing_data() {
        QTest::addColumn<bool>("koi");
        QTest::addColumn<QString>("rawKoiSubject");
        QTest::newRow("Koi") << true << QStringLiteral("Привет");
        QTest::newRow("Win") << false << QStringLiteral("рТЙЧЕФ");
    }

    // Encoded words read alike under either choice; raw KOI8-R follows it.
    void listing() {
        QFETCH(bool, koi);
        QFETCH(QString, rawKoiSubject);
        (koi ? F.Form->RadioButton2 : F.Form->RadioButton1)->setChecked(true);
        F.Connect(Server->Port(), QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()));
        const int count = static_cast<int>(kMessages.size());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 15000);

        const QStringList subjects = {QStringLiteral("Привет, мир"), QStringLiteral("Отчёт за март"),
                                      QStringLiteral("Длинная тема письма, которая не влезла в одну строку"),
                                      QStringLiteral("Café ☕"), rawKoiSubject};
        const QStringList senders = {QStringLiteral("Иван Петров <ivan@example.ru>"),
                                     QStringLiteral("Olga <olga@example.ru>"),
                                     QStringLiteral("\"Иван Петров\" <ivan@example.ru>"),
                                     QStringLiteral("Zoë <zoe@example.org>"), QStringLiteral("Anna <anna@example.ru>")};
        for (int row = 1; row <= count; ++row) {
            QCOMPARE(F.Cell(0, row), QString::number(row));
            QCOMPARE(F.Cell(1, row), subjects[row - 1]);
            QCOMPARE(F.Cell(2, row), senders[row - 1]);
        }
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
    }
};

QTEST_MAIN(HeaderListingTest)
#include "HeaderListingTest.moc"
