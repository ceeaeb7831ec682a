// The listing in the window where the server lists PIPELINING, offscreen,
// against a scripted server on 127.0.0.1 that reads every request of a window
// before it answers any (a client that waited for each reply would hang): the
// same cells and the same commands as one exchange at a time, refusals in the
// middle of a window, replies cut anywhere, a slow server, Disconnect in the
// middle of a window, and Retr and Dele queued behind the listing.

#include <QAbstractItemModel>

#include "WindowFixture.h"

using testsupport::ScriptedServer;
using namespace windowtest;

namespace {

const std::string kCapaPipelining = "+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.\r\n";
const std::string kCapaPlain = "+OK\r\nTOP\r\nUSER\r\n.\r\n";

// Message n has subject "s<n>", sender "f<n>" and size 100 * n.
std::string TopOf(int N) {
    return TopReply("From: f" + std::to_string(N) + "\r\nSubject: s" + std::to_string(N));
}
std::string ListOf(int N) { return "+OK " + std::to_string(N) + " " + std::to_string(100 * N) + "\r\n"; }

QStringList Listed(int N) {
    return {QString::number(N), QStringLiteral("s%1").arg(N), QStringLiteral("f%1").arg(N), QString::number(100 * N)};
}

// The server reads the requests for messages First to Last, in order.
ScriptedServer& ExpectRequests(ScriptedServer& Server, int First, int Last) {
    for (int n = First; n <= Last; ++n) {
        Server.Expect("TOP " + std::to_string(n) + " 1").Expect("LIST " + std::to_string(n));
    }
    return Server;
}

std::string Replies(int First, int Last) {
    std::string replies;
    for (int n = First; n <= Last; ++n) replies += TopOf(n) + ListOf(n);
    return replies;
}

// The login with PIPELINING offered and STAT with Count messages.
ScriptedServer& PipelinedLogin(ScriptedServer& Server, int Count) {
    return LoginScript(Server, kCapaPipelining).Send("+OK " + std::to_string(Count) + " 999\r\n");
}

// QUIT, behind the UIDL that follows a listing that reached its last row.
ScriptedServer& QuitScript(ScriptedServer& Server, bool Listed = true) {
    if (Listed) UidlRefused(Server);
    return Server.Expect("QUIT").Send("+OK bye\r\n").WaitForClientClose(3000);
}

}  // namespace

class PipelinedListingTest : public QObject {
    Q_OBJECT

    FormFixture F;

    void VerifyListed(int First, int Last) {
        for (int n = First; n <= Last; ++n) QCOMPARE(F.Row(n), Listed(n));
    }

private slots:
    void init() { F.Create(); }
    void cleanup() {
        F.Destroy();
    }

    // With PIPELINING every request of the mailbox goes out before the first
    // reply is read; without it (not listed, or switched off here) one
    // exchange at a time. The cells and the commands are the same.
    void sameCellsAndCommandsEitherWay_data() {
        QTest::addColumn<bool>("offered");
        QTest::addColumn<bool>("used");
        QTest::newRow("pipelined") << true << true;
        QTest::newRow("not listed") << false << true;
        QTest::newRow("switched off") << true << false;
    }
    void sameCellsAndCommandsEitherWay() {
        QFETCH(bool, offered);
        QFETCH(bool, used);
        const bool pipelined = offered && used;
        constexpr int count = 5;
        ScriptedServer server;
        LoginScript(server, offered ? kCapaPipelining : kCapaPlain).Send("+OK 5 1500\r\n");
        if (pipelined) {
            ExpectRequests(server, 1, count).Send(Replies(1, count));
        } else {
            for (int n = 1; n <= count; ++n) {
                server.Expect("TOP " + std::to_string(n) + " 1").Send(TopOf(n));
                server.Expect("LIST " + std::to_string(n)).Send(ListOf(n));
            }
        }
        QuitScript(server);
        server.Start();
        F.Form->KrPop3List1->SetUsePipelining(used);
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 5000);
        QCOMPARE(ListWorker->FPipelined, pipelined);
        VerifyListed(1, count);
        F.Finish(server);
        std::vector<std::string> expected = {"CAPA", "USER demo", "PASS secret", "STAT"};
        for (int n = 1; n <= count; ++n) {
            expected.push_back("TOP " + std::to_string(n) + " 1");
            expected.push_back("LIST " + std::to_string(n));
        }
        expected.push_back("UIDL");
        expected.push_back("QUIT");
        QCOMPARE(server.Received(), expected);
    }

    // Inside a window a refused TOP leaves its row with the number and the
    // size, a refused LIST gives "0", and the listing goes on past both.
    void refusalsInTheMiddleOfAWindow() {
        ScriptedServer server;
        PipelinedLogin(server, 5);
        ExpectRequests(server, 1, 5)
            .Send(TopOf(1) + ListOf(1) + "-ERR no such message\r\n" + ListOf(2) + TopOf(3) + ListOf(3) + TopOf(4) +
                  "-ERR no such message\r\n" + TopOf(5) + ListOf(5));
        QuitScript(server);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(5), 5000);
        VerifyListed(1, 1);
        QCOMPARE(F.Row(2), (QStringList{"2", "", "", "200"}));
        VerifyListed(3, 3);
        QCOMPARE(F.Row(4), (QStringList{"4", "s4", "f4", "0"}));
        VerifyListed(5, 5);
        F.Finish(server);
    }

    // The replies of a window arrive cut into pieces of every size, each
    // piece a segment of its own: every reply fills its own row.
    void repliesCutAnywhere_data() {
        QTest::addColumn<int>("piece");
        QTest::newRow("byte by byte") << 1;
        QTest::newRow("3 bytes") << 3;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("29 bytes") << 29;
    }
    void repliesCutAnywhere() {
        QFETCH(int, piece);
        constexpr int count = 4;
        ScriptedServer server;
        PipelinedLogin(server, count);
        ExpectRequests(server, 1, count);
        const std::string replies = Replies(1, count);
        for (std::size_t at = 0; at < replies.size(); at += static_cast<std::size_t>(piece)) {
            server.Send(replies.substr(at, static_cast<std::size_t>(piece))).Pause(1);
        }
        QuitScript(server);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 10000);
        VerifyListed(1, count);
        F.Finish(server);
    }

    // A server that takes the whole window and then answers slowly: each row
    // fills as its replies come, in order.
    void slowServer() {
        constexpr int count = 4;
        ScriptedServer server;
        PipelinedLogin(server, count);
        ExpectRequests(server, 1, count);
        for (int n = 1; n <= count; ++n) server.Pause(80).Send(TopOf(n)).Pause(80).Send(ListOf(n));
        QuitScript(server);
        server.Start();
        F.Connect(server.Port());
        QList<QPair<int, int>> writes;  // (row, column) of every subject and size written, in order
        // Text written; the marks of new rows (font and tooltip) are no cell text.
        connect(F.Form->StringGrid1->model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& Index, const QModelIndex&, const QList<int>& Roles) {
                    const bool text = Roles.isEmpty() || Roles.contains(Qt::DisplayRole);
                    if (text && (Index.column() == 1 || Index.column() == 3)) writes.append({Index.row() + 1, Index.column()});
                });
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "LIST 4"), 5000);
        QVERIFY(!ListWorker->Finished());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 10000);
        VerifyListed(1, count);
        QList<QPair<int, int>> expected;
        for (int n = 1; n <= count; ++n) expected << qMakePair(n, 1) << qMakePair(n, 3);
        QCOMPARE(writes, expected);
        F.Finish(server);
    }

    // The window is counted from the last row listed, not from the last
    // number asked: once the first quarter of a full window has been
    // answered, the next batch fills the window up again and no further.
    void atMostAWindowOfMessagesInFlight() {
        constexpr int window = PIPELINE_WINDOW;
        constexpr int answered = PIPELINE_BATCH;    // replies read before the next batch
        constexpr int refill = answered + window;   // the last number that batch may ask for
        constexpr int count = refill + 20;
        ScriptedServer server;
        PipelinedLogin(server, count);
        ExpectRequests(server, 1, window).Send(Replies(1, answered));
        ExpectRequests(server, window + 1, refill).Pause(300).Send(Replies(answered + 1, refill));
        ExpectRequests(server, refill + 1, count).Send(Replies(refill + 1, count));
        QuitScript(server);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "LIST " + std::to_string(refill)), 10000);
        // The server holds its replies now: what is in flight is what was asked.
        QVERIFY(F.Form->KrPop3List1->Outstanding() <= std::size_t{2} * window);
        QCOMPARE(F.Cell(0, refill + 1), QString());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 10000);
        VerifyListed(1, count);
        F.Finish(server);
    }

    // Disconnect while a whole window of messages is in flight: QUIT goes out
    // at once behind the requests, the replies still owed are read and
    // dropped (their rows stay as they were), and no request for the messages
    // beyond the window ever goes out.
    void disconnectInTheMiddleOfAWindow() {
        constexpr int window = PIPELINE_WINDOW;
        constexpr int count = window + 44;
        ScriptedServer server;
        PipelinedLogin(server, count);
        ExpectRequests(server, 1, window).Send(Replies(1, 10)).Pause(400).Send(Replies(11, window));
        QuitScript(server, false);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(!F.Cell(3, 10).isEmpty(), 5000);
        int listed = 10;
        while (!F.Cell(3, listed + 1).isEmpty()) ++listed;
        F.Form->Button2->click();
        QVERIFY(F.Form->KrPop3List1->Quitting());
        QVERIFY(F.Form->KrPop3List1->Outstanding() > 1);
        QTRY_VERIFY_WITH_TIMEOUT(server.WaitFinished(1), 5000);
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
        VerifyListed(1, listed);
        for (int n = listed + 1; n <= window; ++n) QCOMPARE(F.Row(n), (QStringList{QString::number(n), "", "", ""}));
        for (int n = window + 1; n <= count; ++n) QCOMPARE(F.Row(n), (QStringList{"", "", "", ""}));
        QVERIFY2(EndsWith(F.Log(), "QUIT\r\n+OK bye\r\n\r\n"), F.Log().c_str());
    }

    // Retr and Dele pressed while the listing's replies are awaited go out
    // behind its requests and take only their own replies.
    void retrAndDeleQueueBehindTheListing() {
        const std::string retr = "+OK\r\nSubject: s3\r\n\r\nthe text\r\n.\r\n";
        constexpr int count = 3;
        ScriptedServer server;
        PipelinedLogin(server, count);
        ExpectRequests(server, 1, count)
            .Expect("RETR 3")
            .Expect("DELE 3")
            .Send(Replies(1, count) + retr + "+OK message 3 deleted\r\n");
        QuitScript(server);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "LIST 3"), 5000);
        F.Form->StringGrid1->selectRow(2);
        F.Form->Button3->click();
        SeenBox box;
        AnswerNextBox(&box, QMessageBox::Yes);
        F.Form->Button4->click();
        QVERIFY(box.Seen);
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("DELE\r\n") != std::string::npos, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 5000);
        VerifyListed(1, 2);
        QCOMPARE(F.Row(3), (QStringList{"3", QStringLiteral(" *** Is remote ***"), "", ""}));
        const std::string log = F.Log();
        const std::size_t retrEntry = log.find("RETR\r\n" + retr + "\r\n");
        QVERIFY2(retrEntry != std::string::npos, log.c_str());
        QVERIFY2(log.find("DELE\r\n+OK message 3 deleted\r\n", retrEntry) != std::string::npos, log.c_str());
        F.Finish(server);
    }
};

QTEST_MAIN(PipelinedListingTest)
#include "PipelinedListingTest.moc"
