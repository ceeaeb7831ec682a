// Large mailboxes in the window, offscreen: a mailbox beyond what the
// listing takes on (the bound lowered, so it fits in a few rows) leaves the
// ids of the listed messages alone as seen, and the watcher's next check
// finds the messages above the bound new; the N column shows message numbers
// of any length whole.

#include <QAbstractItemDelegate>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <optional>

#include "CheckSession.h"
#include "TrayWatch.h"
#include "UidStore.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;
using namespace windowtest;

namespace {

constexpr int kBound = 3;       // the listing's bound in these tests
constexpr int kOnServer = 5;    // what the server holds

std::string UidlReply(int Count) {
    std::string reply = "+OK\r\n";
    for (int n = 1; n <= Count; ++n) reply += std::to_string(n) + " id-" + std::to_string(n) + "\r\n";
    return reply + ".\r\n";
}

// The text the grid's delegate shows in a cell: the cell's text, elided to
// the room the style leaves for it.
QString ShownText(const TStringGrid& Grid, int Column, int Row) {
    QStyleOptionViewItem option;
    option.initFrom(Grid.viewport());
    option.font = Grid.font();
    option.fontMetrics = QFontMetrics(Grid.font());
    option.rect = QRect(Grid.columnViewportPosition(Column), 0, Grid.columnWidth(Column), Grid.rowHeight(Row - 1));
    // The grid line takes the cell's last pixel.
    if (Grid.showGrid()) option.rect.adjust(0, 0, -1, -1);
    option.features = QStyleOptionViewItem::HasDisplay;
    option.text = Grid.Cells(Column, Row);
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = Grid.textElideMode();
    const QRect room = Grid.style()->subElementRect(QStyle::SE_ItemViewItemText, &option, &Grid);
    return option.fontMetrics.elidedText(option.text, option.textElideMode, room.width());
}

}  // namespace

class LargeMailboxTest : public QObject {
    Q_OBJECT

    FormFixture F;
    std::unique_ptr<QTemporaryDir> State;

private slots:
    void init() {
        State = std::make_unique<QTemporaryDir>();
        qputenv("XDG_STATE_HOME", State->path().toUtf8());
        F.Create();
    }
    void cleanup() {
        F.Destroy();
        State.reset();
    }

    // The server holds more messages than the listing takes on: the seen ids
    // are those of the listed messages (or, without UIDL, their count), the
    // state says the listing was capped, and the next check reports the rest.
    void messagesAboveTheBoundStayNew_data() {
        QTest::addColumn<bool>("uidl");
        QTest::newRow("ids") << true;
        QTest::newRow("no UIDL: by count") << false;
    }
    void messagesAboveTheBoundStayNew() {
        QFETCH(bool, uidl);
        ScriptedServer window;
        LoginScript(window).Send("+OK " + std::to_string(kOnServer) + " 500\r\n");
        for (int n = 1; n <= kBound; ++n) {
            const std::string number = std::to_string(n);
            window.Expect("TOP " + number + " 1").Send(TopReply("Subject: s" + number));
            window.Expect("LIST " + number).Send("+OK " + number + " 100\r\n");
        }
        if (uidl) {
            window.Expect("UIDL").Send(UidlReply(kOnServer));
        } else {
            UidlRefused(window);
        }
        window.Expect("QUIT").Send("+OK\r\n");
        window.Start();
        F.Form->SetListedBound(kBound);
        F.Connect(window.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(kBound), 10000);
        QCOMPARE(F.Form->StringGrid1->RowCount(), kBound + 1);
        QVERIFY2(F.Log().find("The server reports 5 messages; the first 3 are listed") != std::string::npos,
                 F.Log().c_str());
        F.Finish(window);

        const TUidStore store;
        const QString host = QStringLiteral("127.0.0.1");
        const QString user = QStringLiteral("demo");
        const TMailboxState seen = store.Load(host, window.Port(), user);
        QVERIFY(seen.Known);
        QCOMPARE(seen.ByCount, !uidl);
        QCOMPARE(seen.Count, kBound);
        QCOMPARE(seen.Capped, kOnServer);
        const std::set<std::string> listed = uidl ? std::set<std::string>{"id-1", "id-2", "id-3"} : std::set<std::string>{};
        QCOMPARE(seen.Ids, listed);

        // The watcher's next check of the same mailbox (a scripted server
        // takes one connection: the state moves to the second one's port).
        ScriptedServer next;
        LoginScript(next).Send("+OK " + std::to_string(kOnServer) + " 500\r\n");
        if (uidl) {
            next.Expect("UIDL").Send(UidlReply(kOnServer));
        } else {
            UidlRefused(next);
        }
        for (int n = kBound + 1; n <= kOnServer; ++n) {
            const std::string number = std::to_string(n);
            next.Expect("TOP " + number + " 1").Send(TopReply("Subject: s" + number));
        }
        next.Expect("QUIT").Send("+OK\r\n");
        next.Start();
        QVERIFY(store.Save(host, next.Port(), user, seen));
        TCheckAccount account;
        account.Host = host;
        account.Port = next.Port();
        account.User = user;
        account.Password = QStringLiteral("secret");
        // A login to this machine may go in clear; the rules' records live here.
        QTemporaryDir settingsDir;
        account.SettingsPath = settingsDir.filePath(QStringLiteral("birchlow.ini"));
        TCheckSession check(account, store, {});
        QSignalSpy finished(&check, &TCheckSession::Finished);
        check.Start();
        QVERIFY2(finished.wait(20000), qPrintable(Errors(next)));
        const TCheckResult result = finished.first().first().value<TCheckResult>();
        QVERIFY(next.WaitFinished(5000));
        QVERIFY2(next.Errors().empty(), qPrintable(Errors(next)));
        QCOMPARE(result.Outcome, TCheckResult::TOutcome::NewMail);
        std::vector<std::int32_t> numbers;
        for (const TCheckMessage& message : result.Messages) numbers.push_back(message.Number);
        QCOMPARE(numbers, (std::vector<std::int32_t>{4, 5}));
        QCOMPARE(result.Messages.back().Subject, QStringLiteral("s5"));
    }

    // The N column starts at 31 pixels and is as wide as the largest number
    // needs, whatever its length; fewer rows give the room back.
    void numbersShowWhole_data() {
        QTest::addColumn<int>("rows");
        QTest::newRow("one message") << 1;
        QTest::newRow("four digits") << 9999;
        QTest::newRow("five digits") << 99999;
        QTest::newRow("six digits") << 100000;
        QTest::newRow("seven digits: a million") << MAX_LISTED_MESSAGES;
    }
    void numbersShowWhole() {
        QFETCH(int, rows);
        TStringGrid& grid = *F.Form->StringGrid1;
        QCOMPARE(grid.columnWidth(0), 31);
        grid.SetRowCount(rows + 1);
        for (const int row : {1, rows}) grid.SetCells(0, row, QString::number(row));
        for (const int row : {1, rows}) QCOMPARE(ShownText(grid, 0, row), QString::number(row));
        // Every number of as many digits fits, the widest digits included.
        for (const char digit : {'0', '4', '8'}) {
            const QString widest(QString::number(rows).size(), QLatin1Char(digit));
            grid.SetCells(0, rows, widest);
            QCOMPARE(ShownText(grid, 0, rows), widest);
        }
        if (rows < 100) QCOMPARE(grid.columnWidth(0), 31);

        // A new session's two rows: the column is back to its width at start.
        grid.SetRowCount(2);
        QCOMPARE(grid.columnWidth(0), 31);
    }

    // A width the user has chosen is kept, unless the numbers need more.
    void userWidthIsKept() {
        TStringGrid& grid = *F.Form->StringGrid1;
        grid.setColumnWidth(0, 120);
        grid.SetRowCount(MAX_LISTED_MESSAGES + 1);
        QCOMPARE(grid.columnWidth(0), 120);
        grid.SetRowCount(2);
        QCOMPARE(grid.columnWidth(0), 120);
        grid.setColumnWidth(0, 20);
        grid.SetRowCount(MAX_LISTED_MESSAGES + 1);
        grid.SetCells(0, MAX_LISTED_MESSAGES, QString::number(MAX_LISTED_MESSAGES));
        QCOMPARE(ShownText(grid, 0, MAX_LISTED_MESSAGES), QString::number(MAX_LISTED_MESSAGES));
    }
};

QTEST_MAIN(LargeMailboxTest)
#include "LargeMailboxTest.moc"
