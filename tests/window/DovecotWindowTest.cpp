// The window against a real Dovecot on 127.0.0.1: the listing of a mailbox
// with a KOI8-R subject, cell by cell, and DELE carried out at QUIT but not
// when the window is closed without one. Skipped where Dovecot cannot run
// (not installed, or not root).

#include "DovecotServer.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using namespace windowtest;

namespace {

const std::vector<std::string> kMessages = {
    "From: Ann <ann@example.org>\nSubject: \xF0\xD2\xC9\xD7\xC5\xD4\n\n\xF0\xD2\xC9\xD7\xC5\xD4, world\n",
    "From: Bob <bob@example.org>\n\nNo subject here\n",
    "Subject: Third\nTo: x@example.org\n\nline\n..dot line\n",
};

}  // namespace

class DovecotWindowTest : public QObject {
    Q_OBJECT

    FormFixture F;
    std::unique_ptr<DovecotServer> Server;

    bool Start(const std::vector<std::string>& Messages = kMessages) {
        std::string why;
        if (!DovecotServer::Available(&why)) return false;
        Server = std::make_unique<DovecotServer>(Messages);
        std::string error;
        if (!Server->Start(&error)) qFatal("%s", error.c_str());
        F.Connect(Server->Port(), QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()));
        return true;
    }

private slots:
    void init() { F.Create(); }
    void cleanup() {
        F.Destroy();
        Server.reset();
    }

    void listsEveryMessage() {
        if (!Start()) QSKIP("Dovecot is not available here");
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 15000);
        QCOMPARE(F.Form->StringGrid1->RowCount(), 4);
        QCOMPARE(F.Row(1), (QStringList{"1", QStringLiteral("Привет"), "Ann <ann@example.org>",
                                        QString::number(CrlfSize(kMessages[0]))}));
        QCOMPARE(F.Row(2), (QStringList{"2", "", "Bob <bob@example.org>", QString::number(CrlfSize(kMessages[1]))}));
        QCOMPARE(F.Row(3), (QStringList{"3", "Third", "", QString::number(CrlfSize(kMessages[2]))}));
        // Retr of the KOI8-R message: readable in the log pane.
        F.Form->Button3->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->Memo1->toPlainText().contains(QStringLiteral("Привет, world")), 10000);
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
    }

    // Dovecot lists PIPELINING: a mailbox of more messages than one window
    // holds is listed with requests in flight, every cell in its own row.
    void listsMoreThanAWindowAheadOfTheirReplies() {
        constexpr int count = PIPELINE_WINDOW + 476;
        std::vector<std::string> messages;
        for (int n = 1; n <= count; ++n) {
            const std::string number = std::to_string(n);
            messages.push_back("From: Sender " + number + " <s" + number + "@example.org>\nSubject: Message " + number +
                               "\n\n" + std::string(static_cast<std::size_t>(n % 97), 'x') + "\n");
        }
        if (!Start(messages)) QSKIP("Dovecot is not available here");
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 30000);
        QVERIFY(F.Form->KrPop3List1->Pipelining());
        QVERIFY(ListWorker->FPipelined);
        QCOMPARE(F.Form->StringGrid1->RowCount(), count + 1);
        for (int n = 1; n <= count; ++n) {
            QCOMPARE(F.Row(n), (QStringList{QString::number(n), QStringLiteral("Message %1").arg(n),
                                            QStringLiteral("Sender %1 <s%1@example.org>").arg(n),
                                            QString::number(CrlfSize(messages[static_cast<std::size_t>(n - 1)]))}));
        }
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
    }

    // DELE takes effect at QUIT: Disconnect removes the message, closing the
    // window (which sends no QUIT) leaves it.
    void deleteTakesEffectOnlyWithQuit_data() {
        QTest::addColumn<bool>("disconnect");
        QTest::newRow("Disconnect") << true;
        QTest::newRow("window closed") << false;
    }
    void deleteTakesEffectOnlyWithQuit() {
        QFETCH(bool, disconnect);
        if (!Start()) QSKIP("Dovecot is not available here");
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 15000);
        F.Form->StringGrid1->selectRow(1);
        AnswerNextBox(nullptr, QMessageBox::Yes);
        F.Form->Button4->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Cell(1, 2) == QStringLiteral(" *** Is remote ***"), 10000);
        if (disconnect) {
            F.Form->Button2->click();
            QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(Server->MailFiles().size(), std::size_t(2), 5000);
        } else {
            F.Form.reset();
            QTest::qWait(500);  // Dovecot notices the closed connection
            QCOMPARE(Server->MailFiles().size(), std::size_t(3));
        }
    }
};

QTEST_MAIN(DovecotWindowTest)
#include "DovecotWindowTest.moc"
