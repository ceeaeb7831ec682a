// The main window, offscreen: the user name and password as they reach a
// scripted server on 127.0.0.1, closing with settings that cannot all be
// saved, and the grid's rows sized by dragging.

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

#include "BoxWatcher.h"
#include "MainF.h"
#include "ScriptedServer.h"

using testsupport::ScriptedServer;

// Drives the real main window against a temporary settings folder and checks what leaves it: bytes
// sent to a local scripted server, lines in the settings file and heights of grid rows. Before
// each test init makes a fresh folder with two machine id files and shows a window; cleanup takes
// both away. Tests that need stored settings destroy that window, save through Settings and call
// NewForm, since the boxes show what the file held when the window was opened. The outcome is read
// both through Settings and as raw text, which tells a password left alone from one saved anew.
class MainFormSettingsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TMainForm> Form;

    QString KeyPath() const { return Dir->filePath(QStringLiteral("key")); }
    QString IniPath() const { return Dir->filePath(QStringLiteral("birchlow.ini")); }

    // Both machines share one settings file and one key file; only the machine id file differs.
    // That difference alone must make a stored password unreadable.
    SettingsFile Settings(const QString& Machine = QStringLiteral("machine-id")) const {
        return SettingsFile(IniPath(), platform::PasswordProtection(KeyPath(), Dir->filePath(Machine)));
    }

    // The new window is built before the assignment destroys the old one, so a test that changes
    // the settings file first calls Form.reset() to keep two windows from overlapping.
    void NewForm() {
        Form = std::make_unique<TMainForm>(Settings());
        Form->show();
    }

    // A failed check here returns from this helper only, not from its caller; QtTest still marks
    // the test as failed.
    static void WriteFile(const QString& Path, const QByteArray& Bytes) {
        QFile file(Path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(Bytes), Bytes.size());
    }

    QByteArray IniText() const {
        QFile file(IniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // The password as stored, still protected. Each save protects it with a fresh nonce, so an
    // equal line before and after means it was not written again.
    QByteArray PassLine() const {
        for (const QByteArray& line : IniText().split('\n'))
            if (line.startsWith("pass=")) return line;
        return QByteArray();
    }

private slots:
    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        // The ids must differ, or the password stored for the other machine could be restored
        // here.
        WriteFile(Dir->filePath(QStringLiteral("machine-id")), "00112233445566778899aabbccddeeff\n");
        WriteFile(Dir->filePath(QStringLiteral("other-machine-id")), "ffeeddccbbaa99887766554433221100\n");
        NewForm();
    }

    void cleanup() {
        // The window goes first: its settings live in the folder, which QTemporaryDir deletes when
        // destroyed.
        Form.reset();
        Dir.reset();
    }

    // Windows-1251 for every text it can hold; UTF-8 for one it cannot, never '?'.
    void credentialsOnTheWire_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QByteArray>("userBytes");
        QTest::addColumn<QByteArray>("passBytes");
        // The spaces around the password are typed but not expected on the wire: only the six
        // letters are sent.
        QTest::newRow("Cyrillic in Windows-1251")
            << QStringLiteral("Пётр") << QStringLiteral(" пароль ") << QByteArray("\xCF\xB8\xF2\xF0")
            << QByteArray("\xEF\xE0\xF0\xEE\xEB\xFC");
        // The literal is split after \x88 because a hex escape takes every hex digit that follows,
        // so the 5 would become part of it.
        QTest::newRow("euro sign and quotes are Windows-1251")
            << QStringLiteral("demo") << QStringLiteral("€5 «x»") << QByteArray("demo") << QByteArray("\x88" "5 \xAB" "x\xBB");
        QTest::newRow("German password as UTF-8")
            << QStringLiteral("demo") << QStringLiteral("Grüße") << QByteArray("demo") << QByteArray("Gr\xC3\xBC\xC3\x9F" "e");
        // The encoding is chosen for each value by itself: here the user name goes out in
        // Windows-1251 and the password in UTF-8.
        QTest::newRow("Cyrillic user, Chinese password")
            << QStringLiteral("Иван") << QStringLiteral("密码") << QByteArray("\xC8\xE2\xE0\xED")
            << QByteArray("\xE5\xAF\x86\xE7\xA0\x81");
        // The ü turns the whole user name to UTF-8, so Ё is D0 81 and not its single Windows-1251
        // byte. The question mark in the password was really typed and must pass unchanged.
        QTest::newRow("one letter Windows-1251 lacks makes all UTF-8")
            << QStringLiteral("Ёж ü") << QStringLiteral("a?b") << QByteArray("\xD0\x81\xD0\xB6 \xC3\xBC")
            << QByteArray("a?b");
    }

    void credentialsOnTheWire() {
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QByteArray, userBytes);
        QFETCH(QByteArray, passBytes);
        ScriptedServer server;
        // CAPA is refused, so the client goes on with plain USER and PASS. Refusing PASS as well
        // ends the exchange there, with no mailbox commands to script.
        server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("-ERR\r\n")
            .Expect("USER " + userBytes.toStdString())
            .Send("+OK\r\n")
            .Expect("PASS " + passBytes.toStdString())
            .Send("-ERR not today\r\n");
        server.Start();
        Form->Edit1->setText(QStringLiteral("127.0.0.1"));
        Form->Edit2->setText(user);
        Form->MaskEdit1->setText(pass);
        Form->Edit4->setText(QString::number(server.Port()));
        Form->Button1->click();
        // The log shows PASS without the password, directly followed by the reply. A server error
        // also ends the wait, so a mismatch is reported below instead of running into the timeout.
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("PASS\r\n-ERR") != std::string::npos || !server.Errors().empty(),
                                 5000);
        QVERIFY(server.WaitFinished(1000));
        const std::vector<std::string> errors = server.Errors();
        QVERIFY2(errors.empty(), errors.empty() ? "" : errors[0].c_str());
        QCOMPARE(server.Received(),
                 (std::vector<std::string>{"CAPA", "USER " + userBytes.toStdString(), "PASS " + passBytes.toStdString()}));
        Form->KrPop3List1->Disconnect();
    }

    // A key file others may read: the window still closes, says what is
    // wrong with which file, saves the rest and keeps the stored password.
    void keyFileFaultLetsTheWindowClose() {
        Form.reset();
        SettingsValues stored;
        stored.Host = QStringLiteral("old.example.org");
        stored.Pass = QStringLiteral("secret");
        QVERIFY(Settings().Save(stored));
        const QByteArray storedLine = PassLine();
        NewForm();
        QCOMPARE(Form->MaskEdit1->text(), QStringLiteral("secret"));

        // init writes no key file; it exists by now because a password has been saved. Mode 0644
        // lets group and others read it.
        QCOMPARE(::chmod(QFile::encodeName(KeyPath()).constData(), 0644), 0);
        Form->Edit4->setText(QStringLiteral("995"));
        Form->MaskEdit1->setText(QStringLiteral("new secret"));
        SeenBox box;
        // Set up before close(), because the box appears while close() is still running and has to
        // be answered for it to return.
        DismissNextBox(&box);
        QVERIFY(Form->close());
        QVERIFY(box.Seen);
        QCOMPARE(box.Caption, QStringLiteral("Birchlow"));
        QVERIFY2(box.Text.startsWith(QStringLiteral("The password was not saved.")), qPrintable(box.Text));
        QVERIFY2(box.Text.contains(KeyPath()), qPrintable(box.Text));
        QVERIFY2(box.Text.contains(QStringLiteral("chmod 600")), qPrintable(box.Text));
        QVERIFY(!Form->isVisible());

        // The port is saved although the password is not: one value that fails does not hold back
        // the others.
        QCOMPARE(PassLine(), storedLine);
        QVERIFY(IniText().contains("port=995\n"));
        // With the owner-only mode back the key is accepted again, which shows that the old
        // password is still restorable.
        QCOMPARE(::chmod(QFile::encodeName(KeyPath()).constData(), 0600), 0);
        QCOMPARE(Settings().Load().Pass, QStringLiteral("secret"));
    }

    // A pasted value with a line break never keeps the window open.
    void lineBreaksDoNotBlockTheClose() {
        Form->Edit1->setText(QStringLiteral("mail.example.org\n"));
        Form->MaskEdit1->setText(QStringLiteral("secret\n"));
        // Makes sure the boxes really hold the line breaks; had they been dropped on input, the
        // rest would prove nothing.
        QVERIFY(Form->Edit1->text().contains(QLatin1Char('\n')));
        QVERIFY(Form->MaskEdit1->text().contains(QLatin1Char('\n')));
        SeenBox box;
        DismissNextBox(&box);
        QVERIFY(Form->close());
        // Lets the event loop run a little, so that a box shown late would still be noticed.
        QTest::qWait(50);
        QVERIFY(!box.Seen);
        const SettingsValues saved = Settings().Load();
        // The break in the host is saved as a space, while the password keeps its own exactly.
        QCOMPARE(saved.Host, QStringLiteral("mail.example.org "));
        QCOMPARE(saved.Pass, QStringLiteral("secret\n"));
    }

    // A password stored on another machine shows an empty box; closing
    // without typing one keeps it for the machine that can read it.
    void unrestorablePasswordSurvivesAClose() {
        Form.reset();
        SettingsValues stored;
        stored.Host = QStringLiteral("h");
        stored.Pass = QStringLiteral("secret");
        QVERIFY(Settings(QStringLiteral("other-machine-id")).Save(stored));
        const QByteArray storedLine = PassLine();
        NewForm();
        QCOMPARE(Form->MaskEdit1->text(), QString());
        // A changed port gives the close something to save, so the file is rewritten around the
        // untouched password line.
        Form->Edit4->setText(QStringLiteral("995"));
        QVERIFY(Form->close());
        QCOMPARE(PassLine(), storedLine);
        QCOMPARE(Settings(QStringLiteral("other-machine-id")).Load().Pass, QStringLiteral("secret"));
        QCOMPARE(Settings().Load().Port, QStringLiteral("995"));
    }

    // Dragging the line under a row sizes that row; the row header stays hidden.
    void rowsResizeWithoutARowHeader() {
        TStringGrid* grid = Form->StringGrid1;
        grid->SetRowCount(3);
        QVERIFY(!grid->verticalHeader()->isVisible());
        QWidget* area = grid->viewport();
        // The first pixel below row 0, counted in viewport coordinates; the drag has to start at
        // this line.
        const int line = grid->rowViewportPosition(0) + grid->rowHeight(0);
        QCOMPARE(grid->rowHeight(0), 18);

        QTest::mouseMove(area, QPoint(60, line));
        QCOMPARE(area->cursor().shape(), Qt::SizeVerCursor);
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(60, line));
        QTest::mouseMove(area, QPoint(60, line + 12));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(60, line + 12));
        // 18 pixels plus the 12 dragged make 30, and the row below keeps its height.
        QCOMPARE(grid->rowHeight(0), 30);
        QCOMPARE(grid->rowHeight(1), 18);

        // Smaller again, but never to nothing.
        const int moved = grid->rowViewportPosition(0) + grid->rowHeight(0);
        QTest::mousePress(area, Qt::LeftButton, {}, QPoint(60, moved));
        // Pulling up 100 pixels would take the 30 pixel row to -70; the height stops at 4, which
        // leaves a line to grab again.
        QTest::mouseMove(area, QPoint(60, moved - 100));
        QTest::mouseRelease(area, Qt::LeftButton, {}, QPoint(60, moved - 100));
        QCOMPARE(grid->rowHeight(0), 4);

        // Away from the lines a click still selects the whole row.
        const int middle = grid->rowViewportPosition(1) + grid->rowHeight(1) / 2;
        QTest::mouseMove(area, QPoint(60, middle));
        QVERIFY(area->cursor().shape() != Qt::SizeVerCursor);
        QTest::mouseClick(area, Qt::LeftButton, {}, QPoint(60, middle));
        // Row() counts one more than the view does, so view row 1 is reported as 2.
        QCOMPARE(grid->Row(), 2);
        QCOMPARE(grid->rowHeight(1), 18);
    }
};

QTEST_MAIN(MainFormSettingsTest)
#include "MainFormSettingsTest.moc"
