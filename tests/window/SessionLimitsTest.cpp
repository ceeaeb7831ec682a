// The window's session within bounds, offscreen, against scripted servers on
// 127.0.0.1: Disconnect ends the session whatever the server does (and a
// Connect pressed meanwhile waits for that end), a server that falls silent
// mid-reply ends it with a box, and a STAT count that no mailbox has is
// listed only as far as the bound.

#include <QElapsedTimer>
#include <QMessageBox>

#include "CodePage.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;
using namespace windowtest;

namespace {

// The login and STAT with one message whose TOP the server begins to answer.
ScriptedServer& OneMessageTopBegun(ScriptedServer& Server) {
    return LoginScript(Server).Send("+OK 1 300\r\n").Expect("TOP 1 1").Send("+OK\r\nSubject: s1\r\n");
}

const QString kReplyTimeout = QStringLiteral("Сервер перестал отвечать: время ожидания ответа истекло");

}  // namespace

class SessionLimitsTest : public QObject {
    Q_OBJECT

    FormFixture F;

    bool Idle() const { return F.Form->Button1->isEnabled() && !F.Form->Button2->isEnabled(); }

private slots:
    void init() { F.Create(); }
    void cleanup() { F.Destroy(); }

    // Disconnect while the server owes the rest of a TOP reply: QUIT goes
    // out at once; what the server does next ends the session without a box.
    void disconnectWhileAReplyIsOwed_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("logEnd");
        QTest::newRow("finishes the reply, answers QUIT") << "answers" << "QUIT\r\n+OK bye\r\n\r\n";
        QTest::newRow("hangs up") << "hangs up" << "QUIT\r\n\r\n\r\n";
        QTest::newRow("stays silent") << "silent" << "QUIT\r\n\r\n\r\n";
    }
    void disconnectWhileAReplyIsOwed() {
        QFETCH(QString, server);
        QFETCH(QString, logEnd);
        ScriptedServer script;
        OneMessageTopBegun(script).Expect("QUIT");
        if (server == "answers") script.Send("body\r\n.\r\n+OK bye\r\n").WaitForClientClose(3000);
        if (server == "hangs up") script.Pause(100).Close();
        script.Start();
        BoxAnswerer boxes(QMessageBox::Ok);
        F.Form->KrPop3List1->SetTimeoutQuit(600);
        F.Connect(script.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->KrPop3List1->Reply().find("s1") != std::string::npos, 5000);
        F.Form->Button2->click();
        QVERIFY(Idle());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(script, "QUIT"), 3000);
        QTRY_COMPARE_WITH_TIMEOUT(F.Form->KrPop3List1->Socket(), 0u, 3000);
        QVERIFY2(EndsWith(F.Log(), logEnd.toStdString()), F.Log().c_str());
        QTest::qWait(200);  // nothing more comes
        QVERIFY2(EndsWith(F.Log(), logEnd.toStdString()), F.Log().c_str());
        QCOMPARE(F.Row(1), (QStringList{"1", "", "", ""}));  // the owed reply was dropped
        QCOMPARE(boxes.Texts(), QStringList());
        QCOMPARE(F.Beeps, 0);
        QVERIFY(Idle());
        if (server == "answers") {
            QTRY_VERIFY_WITH_TIMEOUT(script.WaitFinished(1), 3000);
            QVERIFY2(script.Errors().empty(), qPrintable(Errors(script)));
        }
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
    }

    // Connect pressed while the last session is ending: its QUIT is answered
    // (so what it deleted stays deleted) before the next session begins.
    void connectWaitsForTheEndOfTheLastSession() {
        ScriptedServer first;
        OneMessageTopBegun(first).Expect("QUIT").Pause(500).Send("body\r\n.\r\n+OK bye\r\n").WaitForClientClose(3000);
        first.Start();
        ScriptedServer second;
        LoginScript(second).Send("+OK 0 0\r\n").Expect("QUIT").Send("+OK\r\n").WaitForClientClose(3000);
        second.Start();
        BoxAnswerer boxes(QMessageBox::Ok);
        F.Connect(first.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->KrPop3List1->Reply().find("s1") != std::string::npos, 5000);
        F.Form->Button2->click();
        F.Connect(second.Port());
        QTest::qWait(250);
        QVERIFY(!second.Accepted());
        QTRY_VERIFY_WITH_TIMEOUT(second.WaitFinished(1), 5000);
        QVERIFY2(first.WaitFinished(1), qPrintable(Errors(first)));
        QVERIFY2(first.Errors().empty(), qPrintable(Errors(first)));
        QVERIFY2(second.Errors().empty(), qPrintable(Errors(second)));
        const std::string log = F.Log();
        const std::size_t bye = log.find("QUIT\r\n+OK bye\r\n");
        QVERIFY2(bye != std::string::npos && log.find("Connect IP:", bye) != std::string::npos, log.c_str());
        QCOMPARE(boxes.Texts(), QStringList());
        QTRY_VERIFY(Idle());
    }

    // A Connect that waited for the last session to end fails on a port that
    // is no number exactly as a direct one does: a box, the buttons idle.
    void deferredConnectWithABadPort() {
        ScriptedServer first;
        OneMessageTopBegun(first).Expect("QUIT").Pause(500).Send("body\r\n.\r\n+OK bye\r\n").WaitForClientClose(3000);
        first.Start();
        BoxAnswerer boxes(QMessageBox::Ok);
        F.Connect(first.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->KrPop3List1->Reply().find("s1") != std::string::npos, 5000);
        F.Form->Button2->click();
        F.Form->Edit4->setText(QStringLiteral("abc"));
        F.Form->Button1->click();
        QVERIFY(!Idle());  // waiting for the last session's end
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{QStringLiteral("'abc' is not a valid integer value.")}, 5000);
        QVERIFY(Idle());
        QVERIFY(!F.Form->Button3->isEnabled() && !F.Form->Button4->isEnabled());
        QVERIFY2(first.WaitFinished(3000), qPrintable(Errors(first)));
        QVERIFY2(first.Errors().empty(), qPrintable(Errors(first)));
        QVERIFY(F.Log().find("QUIT\r\n+OK bye\r\n") != std::string::npos);
        QCOMPARE(F.Form->KrPop3List1->Socket(), 0u);
    }

    // Deletions take effect only with QUIT's positive answer. A session with
    // a confirmed deletion that ends without one tells the user (a box after
    // the user's own Disconnect) and the log that the server kept it.
    void deletionsKeptWithoutQuitsAnswer_data() {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("kept");
        QTest::newRow("answers QUIT") << "+OK" << false;
        QTest::newRow("refuses QUIT") << "-ERR" << true;
        QTest::newRow("silent after QUIT") << "silent" << true;
        QTest::newRow("hangs up after QUIT") << "hangs up" << true;
    }
    void deletionsKeptWithoutQuitsAnswer() {
        QFETCH(QString, server);
        QFETCH(bool, kept);
        ScriptedServer script;
        UidlRefused(LoginScript(script)
                        .Send("+OK 1 300\r\n")
                        .Expect("TOP 1 1")
                        .Send(TopReply("Subject: s1"))
                        .Expect("LIST 1")
                        .Send("+OK 1 300\r\n"))
            .Expect("DELE 1")
            .Send("+OK marked\r\n")
            .Expect("QUIT");
        if (server == "+OK") script.Send("+OK bye\r\n").WaitForClientClose(3000);
        if (server == "-ERR") script.Send("-ERR some deleted messages not removed\r\n").WaitForClientClose(3000);
        if (server == "silent") script.WaitForClientClose(3000);
        if (server == "hangs up") script.Close();
        script.Start();
        F.Form->KrPop3List1->SetTimeoutQuit(500);
        BoxAnswerer boxes(QMessageBox::Yes);
        F.Connect(script.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(1), 5000);
        F.Form->StringGrid1->selectRow(0);  // message 1 (the view has no header row)
        F.Form->Button4->click();
        QTRY_COMPARE_WITH_TIMEOUT(F.Cell(1, 1), QStringLiteral(" *** Is remote ***"), 5000);
        QCOMPARE(boxes.Boxes().size(), 1);  // the question before DELE
        F.Form->Button2->click();
        QTRY_COMPARE_WITH_TIMEOUT(F.Form->KrPop3List1->Socket(), 0u, 3000);
        QVERIFY2(script.WaitFinished(3000), qPrintable(Errors(script)));
        QVERIFY2(script.Errors().empty(), qPrintable(Errors(script)));
        const std::string line = "POP3 - QUIT not confirmed: the server kept the 1 message(s) deleted in this session\r\n";
        if (!kept) {
            QTest::qWait(200);
            QCOMPARE(boxes.Boxes().size(), 1);
            QVERIFY2(F.Log().find(line) == std::string::npos, F.Log().c_str());
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Boxes().size(), 2, 3000);
        const QString text = boxes.Texts().at(1);
        QVERIFY2(text.contains(QStringLiteral("остались на сервере")) && text.contains(QStringLiteral("(1)")),
                 qPrintable(text));
        QVERIFY2(F.Log().find(line) != std::string::npos, F.Log().c_str());
        QVERIFY(Idle());
    }

    // The server stops in the middle of a reply: the silence limit ends the
    // session with one box. Bytes that keep coming, however slowly, do not.
    void silenceMidReply_data() {
        QTest::addColumn<bool>("trickles");
        QTest::newRow("falls silent") << false;
        QTest::newRow("keeps sending slowly") << true;
    }
    void silenceMidReply() {
        QFETCH(bool, trickles);
        ScriptedServer script;
        OneMessageTopBegun(script);
        if (trickles) {
            // Longer in all than the limit, but never silent for as long.
            script.Pause(700).Send("From: f1\r\n").Pause(700).Send("\r\nbody\r\n").Pause(700).Send(".\r\n");
            UidlRefused(script.Expect("LIST 1").Send("+OK 1 300\r\n")).Expect("QUIT").Send("+OK\r\n");
        }
        script.Start();
        BoxAnswerer boxes(QMessageBox::Ok);
        F.Form->KrPop3List1->SetTimeoutReply(1500);
        F.Connect(script.Port());
        if (trickles) {
            QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(1), 8000);
            QCOMPARE(F.Row(1), (QStringList{"1", "s1", "f1", "300"}));
            QCOMPARE(boxes.Texts(), QStringList());
            F.Finish(script);
            return;
        }
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{kReplyTimeout}, 8000);
        QCOMPARE(F.Beeps, 1);
        QTRY_VERIFY(Idle());
        QCOMPARE(F.Form->KrPop3List1->Socket(), 0u);
        QVERIFY(StopListing);
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
    }

    // A reply that never ends (the TOP of the first message): the session
    // ends at its bound, as it would on a broken connection, and the log
    // names the reply and the bound.
    void endlessReplyEndsAtItsBound() {
        ScriptedServer script;
        OneMessageTopBegun(script).Repeat("Received: by relay.example.org\r\n", std::uint64_t{1} << 40);
        script.Start();
        BoxAnswerer boxes(QMessageBox::Ok);
        F.Connect(script.Port());
        const QString reason = QStringLiteral("Ответ сервера на TOP длиннее предела (%1 байт); соединение закрыто")
                                   .arg(MAX_TOP_REPLY);
        QTRY_COMPARE_WITH_TIMEOUT(boxes.Texts(), QStringList{QStringLiteral("Ошибка сокета ") + reason}, 20000);
        QCOMPARE(F.Beeps, 1);
        QTRY_VERIFY(Idle());
        QCOMPARE(F.Form->KrPop3List1->Socket(), 0u);
        QVERIFY(F.Form->KrPop3List1->Reply().empty());
        const QString log = platform::FromWin1251(F.Log());
        QCOMPARE(log.count(QStringLiteral("POP3 - ") + reason), 1);
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
        script.Stop();
    }

    // A STAT count beyond what the listing takes on: the grid gets the bound's
    // rows, the log says what the server reported, and the window works on.
    // A count of exactly the bound is listed whole, without a word.
    void countsNoMailboxHas_data() {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<bool>("notice");
        QTest::newRow("300 million") << qint64{300000000} << true;
        QTest::newRow("largest 32-bit count") << qint64{2147483647} << true;
        QTest::newRow("just above the bound") << qint64{MAX_LISTED_MESSAGES} + 1 << true;
        QTest::newRow("exactly the bound: no notice") << qint64{MAX_LISTED_MESSAGES} << false;
    }
    void countsNoMailboxHas() {
        QFETCH(qint64, count);
        QFETCH(bool, notice);
        ScriptedServer script;
        LoginScript(script)
            .Send("+OK " + std::to_string(count) + " 999999\r\n")
            .Expect("TOP 1 1")
            .Send(TopReply("Subject: s1"))
            .Expect("LIST 1")
            .Send("+OK 1 10\r\n")
            .Expect("TOP 2 1")
            .Expect("QUIT")
            .Send("+OK\r\n");
        script.Start();
        F.Connect(script.Port());
        QTRY_COMPARE_WITH_TIMEOUT(F.Cell(3, 1), QStringLiteral("10"), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(script, "TOP 2 1"), 5000);
        QCOMPARE(F.Form->StringGrid1->RowCount(), MAX_LISTED_MESSAGES + 1);
        QCOMPARE(F.Form->MessageCount(), MAX_LISTED_MESSAGES);
        const std::string note = "POP3 - The server reports " + std::to_string(count) + " messages; the first " +
                                 std::to_string(MAX_LISTED_MESSAGES) + " are listed\r\n";
        QVERIFY2((F.Log().find(note) != std::string::npos) == notice, F.Log().c_str());
        QVERIFY2((F.Log().find("The server reports") != std::string::npos) == notice, F.Log().c_str());
        F.Finish(script);
        QTRY_VERIFY(Idle());
    }

    void countsWithinTheBoundAreListedWhole() {
        ScriptedServer script;
        LoginScript(script).Send("+OK 3 999\r\n").Expect("TOP 1 1").Expect("QUIT").Send("+OK\r\n");
        script.Start();
        F.Connect(script.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(script, "TOP 1 1"), 5000);
        QCOMPARE(F.Form->StringGrid1->RowCount(), 4);
        QVERIFY2(F.Log().find("The server reports") == std::string::npos, F.Log().c_str());
        F.Finish(script);
    }
};

QTEST_MAIN(SessionLimitsTest)
#include "SessionLimitsTest.moc"
