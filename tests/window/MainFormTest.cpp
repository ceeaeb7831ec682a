// The main window, offscreen: its layout, the login chain and its log byte
// for byte against a scripted server on 127.0.0.1, the failure boxes, the
// port checks, Clear, About and the settings it loads and saves.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QFontMetricsF>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <memory>

#include "AboutF.h"
#include "BoxWatcher.h"
#include "CodePage.h"
#include "Desktop.h"
#include "MainF.h"
#include "ScriptedServer.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;

// The log of a CAPA that the server does not know, and the session going on
// in plain text.
#define kPlainCapa "CAPA\r\n-ERR\r\n\r\nPOP3 - No STLS offered, plain text\r\n\r\n"

// Drives a real TMainForm through its own boxes and buttons and checks what the window, its log
// and the far end of the connection then show. QtTest runs init before and cleanup after each test
// function and data row, so they all start from a fresh folder, a fresh window and a zeroed beep
// count. A network test first scripts a ScriptedServer, starts it, types its port with TypeLogin
// and clicks Button1; the waiting QTRY macros then run the event loop in which the replies arrive.
// IdlePattern and SessionPattern read the button states that tell whether a session is on. Tests
// that need another settings file drop the window first and build a new one over the same folder.
class MainFormTest : public QObject {
    Q_OBJECT

private:
    // Holds the settings file of the running test. It is declared before Form, so that even
    // without cleanup the window is destroyed first and still finds its folder.
    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<TMainForm> Form;
    // Counted by the hook set in init, so a test can demand exactly one beep or none at all.
    int Beeps = 0;
    QStringList Events;  // beeps and boxes, in the order they came

    // Builds a new SettingsFile over the test's folder on every call, so a Load after the window
    // has closed reads what is on the disk and not something kept in memory. Name may contain a
    // subfolder, which the tests of refused paths use.
    SettingsFile Settings(const QString& Name = QStringLiteral("birchlow.ini")) const {
        return windowtest::TestSettings(*Dir, Name);
    }

    // The new window is constructed before the assignment destroys the one Form held. A test that
    // replaces the settings calls Form.reset() first, so that two windows never share the file.
    void NewForm() {
        Form = std::make_unique<TMainForm>(Settings());
        Form->show();
    }

    // Idle means that of these four buttons Button1 alone can be pressed. This is not simply the
    // negation of SessionPattern: a half-switched set of buttons fails both checks.
    bool IdlePattern() const {
        return Form->Button1->isEnabled() && !Form->Button2->isEnabled() && !Form->Button3->isEnabled() &&
               !Form->Button4->isEnabled();
    }
    // The exact opposite of the idle state in all four buttons. It holds as soon as Button1 has
    // been clicked, before the server has answered anything.
    bool SessionPattern() const {
        return !Form->Button1->isEnabled() && Form->Button2->isEnabled() && Form->Button3->isEnabled() &&
               Form->Button4->isEnabled();
    }

    void TypeLogin(quint16 Port) {
        Form->Edit1->setText(QStringLiteral(" 127.0.0.1 "));
        Form->Edit2->setText(QStringLiteral("demo"));
        Form->MaskEdit1->setText(QStringLiteral(" secret\t"));
        Form->Edit4->setText(QString::number(Port));
    }

    // A greeting and a server that knows no CAPA: the session goes on in
    // plain text.
    static ScriptedServer& Greet(ScriptedServer& Server, const char* Greeting = "+OK ready\r\n") {
        // Returns the server, so that a test goes on chaining its own steps. The -ERR to CAPA is
        // what puts the text of kPlainCapa into the log, so the two must be changed together.
        return Server.Send(Greeting).Expect("CAPA").Send("-ERR\r\n");
    }

    // The scripted login up to PASS.
    static ScriptedServer& LoginScript(ScriptedServer& Server) {
        // The script stops right after the expected STAT. The caller's first Send is therefore the
        // reply to STAT, and that reply decides whether the test sees a listing, an empty mailbox
        // or an error.
        return Greet(Server)
            .Expect("USER demo")
            .Send("+OK\r\n")
            .Expect("PASS secret")
            .Send("+OK logged in\r\n")
            .Expect("STAT");
    }

private slots:
    // The folder and the machine ID file have to exist before the window is built, and the listing
    // values are reset before it too, since they outlive a window. NewForm therefore comes last.
    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(windowtest::WriteTestMachineId(*Dir));
        Beeps = 0;
        Events.clear();
        // The hook captures this and replaces the real beep. Appending to Events as well as
        // counting lets a test check whether the beep came before or after a box.
        platform::SetBeepHook([this] {
            ++Beeps;
            Events.append(QStringLiteral("beep"));
        });
        windowtest::FormFixture::ResetListingValues();
        NewForm();
    }

    // Takes things down in the reverse order of their use: the window while its folder and the
    // hook still exist, then the hook, then the folder, which QTemporaryDir deletes with all it
    // contains.
    void cleanup() {
        Form.reset();
        platform::SetBeepHook(nullptr);
        Dir.reset();
    }

    // Positions are relative to Panel1, the parent of all these controls. The edit boxes carry an
    // empty caption that is not compared, because layout looks at the text of buttons only.
    void layout_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<QString>("caption");
        QTest::newRow("Edit1") << "Edit1" << QRect(43, 8, 105, 21) << "";
        QTest::newRow("Edit2") << "Edit2" << QRect(43, 36, 105, 21) << "";
        QTest::newRow("MaskEdit1") << "MaskEdit1" << QRect(184, 8, 105, 21) << "";
        QTest::newRow("Edit4") << "Edit4" << QRect(187, 36, 33, 21) << "";
        QTest::newRow("Button1") << "Button1" << QRect(311, 8, 77, 25) << "Connect";
        QTest::newRow("Button2") << "Button2" << QRect(311, 40, 77, 25) << "Disconnect";
        QTest::newRow("Button3") << "Button3" << QRect(395, 8, 77, 25) << "Retr";
        QTest::newRow("Button4") << "Button4" << QRect(395, 40, 77, 25) << "Dele";
        QTest::newRow("Button6") << "Button6" << QRect(496, 8, 77, 25) << "About";
        QTest::newRow("Button5") << "Button5" << QRect(496, 40, 77, 25) << "Clear";
        QTest::newRow("RadioButton1") << "RadioButton1" << QRect(236, 32, 45, 18) << "Win";
        QTest::newRow("RadioButton2") << "RadioButton2" << QRect(236, 53, 53, 17) << "Koi";
    }

    void layout() {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, caption);
        // Looked up by object name rather than by member, so the test also fails if a control
        // loses the name it is known by.
        auto* widget = Form->findChild<QWidget*>(name);
        QVERIFY2(widget != nullptr, qPrintable(name));
        QCOMPARE(widget->parentWidget(), Form->Panel1);
        QCOMPARE(widget->geometry(), geometry);
        // Radio buttons are QAbstractButtons too, so their captions are checked along with those
        // of the push buttons. For a QLineEdit the cast gives null and the comparison is skipped.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) QCOMPARE(button->text(), caption);
    }

    // The port box keeps its place and size and shows a five-digit port
    // whole: with the cursor at its end nothing has scrolled out at the left.
    void portBoxShowsFiveDigits() {
        QLineEdit* port = Form->Edit4;
        QCOMPARE(port->geometry(), QRect(187, 36, 33, 21));
        // Gives the horizontal middle of the text cursor in the box's own coordinates. Any
        // scrolling of the text shifts this value, which is what the comparison below relies on.
        const auto cursorX = [port](int Position) {
            port->setCursorPosition(Position);
            port->grab();  // the scroll position is settled when the box is drawn
            return port->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
        };
        port->setText(QStringLiteral("65535"));
        const int start = cursorX(0);
        const int end = cursorX(5);
        // If the digits did not fit, the box would scroll between the two cursor positions, and
        // the distance would come out smaller than the width of the text. Equality means that both
        // ends are visible at the same scroll position.
        QCOMPARE(end - start, port->fontMetrics().horizontalAdvance(QStringLiteral("65535")));
        // The cursor after the last digit must also lie inside the right edge, not on the last
        // pixel column or beyond it.
        QVERIFY(end < port->width() - 1);
    }

    void labelsAndPanels() {
        const QList<QPair<QString, QPoint>> labels = {{"Host", {11, 12}}, {"User", {11, 40}},
                                                      {"Pass", {155, 12}}, {"Port", {155, 40}}};
        // The labels are numbered from 1 while the list starts at 0, so entry 0, "Host", is
        // checked against Label1 and entry 3, "Port", against Label4.
        for (int i = 0; i < labels.size(); ++i) {
            auto* label = Form->findChild<QLabel*>(QStringLiteral("Label%1").arg(i + 1));
            QVERIFY(label != nullptr);
            QCOMPARE(label->text(), labels[i].first);
            QCOMPARE(label->pos(), labels[i].second);
        }
        QCOMPARE(Form->windowTitle(), QStringLiteral("Birchlow"));
        // The status bar is not part of the central widget, so its height is added back. With the
        // bar at 19 pixels, as checked below, the central widget itself has to be 625 by 350.
        QCOMPARE(Form->centralWidget()->size() + QSize(0, Form->StatusBar1->height()), QSize(625, 369));
        QCOMPARE(Form->Panel1->height(), 77);
        QCOMPARE(Form->Panel2->height(), 96);
        QCOMPARE(Form->Splitter1->handleWidth(), 4);
        QCOMPARE(Form->StatusBar1->height(), 19);
        QCOMPARE(Form->Panel2->minimumHeight(), 15);
        QCOMPARE(Form->font().pixelSize(), 11);
        QCOMPARE(Form->Memo1->font().pixelSize(), 11);
        // The log's font is monospaced: every ASCII and Cyrillic letter
        // advances the same width. (What the font calls itself is no guide:
        // fontconfig marks some monospaced fonts dual-width, and Qt then
        // reports them as not fixed-pitch.)
        const QFontMetricsF metrics(Form->Memo1->font());
        // One letter serves as the measure for all the others. It must be above zero, or a font
        // without any metrics would pass the loop below with every width equal to zero.
        const qreal advance = metrics.horizontalAdvance(QLatin1Char('M'));
        QVERIFY(advance > 0);
        for (const QChar letter : QStringLiteral("iWl.0ШщжЫфиЮ")) {
            QCOMPARE(metrics.horizontalAdvance(letter), advance);
        }
        QCOMPARE(Form->StringGrid1->font().pixelSize(), 12);
        QVERIFY(!Form->Memo1->isReadOnly());
        QCOMPARE(Form->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }

    // Checks the window as init leaves it, with no settings file in the folder and before any
    // click. The timer has its interval already but must not run until a login has succeeded.
    void startingState() {
        QVERIFY(IdlePattern());
        QVERIFY(Form->Button5->isEnabled() && Form->Button6->isEnabled());
        QVERIFY(Form->RadioButton2->isChecked());
        QVERIFY(!Form->RadioButton1->isChecked());
        QCOMPARE(Form->MaskEdit1->echoMode(), QLineEdit::Password);
        QVERIFY(!Form->Timer1->isActive());
        QCOMPARE(Form->Timer1->interval(), 300);
        // No settings file: defaults.
        QCOMPARE(Form->Edit1->text(), QString());
        QCOMPARE(Form->Edit2->text(), QString());
        QCOMPARE(Form->MaskEdit1->text(), QString());
        QCOMPARE(Form->Edit4->text(), QStringLiteral("110"));
        // The grid: a header row and one body row, four columns.
        auto* grid = Form->StringGrid1;
        // RowCount includes the header, so 2 means one body row. The header cells are row 0, and
        // Cells takes the column first and the row second.
        QCOMPARE(grid->RowCount(), 2);
        QCOMPARE(grid->model()->columnCount(), 4);
        const int widths[] = {31, 318, 192, 75};
        const char* headers[] = {"N", "Subject", "From", "Size"};
        for (int c = 0; c < 4; ++c) {
            QCOMPARE(grid->columnWidth(c), widths[c]);
            QCOMPARE(grid->Cells(c, 0), QString::fromLatin1(headers[c]));
        }
        QCOMPARE(grid->verticalHeader()->defaultSectionSize(), 18);
        QCOMPARE(grid->selectionBehavior(), QAbstractItemView::SelectRows);
        // Whole rows, one at a time and not editable: the selected row stands for one message, and
        // the cells are changed by the program alone.
        QCOMPARE(grid->selectionMode(), QAbstractItemView::SingleSelection);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
        // The radio buttons are one group.
        Form->RadioButton1->click();
        QVERIFY(!Form->RadioButton2->isChecked());
    }

    // Compares the order of the Tab key with the list below, in which Button6 comes before Button5
    // and the log pane comes last.
    void tabOrder() {
        const QList<QWidget*> expected = {Form->Edit1,   Form->Edit2,        Form->MaskEdit1,    Form->Edit4,
                                          Form->Button1, Form->Button2,      Form->Button3,      Form->Button4,
                                          Form->Button6, Form->Button5,      Form->RadioButton1, Form->RadioButton2,
                                          Form->StringGrid1, Form->Memo1};
        // The order in which the focus chain meets these controls.
        QList<QWidget*> met;
        QWidget* w = Form->Edit1;
        // The focus chain is a ring, so the walk ends when it is back at Edit1. The test sits at
        // the bottom of the loop because the starting widget is also the end mark.
        do {
            // The chain also passes through widgets that are not in the list, such as the inner
            // parts of the grid. They are skipped, so that only the relative order of the listed
            // controls counts.
            if (expected.contains(w) && !met.contains(w)) met.append(w);
            w = w->nextInFocusChain();
        } while (w != Form->Edit1);
        QCOMPARE(met, expected);
    }

    // The normal course of a session from Button1 to Button2. The log is compared as a whole and
    // not searched, so an extra line, a missing empty line or a wrong line end fails the test.
    void fullLoginIsLoggedByteForByte() {
        ScriptedServer server;
        LoginScript(server).Send("+OK 2 320\r\n").Expect("QUIT").Send("+OK bye\r\n").Close();
        server.Start();
        TypeLogin(server.Port());
        Form->Button1->click();
        QVERIFY(SessionPattern());
        // MessageCount is taken from the reply to STAT, the last step of the login. Once it is 2
        // the log holds all the entries compared next.
        QTRY_VERIFY_WITH_TIMEOUT(Form->MessageCount() == 2, 5000);
        // USER and PASS are logged without their arguments, so neither name nor password appears.
        // The entry for STAT carries the figures of the reply a second time: "+OK 2 320" is
        // followed by "Count Mail: 2 Sum Size: 320" on the same line.
        QCOMPARE(QByteArray::fromStdString(Form->LogText()),
                 QByteArray("Connect IP:127.0.0.1\r\n+OK ready\r\n\r\n" kPlainCapa
                            "USER\r\n+OK\r\n\r\n"
                            "PASS\r\n+OK logged in\r\n\r\n"
                            "STAT\r\n+OK 2 320 Count Mail: 2 Sum Size: 320\r\n\r\n"));
        QVERIFY(Form->Timer1->isActive());
        QVERIFY(SessionPattern());
        QCOMPARE(Form->KrPop3List1->HostName(), std::string("127.0.0.1"));

        Form->Button2->click();
        // The click sets the stop flag and returns the buttons to idle at once. The reply to QUIT
        // comes later through the event loop, hence the waiting check after these two.
        QVERIFY(StopListing);
        QVERIFY(IdlePattern());
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("QUIT\r\n+OK bye\r\n\r\n") != std::string::npos, 5000);
        QVERIFY(server.WaitFinished(2000));
        // The message argument may be evaluated even when the check passes, so it must not index
        // an empty list. That is why emptiness is tested a second time inside it.
        QVERIFY2(server.Errors().empty(), server.Errors().empty() ? "" : server.Errors()[0].c_str());
        // The socket is closed from the event loop once the server has hung up, so this check has
        // to wait as well.
        QTRY_COMPARE(Form->KrPop3List1->Socket(), 0u);
        QCOMPARE(Beeps, 0);
    }

    // With no mail there is nothing to list, so the window sends QUIT by itself, without a click
    // on Button2. The log has the line "POP3 - No mail" in the place where the entry for STAT
    // would otherwise stand.
    void emptyMailboxEndsTheSession() {
        ScriptedServer server;
        LoginScript(server).Send("+OK 0 0\r\n").Expect("QUIT").Send("+OK bye\r\n").Close();
        server.Start();
        TypeLogin(server.Port());
        Form->Button1->click();
        // A log entry is written together with the reply to its command. As soon as QUIT is found,
        // "+OK bye" is there too, and the full comparison can follow without another wait.
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("QUIT") != std::string::npos, 5000);
        QCOMPARE(QByteArray::fromStdString(Form->LogText()),
                 QByteArray("Connect IP:127.0.0.1\r\n+OK ready\r\n\r\n" kPlainCapa
                            "USER\r\n+OK\r\n\r\n"
                            "PASS\r\n+OK logged in\r\n\r\n"
                            "POP3 - No mail\r\n\r\n"
                            "QUIT\r\n+OK bye\r\n\r\n"));
        QVERIFY(IdlePattern());
        QVERIFY(StopListing);
        // The timer starts after a login that found mail. Here it must have stayed off, or a
        // listing would begin in a session that is over.
        QVERIFY(!Form->Timer1->isActive());
        QCOMPARE(Form->MessageCount(), 0);
        QVERIFY(server.WaitFinished(2000));
    }

    // A refused STAT is handled like an empty mailbox: the same line in the log, no entry for
    // STAT, and a QUIT sent by the window itself.
    void negativeStatEndsTheSessionToo() {
        ScriptedServer server;
        LoginScript(server).Send("-ERR mailbox locked\r\n").Expect("QUIT").Send("+OK\r\n");
        server.Start();
        TypeLogin(server.Port());
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("QUIT") != std::string::npos, 5000);
        QVERIFY(Form->LogText().find("POP3 - No mail\r\n") != std::string::npos);
        QVERIFY(Form->LogText().find("STAT") == std::string::npos);
        QVERIFY(IdlePattern());
    }

    // A refused USER is not treated like a refused STAT. No PASS follows, but the session stays
    // open with the buttons in the session state, and the user ends it with Button2.
    void negativeUserStopsTheChainAndKeepsTheSession() {
        ScriptedServer server;
        Greet(server).Expect("USER demo").Send("-ERR who?\r\n").Expect("QUIT").Send("+OK\r\n");
        server.Start();
        TypeLogin(server.Port());
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("USER") != std::string::npos, 5000);
        QTest::qWait(150);  // nothing more is sent
        QCOMPARE(QByteArray::fromStdString(Form->LogText()),
                 QByteArray("Connect IP:127.0.0.1\r\n+OK ready\r\n\r\n" kPlainCapa "USER\r\n-ERR who?\r\n\r\n"));
        QVERIFY(SessionPattern());
        // Checked at the server's end: after the pause it has received these two lines and nothing
        // else, so the password did not go out after the refusal.
        QCOMPARE(server.Received(), (std::vector<std::string>{"CAPA", "USER demo"}));
        Form->Button2->click();
        QVERIFY(server.WaitFinished(3000));
        QVERIFY(server.Errors().empty());
    }

    // The column kind selects how failureBoxes provokes the failure, and text is what the box must
    // say. On Linux a refused connection is error 111, the number in the first row.
    void failureBoxes_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("refused") << "refused" << QStringLiteral("Ошибка сокета Ошибка: 111");
        QTest::newRow("greeting timeout") << "silent" << QStringLiteral("Время ожидания ответа сервера истекло");
        QTest::newRow("host not found") << "nohost" << QStringLiteral("Хост не найден");
        QTest::newRow("lookup timeout") << "lookuptimeout"
                                        << QStringLiteral("Время ожидания преобразования имён истекло");
        QTest::newRow("server hangs up") << "hangup" << QStringLiteral("Ошибка сокета Сервер закрыл соединение");
    }

    void failureBoxes() {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        ScriptedServer server;
        // For the other kinds the server has no script. It accepts the connection and says
        // nothing, which is exactly what the row "silent" needs to run into the time limit for the
        // greeting.
        if (kind == "hangup") Greet(server).Expect("USER demo").Close();
        server.Start();
        TypeLogin(kind == "refused" ? testsupport::RefusedPort() : server.Port());
        // A host of blanks is empty once trimmed, which gives "host not found" without asking any
        // name server.
        if (kind == "nohost") Form->Edit1->setText(QStringLiteral("   "));
        // Keeps the row "silent" short: the box comes after about 200 ms, well within the 5
        // seconds allowed below.
        Form->KrPop3List1->SetTimeoutConnect(200);
        SeenBox box;
        box.Events = &Events;
        // Has to be armed before the click. The box is modal, and a test that waited for it first
        // and dismissed it afterwards would never get that far.
        DismissNextBox(&box);
        Form->Button1->click();
        // The component's own lookup time limit is covered with the scripted
        // layer; here the window's answer to it.
        if (kind == "lookuptimeout") Form->KrPop3List1Timeout(Form->KrPop3List1.get());
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 5000);
        QCOMPARE(box.Caption, QStringLiteral("Birchlow"));
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Icon, QMessageBox::NoIcon);
        QCOMPARE(Beeps, 1);
        QCOMPARE(Events, (QStringList{"beep", "box"}));  // the beep comes first
        // The box is seen and dismissed while the failure is still being handled, so the return to
        // the idle buttons is waited for and not checked at once.
        QTRY_VERIFY(IdlePattern());
        QVERIFY(StopListing);
        QCOMPARE(Form->KrPop3List1->Socket(), 0u);
        QVERIFY(!Form->KrPop3List1->LookupPending());
    }

    // A name needs a lookup where an address does not, so Button2 is clicked while there is no
    // connection yet. QUIT cannot be sent then, and the window reports that as a socket error.
    void disconnectWhileResolvingReportsTheUnsentQuit() {
        Form->Edit1->setText(QStringLiteral("localhost"));
        Form->Edit4->setText(QStringLiteral("1"));
        Form->Button1->click();
        QVERIFY(SessionPattern());
        SeenBox box;
        DismissNextBox(&box);
        Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(box.Seen, 3000);
        // Only the beginning of the text is compared, so the test does not depend on the
        // particular error number.
        QVERIFY(box.Text.startsWith(QStringLiteral("Ошибка сокета Ошибка: ")));
        QVERIFY(IdlePattern());
        // Gives a late answer of the lookup time to arrive. It must not bring the ended session
        // back to life.
        QTest::qWait(100);
        QVERIFY(!Form->KrPop3List1->LookupPending());
    }

    // The box quotes the port after trimming: two blanks become '' and " abc " becomes 'abc',
    // while the blank inside "1 10" stays. The numbers past the range are chosen to show a cut to
    // 16 bits: 65646 - 65536 is 110 and the low 16 bits of $FFFFF are 65535, so both would pass as
    // valid ports if they were cut before the check.
    void portErrors_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << "  " << QStringLiteral("'' is not a valid integer value.");
        QTest::newRow("letters") << " abc " << QStringLiteral("'abc' is not a valid integer value.");
        QTest::newRow("inner blank") << "1 10" << QStringLiteral("'1 10' is not a valid integer value.");
        QTest::newRow("beyond 16 bits") << "65646"
                                        << QStringLiteral("'65646' is not a valid port number (1 to 65535).");
        QTest::newRow("just past the highest") << "65536"
                                               << QStringLiteral("'65536' is not a valid port number (1 to 65535).");
        QTest::newRow("zero") << "0" << QStringLiteral("'0' is not a valid port number (1 to 65535).");
        QTest::newRow("negative") << "-110" << QStringLiteral("'-110' is not a valid port number (1 to 65535).");
        QTest::newRow("hex beyond") << "$FFFFF" << QStringLiteral("'$FFFFF' is not a valid port number (1 to 65535).");
    }

    void portErrors() {
        QFETCH(QString, port);
        QFETCH(QString, text);
        // Fills the grid with the remains of an earlier listing. A click on Button1 clears it
        // before the port is checked, so the grid is back to two rows and an empty cell even
        // though no connection is made.
        Form->StringGrid1->SetRowCount(4);
        Form->StringGrid1->SetCells(1, 1, QStringLiteral("old"));
        Form->Edit1->setText(QStringLiteral("localhost"));
        Form->Edit4->setText(port);
        SeenBox box;
        DismissNextBox(&box);
        Form->Button1->click();
        // No waiting here, unlike in failureBoxes: the port is checked inside the click itself, so
        // the box has come and gone by the time click() returns.
        QVERIFY(box.Seen);
        QCOMPARE(box.Caption, QStringLiteral("Birchlow"));
        QCOMPARE(box.Text, text);
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QVERIFY(IdlePattern());
        QVERIFY(!Form->KrPop3List1->LookupPending());
        QCOMPARE(Form->StringGrid1->RowCount(), 2);
        QCOMPARE(Form->StringGrid1->Cells(1, 1), QString());
        // The component keeps its earlier port, 110. A rejected value must not reach it, not even
        // in part.
        QCOMPARE(Form->KrPop3List1->Port(), 110);
    }

    // A leading $ marks a hexadecimal number: $6E is 6 * 16 + 14 = 110, and the blanks around it
    // are dropped. The other two rows are the ends of the range, both of which are accepted.
    void portsTaken_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("number");
        QTest::newRow("hexadecimal") << " $6E " << 110;
        QTest::newRow("lowest") << "1" << 1;
        QTest::newRow("highest") << "65535" << 65535;
    }

    void portsTaken() {
        QFETCH(QString, port);
        QFETCH(int, number);
        Form->Edit1->setText(QStringLiteral("localhost"));
        Form->Edit4->setText(port);
        Form->Button1->click();
        QCOMPARE(Form->KrPop3List1->Port(), number);
        QVERIFY(SessionPattern());
        // Ends the attempt at the component itself. Button2 would try to send QUIT without a
        // connection and bring up the box that disconnectWhileResolvingReportsTheUnsentQuit waits
        // for.
        Form->KrPop3List1->Disconnect();
    }

    // Text typed at the end of the pane: the entry follows it after a line
    // break and brings no empty line of its own; the next entry does again.
    void logEntryAfterTypedTextStartsOnANewLine() {
        ScriptedServer server;
        Greet(server, "+OK hi\r\n").Expect("USER demo").Send("-ERR\r\n");
        server.Start();
        TypeLogin(server.Port());
        // The text has no line break at its end, which is the case under test: the window has to
        // add one before "Connect".
        Form->Memo1->setPlainText(QStringLiteral("note"));
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("USER") != std::string::npos, 5000);
        // In the other tests an empty line follows the greeting. Here a single line end stands
        // between "+OK hi" and CAPA, and the empty line is back from the CAPA entry on.
        QCOMPARE(QByteArray::fromStdString(Form->LogText()),
                 QByteArray("note\r\nConnect IP:127.0.0.1\r\n+OK hi\r\n" kPlainCapa "USER\r\n-ERR\r\n\r\n"));
    }

    void clearEmptiesOnlyTheLog() {
        ScriptedServer server;
        // The script leaves PASS without an answer. Nothing can be logged after the entry for
        // USER, so the log is still empty when it is compared after Button5.
        Greet(server, "+OK hi\r\n").Expect("USER demo").Send("+OK\r\n").Expect("PASS secret");
        server.Start();
        TypeLogin(server.Port());
        Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(Form->LogText().find("USER") != std::string::npos, 5000);
        Form->Button5->click();
        QCOMPARE(Form->LogText(), std::string());
        QVERIFY(SessionPattern());
        QVERIFY(Form->KrPop3List1->Socket() != 0u);
    }

    // Clicks Button6 twice. The click does not return until the box is closed, so the checks on
    // the open box have to run from a timer inside its own event loop.
    void aboutIsANewModalBoxEachTime() {
        QList<QDialog*> seen;
        for (int i = 0; i < 2; ++i) {
            QTimer::singleShot(50, [&] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                QVERIFY(box != nullptr);
                // AboutBox points to the box while it is open and must be null again after the
                // click, so the second round cannot be handed the first box.
                QCOMPARE(box, static_cast<QDialog*>(AboutBox));
                seen.append(box);
                box->accept();
            });
            Form->Button6->click();
            QCOMPARE(AboutBox, nullptr);
        }
        // Counts the rounds and does not compare the pointers: a new box may well be given the
        // address of the one deleted before it.
        QCOMPARE(seen.size(), 2);
    }

    // Goes both ways: values saved by SettingsFile must appear in the boxes, and values typed into
    // the boxes must be in the file after the close. Blanks and the tab are kept in both
    // directions; trimming is left to the login.
    void settingsAreLoadedAndSaved() {
        Form.reset();
        SettingsValues stored;
        stored.Host = QStringLiteral(" mail.example.org ");
        stored.User = QStringLiteral("пользователь");
        stored.Pass = QStringLiteral(" p@ss\t");
        stored.Port = QStringLiteral("995");
        QVERIFY(Settings().Save(stored));
        NewForm();
        QCOMPARE(Form->Edit1->text(), stored.Host);
        QCOMPARE(Form->Edit2->text(), stored.User);
        QCOMPARE(Form->MaskEdit1->text(), stored.Pass);
        QCOMPARE(Form->Edit4->text(), stored.Port);

        // Every box different from every other, so a value under the wrong key shows.
        Form->Edit1->setText(QStringLiteral("host.example.org"));
        Form->Edit2->setText(QStringLiteral("Пётр"));
        Form->MaskEdit1->setText(QStringLiteral("typed but never used"));
        Form->Edit4->setText(QStringLiteral(" 110 "));
        // Closing the window is what saves the boxes. No login took place, so a value need not
        // have been used to be kept.
        QVERIFY(Form->close());
        const SettingsValues saved = Settings().Load();
        QCOMPARE(saved.Host, QStringLiteral("host.example.org"));
        QCOMPARE(saved.User, QStringLiteral("Пётр"));
        QCOMPARE(saved.Pass, QStringLiteral("typed but never used"));
        QCOMPARE(saved.Port, QStringLiteral(" 110 "));
        QFile file(Settings().Path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // Reads the raw file: Load above gave the password back, yet its text must not stand in
        // the file as typed.
        QVERIFY(!file.readAll().contains("typed but never used"));
    }

    // Three contents of the pass line. The damaged value is shown as an empty box, but closing the
    // window must leave the line as it was and not write the empty box over it. For "no password"
    // the expected line is "pass=\n" and not an empty array, since an empty array selects the
    // other check.
    void storedPasswordForms_data() {
        QTest::addColumn<QByteArray>("pass");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QByteArray>("kept");  // the pass line after the close; empty: newly protected
        QTest::newRow("plain value of an older file") << QByteArray(" old plain ") << QStringLiteral(" old plain ")
                                                      << QByteArray();
        QTest::newRow("damaged protected value kept") << QByteArray("sodium:v1:AAAAdamaged") << QString()
                                                      << QByteArray("pass=sodium:v1:AAAAdamaged\n");
        QTest::newRow("no password") << QByteArray() << QString() << QByteArray("pass=\n");
    }

    void storedPasswordForms() {
        QFETCH(QByteArray, pass);
        QFETCH(QString, shown);
        QFETCH(QByteArray, kept);
        Form.reset();
        QFile file(Settings().Path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Written by hand and not through Save, which would protect the value. This is the only
        // way to get a plain or a damaged password into the file.
        file.write("[main]\nhost=h\nuser=u\npass=" + pass + "\nport=110\n");
        file.close();
        NewForm();
        QCOMPARE(Form->MaskEdit1->text(), shown);
        QVERIFY(Form->close());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray saved = file.readAll();
        if (kept.isEmpty()) {
            // A plain password is replaced by a protected one at the first close, and its old text
            // must be gone from the file.
            QVERIFY(saved.contains("pass=sodium:v2:"));
            QVERIFY(!saved.contains(shown.toUtf8()));
        } else {
            QVERIFY2(saved.contains(kept), saved.constData());
        }
        QCOMPARE(Settings().Load().Pass, shown);
        // Applies to all three rows: after the close neither the group nor others may read the
        // file, whatever permissions it had when the test created it.
        QCOMPARE(QFileInfo(file).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }

    // If the settings cannot be saved, close() returns false and the window stays open, so what
    // was typed is not lost without a word.
    void unwritableSettingsKeepTheWindowOpen() {
        Form.reset();
        // A settings path below a regular file cannot be written, even as root.
        QFile blocker(Dir->filePath(QStringLiteral("blocker")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        Form = std::make_unique<TMainForm>(Settings(QStringLiteral("blocker/birchlow.ini")));
        Form->show();
        SeenBox box;
        // Armed before close(), because the error box comes up inside that call and holds it until
        // it is dismissed.
        DismissNextBox(&box);
        QVERIFY(!Form->close());
        QVERIFY(box.Seen);
        QCOMPARE(box.Text, QStringLiteral("Unable to write to %1.").arg(Dir->filePath("blocker/birchlow.ini")));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        QVERIFY(Form->isVisible());
    }

    // A link in the place of the settings folder is refused, never written
    // through: the box names the path and why, and the window keeps what
    // was typed.
    void linkedSettingsFolderIsRefusedInABox() {
        Form.reset();
        const QString elsewhere = Dir->filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        QVERIFY(QFile::link(elsewhere, Dir->filePath(QStringLiteral("linked"))));
        Form = std::make_unique<TMainForm>(Settings(QStringLiteral("linked/birchlow.ini")));
        Form->show();
        Form->Edit1->setText(QStringLiteral("kept.example.org"));
        SeenBox box;
        DismissNextBox(&box);
        QVERIFY(!Form->close());
        QVERIFY(box.Seen);
        // The first path is the file that was to be written, the second the folder that turned out
        // to be a link.
        QCOMPARE(box.Text, QStringLiteral("Unable to write to %1: %2 is a symbolic link; nothing is written through one.")
                               .arg(Dir->filePath(QStringLiteral("linked/birchlow.ini")), Dir->filePath(QStringLiteral("linked"))));
        QCOMPARE(box.Icon, QMessageBox::Critical);
        // The target of the link is looked at as well: the refusal must come before a file is
        // created there, not after.
        QVERIFY(QDir(elsewhere).isEmpty());
        QCOMPARE(Form->Edit1->text(), QStringLiteral("kept.example.org"));
        QVERIFY(Form->isVisible());
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because a class with Q_OBJECT is declared in this source and not in a header.
QTEST_MAIN(MainFormTest)
#include "MainFormTest.moc"
