// The message grid's model and view: what the listing, Dele and Connect write
// reads back cell for cell, the view hears of each cell written, rows come and
// go without leaving text behind, and the user's selection stays put.

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QtTest>

#include "MessageGrid.h"

namespace {

// One cell write in grid coordinates (row 0 is the header).
struct Write {
    int Column;
    int Row;
    QString Text;
};
using Writes = QList<Write>;
using Rows = QList<QStringList>;  // grid rows 1.., four cells each

const QString kMark = QStringLiteral(" *** Is remote ***");
const QString kCyrillic = QStringLiteral("Привет, мир");

// A row as the listing writes it: number, subject, sender, size.
Writes Listed(int Row, const QString& Subject, const QString& From, int Size) {
    return {{0, Row, QString::number(Row)}, {1, Row, Subject}, {2, Row, From}, {3, Row, QString::number(Size)}};
}

// The mark Dele leaves on a row.
Writes Marked(int Row) { return {{1, Row, kMark}, {2, Row, QString()}, {3, Row, QString()}}; }

}  // namespace

Q_DECLARE_METATYPE(Writes)
Q_DECLARE_METATYPE(Rows)

class MessageGridTest : public QObject {
    Q_OBJECT

private slots:
    void cellsReadBackAsWritten_data() {
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<Writes>("writes");
        QTest::addColumn<Rows>("expected");

        QTest::newRow("listing") << 4 << Listed(1, kCyrillic, "Ann <ann@example.org>", 120) + Listed(2, "", "Bob", 0) +
                                             Listed(3, "plain", "", 280)
                                 << Rows{{"1", kCyrillic, "Ann <ann@example.org>", "120"},
                                         {"2", "", "Bob", "0"},
                                         {"3", "plain", "", "280"}};
        QTest::newRow("refused TOP leaves the number alone")
            << 3 << Writes{{0, 1, "1"}} << Rows{{"1", "", "", ""}, {"", "", "", ""}};
        QTest::newRow("refused LIST shows 0") << 2 << Listed(1, "s", "f", 0) << Rows{{"1", "s", "f", "0"}};
        QTest::newRow("Dele marks a row listed before others")
            << 4 << Listed(1, "one", "a", 10) + Listed(2, "two", "b", 20) + Listed(3, "three", "c", 30) + Marked(2)
            << Rows{{"1", "one", "a", "10"}, {"2", kMark, "", ""}, {"3", "three", "c", "30"}};
        QTest::newRow("Dele marks the last row, twice")
            << 3 << Listed(1, "one", "a", 10) + Listed(2, "two", "b", 20) + Marked(2) + Marked(2)
            << Rows{{"1", "one", "a", "10"}, {"2", kMark, "", ""}};
        QTest::newRow("subject rewritten after other rows")
            << 3 << Listed(1, "first", "from one", 1) + Listed(2, "second", "from two", 2) + Writes{{1, 1, "again"}}
            << Rows{{"1", "again", "from one", "1"}, {"2", "second", "from two", "2"}};
        QTest::newRow("sender rewritten longer, then emptied")
            << 3 << Listed(1, "s1", "f1", 1) + Listed(2, "s2", "f2", 2) + Writes{{2, 1, "a much longer sender"}, {1, 2, ""}}
            << Rows{{"1", "s1", "a much longer sender", "1"}, {"2", "", "f2", "2"}};
        QTest::newRow("number and size cells keep text that is no plain number")
            << 2 << Writes{{0, 1, "007"}, {3, 1, " 5"}} << Rows{{"007", "", "", " 5"}};
        QTest::newRow("odd text replaced by a number and back")
            << 2 << Writes{{3, 1, "12 KB"}, {3, 1, "12"}, {0, 1, "x"}, {0, 1, ""}} << Rows{{"", "", "", "12"}};
        QTest::newRow("extreme numbers") << 3 << Writes{{3, 1, "-2147483648"}, {3, 2, "2147483647"}, {0, 1, "-2147483647"}}
                                         << Rows{{"-2147483647", "", "", "-2147483648"}, {"", "", "", "2147483647"}};
        QTest::newRow("cells outside the grid are ignored")
            << 2 << Writes{{0, 2, "2"}, {4, 1, "x"}, {-1, 1, "x"}, {1, -1, "x"}, {1, 1, "in"}} << Rows{{"", "in", "", ""}};
    }

    void cellsReadBackAsWritten() {
        QFETCH(int, rowCount);
        QFETCH(Writes, writes);
        QFETCH(Rows, expected);
        TStringGrid grid;
        QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
        grid.SetRowCount(rowCount);
        QCOMPARE(grid.RowCount(), rowCount);
        int inside = 0;  // writes that land in the grid's body
        for (const Write& w : writes) {
            grid.SetCells(w.Column, w.Row, w.Text);
            if (w.Column >= 0 && w.Column < 4 && w.Row >= 1 && w.Row < rowCount) {
                ++inside;
                // The view hears of exactly that cell.
                QCOMPARE(changed.size(), inside);
                const QModelIndex cell = changed.last().at(0).value<QModelIndex>();
                QCOMPARE(cell, changed.last().at(1).value<QModelIndex>());
                QCOMPARE(qMakePair(cell.row() + 1, cell.column()), qMakePair(w.Row, w.Column));
            }
        }
        QCOMPARE(changed.size(), inside);
        QCOMPARE(expected.size(), rowCount - 1);
        for (int row = 1; row < rowCount; ++row) {
            QStringList cells;
            for (int c = 0; c < 4; ++c) {
                cells << grid.Cells(c, row);
                // What the view shows is what Cells reads.
                QCOMPARE(grid.model()->data(grid.model()->index(row - 1, c)).toString(), cells.last());
            }
            QCOMPARE(cells, expected.at(row - 1));
        }
    }

    // Connect shrinks the grid to one body row, the next listing grows it:
    // rows that come back are empty, and the header stays.
    void rowsTakenAwayLeaveNothingBehind() {
        TStringGrid grid;
        QAbstractItemModelTester tester(grid.model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        const QStringList header{"N", "Subject", "From", "Size"};
        for (int c = 0; c < 4; ++c) grid.SetCells(c, 0, header[c]);
        grid.SetRowCount(6);
        for (int row = 1; row < 6; ++row) {
            for (const Write& w : Listed(row, "subject " + QString::number(row), "from", row)) grid.SetCells(w.Column, w.Row, w.Text);
        }
        grid.SetCells(0, 4, "four");  // kept aside, as it is no plain number
        grid.SetRowCount(2);
        QCOMPARE(grid.RowCount(), 2);
        QCOMPARE(grid.Cells(1, 1), QStringLiteral("subject 1"));
        grid.SetRowCount(6);
        for (int row = 2; row < 6; ++row) {
            for (int c = 0; c < 4; ++c) QCOMPARE(grid.Cells(c, row), QString());
        }
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(grid.Cells(c, 0), header[c]);
            QCOMPARE(grid.model()->headerData(c, Qt::Horizontal).toString(), header[c]);
        }
        grid.SetRowCount(0);
        QCOMPARE(grid.RowCount(), 1);
        QCOMPARE(grid.Model().MemoryBytes(), std::size_t{0});
    }

    // Rows rewritten again and again, each in turn (Dele answered many
    // times), do not make the grid grow.
    void rewritesDoNotAccumulate() {
        TStringGrid grid;
        grid.SetRowCount(4);
        const QString longText(2000, QLatin1Char('x'));
        for (const Write& w : Listed(1, longText, longText, 1) + Listed(2, "two", "b", 2) + Listed(3, "last", "row", 3))
            grid.SetCells(w.Column, w.Row, w.Text);
        const std::size_t before = grid.Model().MemoryBytes();
        for (int i = 0; i < 5000; ++i) {
            const int row = 1 + i % 2;
            grid.SetCells(1, row, i % 4 < 2 ? kMark : longText);
            grid.SetCells(2, row, longText);
        }
        QVERIFY2(grid.Model().MemoryBytes() < before + (4u << 20), qPrintable(QString::number(grid.Model().MemoryBytes())));
        for (int row = 1; row <= 2; ++row) {
            QCOMPARE(grid.Cells(1, row), longText);
            QCOMPARE(grid.Cells(2, row), longText);
        }
        QCOMPARE(grid.Cells(1, 3), QStringLiteral("last"));
        QCOMPARE(grid.Cells(2, 3), QStringLiteral("row"));
    }

    // The user's selection stays on its row while the listing adds rows and
    // writes cells, and the grid selects whole rows, one at a time.
    void selectionStaysWhileRowsAreAddedAndWritten_data() {
        QTest::addColumn<int>("selected");
        QTest::addColumn<int>("grownTo");
        QTest::newRow("first row, grid grows large") << 1 << 200001;
        QTest::newRow("middle row") << 3 << 50;
        QTest::newRow("last row before growing") << 5 << 40;
    }

    void selectionStaysWhileRowsAreAddedAndWritten() {
        QFETCH(int, selected);
        QFETCH(int, grownTo);
        TStringGrid grid;
        grid.resize(600, 200);
        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QCOMPARE(grid.Row(), 1);  // nothing selected yet
        grid.SetRowCount(6);
        // A click on a cell of the row selects the row.
        grid.scrollTo(grid.model()->index(selected - 1, 2));
        const QRect cell = grid.visualRect(grid.model()->index(selected - 1, 2));
        QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(grid.Row(), selected);
        QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(grid.selectionModel()->selectedIndexes().size(), 4);
        grid.SetRowCount(grownTo);
        for (int row = 1; row < grownTo; row += std::max(1, grownTo / 100)) {
            for (const Write& w : Listed(row, "s", "f", row)) grid.SetCells(w.Column, w.Row, w.Text);
        }
        QCOMPARE(grid.Row(), selected);
        QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);
        QCOMPARE(grid.selectionModel()->selectedRows().first().row(), selected - 1);
        // The end of a large grid is one key away, and the selection follows.
        QTest::keyClick(grid.viewport(), Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(grid.Row(), grownTo - 1);
        QCOMPARE(grid.selectionModel()->selectedRows().size(), 1);
        QVERIFY(grid.viewport()->rect().intersects(grid.visualRect(grid.model()->index(grownTo - 2, 0))));
    }
};

QTEST_MAIN(MessageGridTest)
#include "MessageGridTest.moc"
