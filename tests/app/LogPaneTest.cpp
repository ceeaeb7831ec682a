// The log pane writer: entries in order, the line rule, and a long entry
// written piece by piece through the event loop without losing a byte.

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QtTest>

#include "CodePage.h"
#include "LogPane.h"

class LogPaneTest : public QObject {
    Q_OBJECT

    static std::string Text(const QPlainTextEdit& Pane) {
        QString text = Pane.toPlainText();
        text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
        return platform::ToWin1251(text);
    }

private slots:
    void shortEntriesFollowTheLineRule() {
        QPlainTextEdit pane;
        TLogPane log(&pane);
        log.Append("USER\r\n+OK\r\n");
        QVERIFY(!log.Pending());
        QCOMPARE(QByteArray::fromStdString(Text(pane)), QByteArray("USER\r\n+OK\r\n\r\n"));
        pane.moveCursor(QTextCursor::End);
        pane.insertPlainText(QStringLiteral("typed"));
        log.Append("PASS\r\n+OK\r\n");
        QCOMPARE(QByteArray::fromStdString(Text(pane)), QByteArray("USER\r\n+OK\r\n\r\ntyped\r\nPASS\r\n+OK\r\n"));
    }

    // A long entry goes in over several passes of the event loop; an entry
    // that comes meanwhile waits for it; every byte arrives.
    void longEntryIsWrittenInPiecesAndKeepsItsPlace() {
        QPlainTextEdit pane;
        TLogPane log(&pane);
        std::string message = "RETR\r\n+OK\r\n";
        for (int i = 0; message.size() < 3 * TLogPane::PieceBytes + 17; ++i) {
            message += "line " + std::to_string(i) + " \xCF\xF0\xE8\xE2\xE5\xF2";
            message += (i % 7 == 0) ? std::string(5000, 'x') + "\r\n" : "\r\n";
        }
        message += ".\r\n\r\n";
        log.Append(message);
        QVERIFY(log.Pending());
        QVERIFY(Text(pane).size() < message.size());
        log.Append("DELE\r\n+OK\r\n");
        int passes = 0;
        while (log.Pending() && passes < 1000) {
            QCoreApplication::processEvents();
            ++passes;
        }
        QVERIFY(!log.Pending());
        QVERIFY(passes >= 3);
        QCOMPARE(QByteArray::fromStdString(Text(pane)), QByteArray::fromStdString(message + "\r\n" + "DELE\r\n+OK\r\n\r\n"));
    }

    void clearDropsWhatIsStillToBeWritten() {
        QPlainTextEdit pane;
        TLogPane log(&pane);
        log.Append(std::string(3 * TLogPane::PieceBytes, 'a'));
        log.Clear();
        QVERIFY(!log.Pending());
        QCoreApplication::processEvents();
        QCOMPARE(pane.toPlainText(), QString());
        log.Append("QUIT\r\n+OK\r\n");
        QCOMPARE(QByteArray::fromStdString(Text(pane)), QByteArray("QUIT\r\n+OK\r\n\r\n"));
    }

    // Clear pressed while a long entry is half written: the next entry is
    // written whole, from its first byte.
    void clearInTheMiddleOfALongEntry() {
        QPlainTextEdit pane;
        TLogPane log(&pane);
        log.Append("RETR\r\n" + std::string(3 * TLogPane::PieceBytes, 'a') + "\r\n");
        QCoreApplication::processEvents();
        QVERIFY(log.Pending());
        QVERIFY(!pane.toPlainText().isEmpty());
        log.Clear();
        log.Append("DELE\r\n+OK\r\n");
        QCOMPARE(QByteArray::fromStdString(Text(pane)), QByteArray("DELE\r\n+OK\r\n\r\n"));
        QCoreApplication::processEvents();
        QCOMPARE(QByteArray::fromStdString(Text(pane)), QByteArray("DELE\r\n+OK\r\n\r\n"));
    }

    // The pane follows the server's answers: after every entry, short or
    // long, the end is in view, even when the user had scrolled away.
    void followsTheEnd() {
        QPlainTextEdit pane;
        pane.resize(300, 120);
        pane.show();
        TLogPane log(&pane);
        QScrollBar* bar = pane.verticalScrollBar();
        for (int i = 0; i < 60; ++i) log.Append("STAT\r\n+OK " + std::to_string(i) + " 0\r\n");
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        log.Append("LIST 1\r\n+OK 1 120\r\n");
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(0);
        std::string message = "RETR\r\n+OK\r\n";
        while (message.size() < 2 * TLogPane::PieceBytes) message += "a line of the message\r\n";
        log.Append(message + ".\r\n");
        QTRY_VERIFY(!log.Pending());
        QCOMPARE(bar->value(), bar->maximum());
    }
};

QTEST_MAIN(LogPaneTest)
#include "LogPaneTest.moc"
