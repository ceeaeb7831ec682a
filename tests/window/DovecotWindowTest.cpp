// The window against a real Dovecot on 127.0.0.1: the listing of a mailbox
// with a KOI8-R subject, cell by cell; DELE carried out at QUIT, after
// Disconnect, after closing the window, and after a large reply still
// arriving over a slow link; Connect while a check of the mailbox runs.
// Skipped where Dovecot cannot run (not installed, or not root).

#include <QSignalSpy>

#include "DovecotServer.h"
#include "SlowRelay.h"
#include "TrayWatch.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using testsupport::SlowRelay;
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

    bool Start(const std::vector<std::string>& Messages = kMessages, bool Connect = true) {
        std::string why;
        if (!DovecotServer::Available(&why)) return false;
        Server = std::make_unique<DovecotServer>(Messages);
        std::string error;
        if (!Server->Start(&error)) qFatal("%s", error.c_str());
        if (Connect) F.Connect(Server->Port(), QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()));
        return true;
    }

    // Sessions of the mailbox open at once, at most, by Dovecot's log (a
    // login opens one, the end of its mail process closes it); Open is left
    // with those still open.
    int MostAtOnce(int* Open) const {
        const QStringList lines = QString::fromStdString(Server->Log()).split(QLatin1Char('\n'));
        int open = 0, most = 0;
        for (const QString& line : lines) {
            if (line.contains(QStringLiteral("Login: user=<"))) most = std::max(most, ++open);
            if (line.contains(QStringLiteral("pop3(")) && line.contains(QStringLiteral("Disconnected"))) --open;
        }
        *Open = open;
        return most;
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

    // DELE takes effect at QUIT: Disconnect removes the message, and so
    // does closing the window, which ends the session the same way first.
    // A window destroyed without a close (the program killed) sends no QUIT,
    // and the server keeps the message.
    void deleteTakesEffectOnlyWithQuit_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Disconnect") << "disconnect";
        QTest::newRow("window closed") << "close";
        QTest::newRow("window destroyed") << "destroy";
    }
    void deleteTakesEffectOnlyWithQuit() {
        QFETCH(QString, end);
        if (!Start()) QSKIP("Dovecot is not available here");
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 15000);
        F.Form->StringGrid1->selectRow(1);
        AnswerNextBox(nullptr, QMessageBox::Yes);
        F.Form->Button4->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Cell(1, 2) == QStringLiteral(" *** Is remote ***"), 10000);
        if (end == "disconnect") {
            F.Form->Button2->click();
            QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
            QTRY_COMPARE_WITH_TIMEOUT(Server->MailFiles().size(), std::size_t(2), 5000);
        } else if (end == "close") {
            QVERIFY(!F.Form->close());  // not yet: the session ends first
            QVERIFY(F.Form->isVisible());
            QTRY_VERIFY_WITH_TIMEOUT(!F.Form->isVisible(), 10000);
            QVERIFY2(F.Log().find("QUIT\r\n+OK") != std::string::npos, F.Log().c_str());
            QTRY_COMPARE_WITH_TIMEOUT(Server->MailFiles().size(), std::size_t(2), 5000);
        } else {
            F.Form.reset();
            QTest::qWait(500);  // Dovecot notices the closed connection
            QCOMPARE(Server->MailFiles().size(), std::size_t(3));
        }
    }

    // Disconnect while a large RETR is still arriving on a slow link, with a
    // deletion confirmed earlier: QUIT's answer is awaited for as long as
    // the owed reply keeps coming (far longer than the quit limit, which
    // bounds only silence), and the message is gone once it has come.
    void disconnectDuringALargeRetrCommitsTheDeletion() {
        std::vector<std::string> messages = kMessages;
        std::string large = "From: Big <big@example.org>\nSubject: Large\n\n";
        while (large.size() < 300 * 1024) large += std::string(70, 'z') + "\n";
        messages.push_back(large);
        if (!Start(messages, false)) QSKIP("Dovecot is not available here");
        SlowRelay link(Server->Port());
        link.Start();
        F.Connect(link.Port(), QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()));
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(4), 15000);
        F.Form->StringGrid1->selectRow(0);  // message 1 (the view has no header row)
        AnswerNextBox(nullptr, QMessageBox::Yes);
        F.Form->Button4->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Cell(1, 1) == QStringLiteral(" *** Is remote ***"), 10000);

        BoxAnswerer boxes(QMessageBox::Ok);
        F.Form->KrPop3List1->SetTimeoutQuit(1000);
        link.SetRate(100 * 1024);  // the large message takes about 3 s
        F.Form->StringGrid1->selectRow(3);  // message 4
        F.Form->Button3->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->KrPop3List1->Reply().size() > 20 * 1024, 10000);
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->KrPop3List1->Socket() == 0, 20000);
        QVERIFY2(F.Log().find("QUIT\r\n+OK") != std::string::npos, F.Log().c_str());
        QCOMPARE(boxes.Texts(), QStringList());
        QTRY_COMPARE_WITH_TIMEOUT(Server->MailFiles().size(), std::size_t(3), 5000);
    }

    // Connect while a check of the same mailbox is under way: the check ends
    // with QUIT first, then the window logs in; the server never sees two
    // sessions of the mailbox at once.
    void connectDuringARunningCheck() {
        if (!Start(kMessages, false)) QSKIP("Dovecot is not available here");
        SlowRelay link(Server->Port());
        link.Start();
        link.SetRate(300);  // the check takes seconds
        F.Form->Edit1->setText(QStringLiteral("127.0.0.1"));
        F.Form->Edit2->setText(QString::fromStdString(Server->User()));
        F.Form->MaskEdit1->setText(QString::fromStdString(Server->Password()));
        F.Form->Edit4->setText(QString::number(link.Port()));
        QSignalSpy finished(F.Form->Watch, &TTrayWatch::CheckFinished);
        QVERIFY(F.Form->Watch->CheckNow());
        QTRY_VERIFY_WITH_TIMEOUT(Server->Log().find("Login: user=<") != std::string::npos, 10000);
        QVERIFY(F.Form->Watch->Checking());

        F.Form->Button1->click();
        QVERIFY(!F.Form->Button1->isEnabled());
        link.SetRate(0);
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        QCOMPARE(finished.first().first().value<TCheckResult>().Outcome, TCheckResult::TOutcome::Stopped);
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 20000);
        QVERIFY2(F.Log().find("PASS\r\n+OK") != std::string::npos, F.Log().c_str());
        QCOMPARE(link.Connections(), 2);
        int open = 0;
        QCOMPARE(MostAtOnce(&open), 1);
        QCOMPARE(open, 1);  // the window's
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
    }
};

QTEST_MAIN(DovecotWindowTest)
#include "DovecotWindowTest.moc"
