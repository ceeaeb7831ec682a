// The message listing, Retr and Dele in the window, offscreen, against a
// scripted server on 127.0.0.1: the order of the exchanges, every cell, the
// log entries byte for byte, refusals, Disconnect and closing mid-listing,
// and buttons pressed while the listing runs.

#include <QAbstractItemModel>
#include <QPlainTextEdit>

#include "CodePage.h"
#include "KoiTable.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;
using namespace windowtest;

namespace {

// "Привет" in KOI8-R, and as the grid shows it.
const std::string kKoiHello = "\xF0\xD2\xC9\xD7\xC5\xD4";
const QString kHello = QStringLiteral("Привет");

// The login, STAT with Count messages, and a listing of them: message n has
// subject "s<n>", sender "f<n>" and size 100 * n.
ScriptedServer& Listing(ScriptedServer& Server, int Count) {
    // The total of 999 need not agree with the sizes: three messages add up to 600. The cells are
    // compared with the LIST replies.
    LoginScript(Server).Send("+OK " + std::to_string(Count) + " 999\r\n");
    for (int n = 1; n <= Count; ++n) {
        const std::string number = std::to_string(n);
        // The script takes its requests in this order, so a TOP for the next message sent before
        // LIST for this one is an error on the server's side.
        Server.Expect("TOP " + number + " 1")
            .Send(TopReply("From: f" + number + "\r\nSubject: s" + number))
            .Expect("LIST " + number)
            .Send("+OK " + number + " " + std::to_string(100 * n) + "\r\n");
    }
    // The same server comes back, so a test can chain its own RETR, DELE or QUIT after the
    // listing.
    return UidlRefused(Server);
}

// The row that Listing() should produce for message N, in the grid's column order: Listed(2) is
// "2", "s2", "f2", "200". The two helpers must be changed together.
QStringList Listed(int N) {
    return {QString::number(N), QStringLiteral("s%1").arg(N), QStringLiteral("f%1").arg(N), QString::number(100 * N)};
}

}  // namespace

// Each test writes the server's whole script, starts it, connects the window and waits with the
// QTRY macros, which keep the event loop running. ListWorker and StopListing are globals outside
// the fixture, so tests look at them directly.
class ListingTest : public QObject {
    Q_OBJECT

    FormFixture F;

private slots:
    // A new window for every test and data row, so neither a Koi or Win choice nor old grid rows
    // carry over.
    void init() { F.Create(); }
    void cleanup() { F.Destroy(); }

    void threeMessagesFillRowByRowInTurn() {
        ScriptedServer server;
        LoginScript(server)
            .Send("+OK 3 600\r\n")
            .Expect("TOP 1 1")
            .Send(TopReply("From: Ann <ann@example.org>\r\nSubject: " + kKoiHello))
            .Expect("LIST 1")
            .Send("+OK 1 120\r\n")
            .Expect("TOP 2 1")
            .Send(TopReply("From: Bob"))  // no Subject
            .Expect("LIST 2")
            .Send("+OK 2 200\r\n")
            .Expect("TOP 3 1")
            .Send(TopReply("Subject: plain"))  // no From
            .Expect("LIST 3")
            .Send("+OK 3 280\r\n");
        UidlRefused(server)
            .Expect("QUIT")
            .Send("+OK bye\r\n")
            .WaitForClientClose(3000);
        server.Start();
        F.Connect(server.Port());
        // Recording is set up before the wait below lets the listing's start timer run, so the
        // first cell is caught too.
        QList<QPair<int, int>> writes;  // (row, column) of every cell the listing writes, in order
        // Text written; the marks of new rows (font and tooltip) are no cell text.
        connect(F.Form->StringGrid1->model(), &QAbstractItemModel::dataChanged, this,
                [&](const QModelIndex& Index, const QModelIndex&, const QList<int>& Roles) {
                    // An empty role list means that any role may have changed, so it counts as
                    // text. The model counts rows from 0 without the heading, hence the 1 added to
                    // match the grid's numbering.
                    if (Roles.isEmpty() || Roles.contains(Qt::DisplayRole)) writes.append({Index.row() + 1, Index.column()});
                });
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 5000);
        // Three messages and the heading row.
        QCOMPARE(F.Form->StringGrid1->RowCount(), 4);
        QCOMPARE(F.Row(1), (QStringList{"1", kHello, "Ann <ann@example.org>", "120"}));
        // A header missing from the reply leaves its cell empty; the sender does not move into the
        // subject's column.
        QCOMPARE(F.Row(2), (QStringList{"2", "", "Bob", "200"}));
        QCOMPARE(F.Row(3), (QStringList{"3", "plain", "", "280"}));
        // No request for message n + 1 before message n's size is in the grid.
        QList<QPair<int, int>> expected;
        // Twelve writes in all: (1,0) to (1,3), then rows 2 and 3 likewise. Blank cells are
        // written as well, so a skipped, repeated or early write breaks the comparison.
        for (int row = 1; row <= 3; ++row) {
            for (int column = 0; column < 4; ++column) expected.append({row, column});
        }
        QCOMPARE(writes, expected);
        // A listing that ran to its end must not leave the stop flag set.
        QVERIFY(!StopListing);
        F.Finish(server);
        QCOMPARE(F.Beeps, 0);
    }

    void winShowsTheBytesAsTheyCame() {
        F.Form->RadioButton1->setChecked(true);
        ScriptedServer server;
        LoginScript(server)
            .Send("+OK 1 9\r\n")
            .Expect("TOP 1 1")
            .Send(TopReply("Subject: " + kKoiHello))
            .Expect("LIST 1")
            .Send("+OK 1 9\r\n");
        UidlRefused(server)
            .Expect("QUIT")
            .Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(1), 5000);
        // Under Win the KOI8-R bytes are not converted but read as Windows-1251, which gives six
        // other Cyrillic letters, "рТЙЧЕФ".
        QCOMPARE(F.Cell(1, 1), platform::FromWin1251(kKoiHello));
        F.Finish(server);
    }

    void refusedListShowsZeroAndTheListingGoesOn() {
        ScriptedServer server;
        LoginScript(server)
            .Send("+OK 2 300\r\n")
            .Expect("TOP 1 1")
            .Send(TopReply("Subject: s1\r\nFrom: f1"))
            .Expect("LIST 1")
            .Send("-ERR no such message\r\n")
            .Expect("TOP 2 1")
            .Send(TopReply("Subject: s2\r\nFrom: f2"))
            .Expect("LIST 2")
            .Send("+OK 2 200\r\n");
        UidlRefused(server)
            .Expect("QUIT")
            .Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(2), 5000);
        // The refused size becomes 0 rather than blank, and message 2 is still asked for. A
        // refused TOP, tested next, stops the listing instead.
        QCOMPARE(F.Row(1), (QStringList{"1", "s1", "f1", "0"}));
        QCOMPARE(F.Row(2), Listed(2));
        F.Finish(server);
    }

    // A refused TOP halts the listing at row 1; Retr still gets its turn, and
    // Disconnect ends the worker.
    void refusedTopHaltsTheListing() {
        // RETR follows the refused TOP directly in the script, so a LIST 1 or TOP 2 sent after the
        // refusal would show up as a server error.
        ScriptedServer server;
        LoginScript(server)
            .Send("+OK 2 300\r\n")
            .Expect("TOP 1 1")
            .Send("-ERR no\r\n")
            .Expect("RETR 1")
            .Send("-ERR no\r\n")
            .Expect("QUIT")
            .Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "TOP 1 1"), 5000);
        F.Form->Button3->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("RETR\r\n-ERR no\r\n") != std::string::npos, 5000);
        // The number is written before the TOP reply arrives, so it stands alone. Row 2 exists
        // already, since the rows are made from the STAT count.
        QCOMPARE(F.Row(1), (QStringList{"1", "", "", ""}));
        QCOMPARE(F.Row(2), (QStringList{"", "", "", ""}));
        // Halted is not finished: the worker stays alive until the session ends.
        QVERIFY(!ListWorker->Finished());
        F.Finish(server);
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
    }

    // Disconnect while a reply is awaited: QUIT goes out at once; that reply,
    // when it comes, is read and dropped (it fills no cell); nothing goes out
    // after QUIT.
    void disconnectMidListing_data() {
        QTest::addColumn<QString>("awaited");
        QTest::newRow("during TOP") << "TOP 1 1";
        QTest::newRow("during LIST") << "LIST 1";
    }
    void disconnectMidListing() {
        QFETCH(QString, awaited);
        const bool duringTop = awaited.startsWith(QStringLiteral("TOP"));
        ScriptedServer server;
        LoginScript(server).Send("+OK 2 300\r\n").Expect("TOP 1 1");
        // The pause sits before the reply that is awaited, which leaves 300 ms to press Disconnect
        // in between. In the other case the pause is in the LIST exchange.
        if (duringTop) server.Pause(300);
        server.Send(TopReply("Subject: s1\r\nFrom: f1"));
        if (!duringTop) server.Expect("LIST 1").Pause(300).Send("+OK 1 100\r\n");
        // The script gets to QUIT only after sending the delayed reply, even though the window
        // sends it earlier. A further LIST or TOP would be read in its place and fail.
        server.Expect("QUIT").Send("+OK bye\r\n").WaitForClientClose(3000);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, awaited.toStdString()), 5000);
        F.Form->Button2->click();
        // Waits 1 ms at a time and lets the event loop run in between; one long blocking wait
        // would hold up the window, which lives in this same thread.
        QTRY_VERIFY_WITH_TIMEOUT(server.WaitFinished(1), 5000);
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
        // During TOP only the number was in. During LIST the subject and sender were in too, and
        // the size of 100 that comes late must not be filled in.
        QCOMPARE(F.Row(1), (duringTop ? QStringList{"1", "", "", ""} : QStringList{"1", "s1", "f1", ""}));
        QCOMPARE(F.Row(2), (QStringList{"", "", "", ""}));
        QVERIFY2(EndsWith(F.Log(), "QUIT\r\n+OK bye\r\n\r\n"), F.Log().c_str());
        QCOMPARE(F.Beeps, 0);
    }

    void disconnectBeforeTheListingStartsSendsNoTop() {
        ScriptedServer server;
        LoginScript(server).Send("+OK 2 300\r\n").Expect("QUIT").Send("+OK bye\r\n").WaitForClientClose(3000);
        server.Start();
        F.Connect(server.Port());
        // An active Timer1 means the listing is due but has not begun, and that is the moment to
        // disconnect.
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->Timer1->isActive(), 5000);
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(server.WaitFinished(1), 5000);
        QTest::qWait(400);  // past the listing's 300 ms start
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        QCOMPARE(F.Beeps, 0);
    }

    // The server hangs up mid-listing: one failure box, and nothing is sent
    // while it is open (the listing's next request would fail and report again).
    void serverClosingMidListingGivesOneBox() {
        ScriptedServer server;
        LoginScript(server).Send("+OK 2 300\r\n").Expect("TOP 1 1").Send(TopReply("Subject: s1")).Close();
        server.Start();
        // All boxes are collected by a repeating timer, because a helper that answers just the
        // next one could not show that a second had appeared.
        QStringList boxes;
        QTimer dismiss;
        connect(&dismiss, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr) return;
            boxes << box->text();
            QTest::qWait(50);  // the box stays up a moment, as it would for a reader
            box->button(QMessageBox::Ok)->click();
        });
        dismiss.start(5);
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(!boxes.isEmpty() && F.Form->Button1->isEnabled(), 5000);
        // Leaves time for a second box to turn up before the boxes are counted.
        QTest::qWait(200);
        QCOMPARE(boxes, QStringList{QStringLiteral("Ошибка сокета Сервер закрыл соединение")});
        QCOMPARE(F.Beeps, 1);
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker->Finished(), 2000);
        // The TOP reply came in before the close, so its subject stays; the size was never
        // answered.
        QCOMPARE(F.Row(1), (QStringList{"1", "s1", "", ""}));
    }

    void secondConnectionListsWithANewWorker() {
        ScriptedServer first;
        Listing(first, 3).Expect("QUIT").Send("+OK\r\n");
        first.Start();
        F.Connect(first.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 5000);
        QCOMPARE(ListWorker->FCount, 3);
        F.Finish(first);

        ScriptedServer second;
        Listing(second, 2).Expect("QUIT").Send("+OK\r\n");
        second.Start();
        F.Connect(second.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(2), 5000);
        // The count belongs to the worker, so 2 here after 3 above shows that the first listing's
        // worker was not used again.
        QCOMPARE(ListWorker->FCount, 2);  // a worker of its own for this listing
        QVERIFY(ListWorker->Finished());
        // The grid shrinks from four rows to three, so nothing of the first mailbox remains below
        // the second.
        QCOMPARE(F.Form->StringGrid1->RowCount(), 3);
        QCOMPARE(F.Row(1), Listed(1));
        QCOMPARE(F.Row(2), Listed(2));
        QVERIFY(!StopListing);
        F.Finish(second);
    }

    // Closing the window while the worker waits for a reply ends it at once.
    void closingMidListing() {
        ScriptedServer server;
        // The server stays silent for 3 seconds, longer than the 2 seconds allowed below, so a
        // close that waited for the reply would be caught.
        LoginScript(server).Send("+OK 2 300\r\n").Expect("TOP 1 1").Pause(3000);
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "TOP 1 1"), 5000);
        QVERIFY(ListWorker && !ListWorker->Finished());
        QElapsedTimer clock;
        clock.start();
        F.Form.reset();
        // Destroying the form must end the worker and clear the global pointer to it as well.
        QVERIFY(!ListWorker);
        QVERIFY2(clock.elapsed() < 2000, "the close waited for the server");
        server.Stop();
    }

    // Retr pressed while TOP 1 is awaited and Dele while LIST 1 is: each goes
    // out after the reply under way, and the listing resumes after theirs.
    void retrAndDeleWaitTheirTurnDuringTheListing() {
        const std::string retr = "+OK\r\nSubject: s1\r\n\r\nthe text\r\n.\r\n";
        ScriptedServer server;
        // RETR stands between TOP 1 and LIST 1, and DELE between LIST 1 and TOP 2: one exchange at
        // a time, with a pressed button served before the listing's next request.
        LoginScript(server)
            .Send("+OK 2 300\r\n")
            .Expect("TOP 1 1")
            .Pause(300)
            .Send(TopReply("From: f1\r\nSubject: s1"))
            .Expect("RETR 1")
            .Send(retr)
            .Expect("LIST 1")
            .Pause(300)
            .Send("+OK 1 100\r\n")
            .Expect("DELE 1")
            .Send("+OK marked\r\n")
            .Expect("TOP 2 1")
            .Send(TopReply("From: f2\r\nSubject: s2"))
            .Expect("LIST 2")
            .Send("+OK 2 200\r\n");
        UidlRefused(server)
            .Expect("QUIT")
            .Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "TOP 1 1"), 5000);
        F.Form->Button3->click();
        // LIST 1 reaches the server only after the RETR exchange is over, so this wait also
        // separates the two button presses.
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "LIST 1"), 5000);
        AnswerNextBox(nullptr, QMessageBox::Yes);
        F.Form->Button4->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(2), 5000);
        // The reply to LIST 1 comes before the one to DELE, so the accepted deletion blanks a
        // sender and a size that were already filled in.
        QCOMPARE(F.Row(1), (QStringList{"1", " *** Is remote ***", "", ""}));
        QCOMPARE(F.Row(2), Listed(2));
        const std::string log = F.Log();
        QVERIFY(log.find("RETR\r\n" + retr + "\r\n") != std::string::npos);
        QVERIFY(log.find("DELE\r\n+OK marked\r\n") != std::string::npos);
        F.Finish(server);
    }

    // The whole reply goes to the log, converted as chosen, and only RETR's own
    // bytes even though a TOP reply came before it.
    void retrIsLoggedByteForByte_data() {
        QTest::addColumn<bool>("koi");
        QTest::addColumn<QByteArray>("reply");
        // The line "..dot" starts with a doubled dot, as POP3 sends it. The log must keep both
        // dots and the closing lone dot, as nothing is unpacked on the way there.
        const QByteArray koiMessage = QByteArray::fromStdString("+OK 40 octets\r\nSubject: " + kKoiHello +
                                                                "\r\n\r\n" + kKoiHello + "\r\n..dot\r\n.\r\n");
        QTest::newRow("Koi") << true << koiMessage;
        QTest::newRow("Win") << false << koiMessage;
        QTest::newRow("refused") << true << QByteArray("-ERR no such message\r\n");
    }
    void retrIsLoggedByteForByte() {
        QFETCH(bool, koi);
        QFETCH(QByteArray, reply);
        (koi ? F.Form->RadioButton2 : F.Form->RadioButton1)->setChecked(true);
        ScriptedServer server;
        Listing(server, 1).Expect("RETR 1").Send(reply.toStdString()).Expect("QUIT").Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(1), 5000);
        // The log so far, so that the comparison covers it whole: an older entry changed or an
        // extra one added fails as well.
        const std::string before = F.Log();
        F.Form->Button3->click();
        // Any growth ends the wait and the log is compared at once, so the entry has to be added
        // in one piece.
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().size() > before.size(), 5000);
        // The log holds Windows-1251 bytes: under Koi the reply is converted to them, under Win it
        // stays as received.
        const std::string shown = koi ? KoiToWin1251(reply.toStdString()) : reply.toStdString();
        // The refused row, for example, must add "RETR", the line "-ERR no such message" and two
        // blank lines.
        QCOMPARE(QByteArray::fromStdString(F.Log()), QByteArray::fromStdString(before + "RETR\r\n" + shown + "\r\n\r\n"));
        F.Finish(server);
    }

    void dele_data() {
        QTest::addColumn<QStringList>("answers");  // the box's answer per press, and the server's reply
        QTest::addColumn<QStringList>("row1");
        QTest::addColumn<QString>("logged");
        QTest::newRow("No") << QStringList{"No"} << Listed(1) << "";
        QTest::newRow("Yes, accepted") << QStringList{"Yes", "+OK marked"}
                                       << QStringList{"1", " *** Is remote ***", "", ""} << "DELE\r\n+OK marked\r\n";
        QTest::newRow("Yes, refused") << QStringList{"Yes", "-ERR no"} << Listed(1) << "DELE\r\n-ERR no\r\n";
        // Two presses, each "Yes" followed by its server reply. The second is refused, and the
        // mark from the first stays.
        QTest::newRow("marked row again, refused")
            << QStringList{"Yes", "+OK marked", "Yes", "-ERR already deleted"}
            << QStringList{"1", " *** Is remote ***", "", ""} << "DELE\r\n-ERR already deleted\r\n";
    }
    void dele() {
        QFETCH(QStringList, answers);
        QFETCH(QStringList, row1);
        QFETCH(QString, logged);
        ScriptedServer server;
        Listing(server, 2);
        for (int i = 0; i < answers.size(); ++i) {
            // A "Yes" takes the next entry as the reply, so the four entries of the last row give
            // two DELE exchanges. A "No" adds nothing, and a request sent after it would be an
            // error.
            if (answers[i] == "Yes") server.Expect("DELE 1").Send(answers[++i].toStdString() + "\r\n");
        }
        server.Expect("QUIT").Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(2), 5000);
        for (int i = 0; i < answers.size(); ++i) {
            const bool yes = answers[i] == "Yes";
            // The beep comes before the box.
            QStringList order;
            // The hook and the box write to the same list, which gives their order. It is set
            // again on each pass because the list is new each time.
            platform::SetBeepHook([&] { order << QStringLiteral("beep"); });
            SeenBox box;
            box.Events = &order;
            AnswerNextBox(&box, yes ? QMessageBox::Yes : QMessageBox::No);
            const std::size_t before = F.Log().size();
            F.Form->Button4->click();
            // The exact list also rules out a second beep or a second box.
            QCOMPARE(order, (QStringList{"beep", "box"}));
            QCOMPARE(box.Caption, QStringLiteral("Удаление сообщения"));
            QCOMPARE(box.Text, QStringLiteral("Вы хотите удалить выделенное сообщение?"));
            QCOMPARE(box.Icon, QMessageBox::Warning);
            if (yes) {
                // Only an accepted question leads to a log entry to wait for. The reply's place in
                // the list is then skipped, as it was when the script was built.
                QTRY_VERIFY_WITH_TIMEOUT(F.Log().size() > before, 5000);
                ++i;
            }
        }
        QCOMPARE(F.Row(1), row1);
        QCOMPARE(F.Row(2), Listed(2));
        const std::string log = F.Log();
        if (logged.isEmpty()) {
            QVERIFY(log.find("DELE") == std::string::npos);
        } else {
            // Just the end of the log is compared, so with two presses it is the last reply that
            // counts; the added line break is the blank line after an entry.
            QVERIFY2(EndsWith(log, logged.toStdString() + "\r\n"), log.c_str());
        }
        F.Finish(server);
    }

    // The mark goes to the row selected when the answer arrives.
    void deleMarksTheRowSelectedWhenTheAnswerArrives() {
        ScriptedServer server;
        // The delay before the reply leaves time to move the selection while DELE is under way.
        Listing(server, 2).Expect("DELE 1").Pause(300).Send("+OK marked\r\n").Expect("QUIT").Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(2), 5000);
        // selectRow() counts from 0 without the heading, so this is message 1, the one named in
        // DELE 1.
        F.Form->StringGrid1->selectRow(0);
        AnswerNextBox(nullptr, QMessageBox::Yes);
        F.Form->Button4->click();
        // The request must have reached the server before the selection moves, or it would not be
        // certain which message was asked for.
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "DELE 1"), 5000);
        F.Form->StringGrid1->selectRow(1);
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("DELE\r\n") != std::string::npos, 5000);
        QCOMPARE(F.Row(1), Listed(1));
        QCOMPARE(F.Row(2), (QStringList{"2", " *** Is remote ***", "", ""}));
        F.Finish(server);
    }
};

QTEST_MAIN(ListingTest)
#include "ListingTest.moc"
