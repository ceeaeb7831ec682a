// The message view, offscreen: what it shows for the mail people get
// (charsets, transfer encodings, HTML only, alternatives, attachments,
// undeclared text under Win and Koi), the files it writes, and views opened
// during a listing against a scripted server and a real Dovecot (which
// takes requests ahead): every reply reaches the one that asked for it, and
// the log keeps the command and status line only.

#include <QAbstractItemModel>
#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTreeWidget>
#include <sys/stat.h>

#include "DovecotServer.h"
#include "MessageFiles.h"
#include "MessageView.h"
#include "TemporaryFiles.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using testsupport::ScriptedServer;
using namespace windowtest;

namespace {

// "Привет" in KOI8-R and in Windows-1251.
const std::string kKoiHello = "\xF0\xD2\xC9\xD7\xC5\xD4";
// The same word as above in other bytes. The first byte of the KOI8-R form, F0, is П there but р
// in Windows-1251, so a text decoded with the wrong table cannot pass for the right one.
const std::string kWinHello = "\xCF\xF0\xE8\xE2\xE5\xF2";
// What both byte strings must look like once decoded with their own charset.
const QString kHello = QStringLiteral("Привет");

// A RETR reply carrying Message (LF or CRLF lines), dot-stuffed.
std::string RetrReply(const std::string& Message) {
    // The size counts the message as given, before dots are doubled and a last line end is added.
    std::string reply = "+OK " + std::to_string(Message.size()) + " octets\r\n";
    // Starts as true, because a dot as the very first character of the message has to be doubled
    // too.
    bool lineStart = true;
    for (char c : Message) {
        // A line that starts with a dot gets a second one, as POP3 requires: ".profile" goes out
        // as "..profile". Without it a line holding a single dot would end the reply early.
        if (lineStart && c == '.') reply += '.';
        reply += c;
        lineStart = c == '\n';
    }
    // The closing dot must stand on a line of its own, so a message without a final line break is
    // given one. One that ends in LF is left as it is.
    if (!lineStart) reply += "\r\n";
    return reply + ".\r\n";
}

// Header fields are labels and the body is a text pane, so both kinds are tried under one name.
// Name must belong to one of the two, since the second lookup is used without a check.
QString Shown(const TMessageView& View, const char* Name) {
    if (const auto* label = View.findChild<QLabel*>(QString::fromLatin1(Name))) return label->text();
    return View.findChild<QPlainTextEdit*>(QString::fromLatin1(Name))->toPlainText();
}

// Joins the two columns as "name|type", so that a whole list of attachments can be compared with a
// list of strings in one step.
QStringList AttachmentRows(const TMessageView& View) {
    QStringList rows;
    const auto* list = View.findChild<QTreeWidget*>(QStringLiteral("Attachments"));
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << item->text(0) + QLatin1Char('|') + item->text(1);
    }
    return rows;
}

// A file that cannot be opened gives a marker and not an empty array, so a missing file is not
// mistaken for an empty one.
QByteArray FileBytes(const QString& Path) {
    QFile file(Path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

// The permission bits of Path.
inline int ModeOf(const QString& Path) {
    // A failed stat gives -1, which equals no real mode. The mask keeps the set-ID and sticky bits
    // too, so a comparison with 0700 also demands that those are off.
    struct stat info {};
    if (::stat(QFile::encodeName(Path).constData(), &info) != 0) return -1;
    return static_cast<int>(info.st_mode & 07777);
}

// Checks TMessageView in two ways. Tests of decoding and saving hand a finished RETR reply
// straight to a view through Read, wait until it is ready and look at its labels, panes and files.
// Tests of sessions go through the main window in F, which connects to a server, lists the mailbox
// and sends the RETR of each view among its own requests. init and cleanup build and destroy that
// window around every test and data row, and cleanup also removes the hook for opening files.
class MessageViewTest : public QObject {
    Q_OBJECT

    FormFixture F;

    // A view that has read Message, with the Koi or Win choice.
    std::unique_ptr<TMessageView> Read(const std::string& Message, bool Koi) {
        // The view deletes itself on closing unless told otherwise. Here the unique_ptr owns it,
        // so that has to be switched off, or a close would lead to a double deletion.
        auto view = std::make_unique<TMessageView>(1, nullptr);
        view->setAttribute(Qt::WA_DeleteOnClose, false);
        view->ShowReply(RetrReply(Message), true, Koi);
        // ShowReply may return before the message has been worked through, so the event loop runs
        // until the view is ready. After 10 seconds the result is null, and callers have to check
        // it before use.
        if (!QTest::qWaitFor([&] { return view->IsReady(); }, 10000)) return nullptr;
        return view;
    }

private slots:
    void init() { F.Create(); }
    // The hook may refer to local variables of the test that set it, so it must not stay in place
    // for the next one.
    void cleanup() {
        F.Destroy();
        platform::SetOpenFileHook(nullptr);
    }

    // Each row gives a raw message, the Win or Koi choice and the texts that the view must show.
    // Where a charset is declared, the choice is often set to the other one, so that a view which
    // followed it would show wrong letters.
    void showsTheMessage_data() {
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<bool>("koi");
        QTest::addColumn<QString>("subject");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("attachments");
        // Saves naming the types in every row. Most messages have no attachments, so that list is
        // empty unless given.
        const auto row = [](const char* Name, const std::string& Message, bool Koi, const QString& Subject,
                            const QString& From, const QString& Body, const QStringList& Attachments = {}) {
            QTest::newRow(Name) << QByteArray::fromStdString(Message) << Koi << Subject << From << Body << Attachments;
        };
        // A declared charset is read as declared, whatever the choice, and
        // so are raw 8-bit header bytes, as in the grid.
        row("plain KOI8-R, Win", "From: Ivan <ivan@example.ru>\nSubject: " + kKoiHello +
                                     "\nContent-Type: text/plain; charset=koi8-r\n\n" + kKoiHello + "!\n",
            false, kHello, "Ivan <ivan@example.ru>", kHello + "!\n");
        // The Content-Type header is folded onto a second line and its charset is in quotes; both
        // forms must be understood. The Koi choice is the wrong one for these bytes and must have
        // no effect.
        row("Windows-1251 declared, Koi", "From: " + kWinHello + " <olga@example.ru>\nSubject: " + kWinHello +
                                              "\nContent-Type: text/plain;\n charset=\"windows-1251\"\n\n" +
                                              kWinHello + "\n",
            true, kHello, kHello + " <olga@example.ru>", kHello + "\n");
        // Subject and body are encoded in different ways, the one as an encoded word and the other
        // by its transfer encoding. The encoded body has no line break at its end, so none is
        // expected after the exclamation mark.
        row("base64 Windows-1251",
            "From: olga@example.ru\nSubject: =?windows-1251?B?z/Do4uXy?=\nMIME-Version: 1.0\n"
            "Content-Type: text/plain; charset=windows-1251\nContent-Transfer-Encoding: base64\n\nz/Do4uXyIQ==\n",
            true, kHello, "olga@example.ru", kHello + "!");
        // The style and script elements must leave no text, the image vanishes, and the two
        // paragraphs end up with an empty line between them. The "=" at the end of a line is a
        // soft break of quoted-printable and joins the lines, and "=3D" is an equals sign.
        row("quoted-printable UTF-8 HTML only",
            "From: =?UTF-8?Q?=D0=9F=D0=B5=D1=82=D1=8F?= <p@example.org>\nSubject: HTML\n"
            "Content-Type: text/html; charset=utf-8\nContent-Transfer-Encoding: quoted-printable\n\n"
            "<html><head><style>p {color: red}</style><script>alert(1)</script></head>\n"
            "<body><p>=D0=9F=D1=80=D0=B8=D0=B2=D0=B5=D1=82, <b>world</b>!</p>=\n<p>Second <img src=3D\"http://example.com/x.png\">"
            "paragraph</p></body></html>\n",
            true, "HTML", QStringLiteral("Петя <p@example.org>"), kHello + ", world!\n\nSecond paragraph");
        // Of the two versions the plain one is shown, and the text before the first boundary is
        // not. The line break in front of a boundary belongs to the boundary in MIME, so the
        // expected body has none at its end.
        row("multipart/alternative",
            "Subject: alt\nContent-Type: multipart/alternative; boundary=\"sep\"\n\npreamble\n"
            "--sep\nContent-Type: text/plain; charset=utf-8\nContent-Transfer-Encoding: 8bit\n\nplain \xD0\x9F\n"
            "--sep\nContent-Type: text/html; charset=utf-8\n\n<p>html version</p>\n--sep--\n",
            true, "alt", "", QStringLiteral("plain П"));
        // The file name is an encoded word inside a quoted parameter. The standard does not
        // provide for that, but mail programs send it, so it has to be decoded all the same. The
        // attachment appears in the list and leaves the body alone.
        row("attachment with an encoded file name",
            "Subject: report\nContent-Type: multipart/mixed; boundary=b\n\n"
            "--b\nContent-Type: text/plain; charset=us-ascii\n\nSee the attachment.\n"
            "--b\nContent-Type: application/pdf; name=\"=?UTF-8?B?0L7RgtGH0ZHRgi5wZGY=?=\"\n"
            "Content-Disposition: attachment; filename=\"=?UTF-8?B?0L7RgtGH0ZHRgi5wZGY=?=\"\n"
            "Content-Transfer-Encoding: base64\n\nJVBERi0xLjQK\n--b--\n",
            true, "report", "", "See the attachment.", {QStringLiteral("отчёт.pdf|application/pdf")});
        // A name that would read as another (U+202E turns "eviltxt.exe" into
        // "evilexe.txt" on screen), or carry escapes, is listed as it saves.
        row("attachment names with bidi and control characters",
            "Subject: spoof\nContent-Type: multipart/mixed; boundary=b\n\n"
            "--b\nContent-Type: text/plain; charset=us-ascii\n\nSee the attachment.\n"
            "--b\nContent-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename*=UTF-8''evil%E2%80%AEtxt.exe\n\nx\n"
            "--b\nContent-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename=\"=?UTF-8?Q?a=1B[31m=E2=81=A6b.txt?=\"\n\ny\n--b--\n",
            true, "spoof", "", "See the attachment.",
            {QStringLiteral("eviltxt.exe|application/octet-stream"), QStringLiteral("a[31mb.txt|application/octet-stream")});
        // No charset: the Win/Koi choice decides, as for the log pane.
        const std::string undeclared = "Subject: " + kKoiHello + "\n\n" + kKoiHello + "\n";
        // The bytes are KOI8-R, so this choice gives the right word in both the subject and the
        // body.
        row("no charset, Koi", undeclared, true, kHello, "", kHello + "\n");
        // The same bytes under the other choice: F0 D2 C9 D7 C5 D4 read as Windows-1251 are
        // "рТЙЧЕФ". This wrong text is the expected one, as it shows that the choice is followed
        // and nothing is detected automatically.
        row("no charset, Win", undeclared, false, QStringLiteral("рТЙЧЕФ"), "", QStringLiteral("рТЙЧЕФ\n"));
        row("no charset, Win, Windows-1251 text", "Subject: " + kWinHello + "\n\n" + kWinHello + "\n", false, kHello,
            "", kHello + "\n");
    }
    void showsTheMessage() {
        QFETCH(QByteArray, message);
        QFETCH(bool, koi);
        const auto view = Read(message.toStdString(), koi);
        // The view reads the message anew for each row. QTEST compares the value with the named
        // column of the current row.
        QVERIFY(view);
        QTEST(Shown(*view, "Subject"), "subject");
        QTEST(Shown(*view, "From"), "from");
        QTEST(Shown(*view, "Body"), "body");
        QTEST(AttachmentRows(*view), "attachments");
    }

    // A body of megabytes: the first million characters, and a note of the rest.
    void longBodyIsShownUpToAMillionCharacters() {
        // A line of 80 bytes that shows as 79 characters, because the view has a single LF at the
        // end of the line. The calculation of characters below depends on this.
        const std::string line = std::string(78, 'x') + "\r\n";
        std::string body;
        while (body.size() < 3 * 1024 * 1024) body += line;
        const auto view = Read("Subject: long\r\n\r\n" + body, true);
        QVERIFY(view);
        const QString shown = Shown(*view, "Body");
        // The loop stops at 39322 lines, which is 3145760 bytes. Less one CR for each line, that
        // is 3106438 characters, so the note has to speak of 3106438 - 1048576 = 2057862 more.
        const qsizetype characters = static_cast<qsizetype>(body.size() - body.size() / line.size());  // LF only
        const QString note = QStringLiteral("\n\n[The text goes on for %1 more characters.").arg(characters - 1024 * 1024);
        QVERIFY2(shown.startsWith(QString(78, QLatin1Char('x')) + QLatin1Char('\n')), "the text begins as sent");
        // The note must begin exactly where the limit falls, after 1048576 characters, even though
        // that is in the middle of a line.
        QCOMPARE(shown.indexOf(note), 1024 * 1024);
        // 17 is the length of the header in front of the body, "Subject: long" with two line ends:
        // 13 + 4.
        QCOMPARE(view->Message().size(), body.size() + 17);  // the whole message is still there to save
    }

    void toAndCcAndDateAreShown() {
        // The Cc header is folded onto a second line, and its two parts must come out joined by
        // one blank. The date is expected just as it was sent, not converted to the local time
        // zone.
        const auto view = Read("To: =?UTF-8?B?0JDQvdGP?= <a@example.org>\nCc: c@example.org,\n d@example.org\n"
                               "Date: Tue, 14 Nov 2023 22:13:21 +0000\n\nx\n",
                               true);
        QVERIFY(view);
        QCOMPARE(Shown(*view, "To"), QStringLiteral("Аня <a@example.org>"));
        QCOMPARE(Shown(*view, "Cc"), QStringLiteral("c@example.org, d@example.org"));
        QCOMPARE(Shown(*view, "Date"), QStringLiteral("Tue, 14 Nov 2023 22:13:21 +0000"));
    }

    void refusedRetrShowsTheServersAnswer() {
        TMessageView view(7, nullptr);
        // This view lives on the stack, so it must not be deleted by its own close.
        view.setAttribute(Qt::WA_DeleteOnClose, false);
        view.ShowReply("-ERR no such message\r\n", false, true);
        // Ready at once, without a wait: the false passed above says that RETR was refused, so
        // there is no message to work through. The answer of the server takes the place of the
        // body, and nothing is left to save.
        QVERIFY(view.IsReady());
        QVERIFY(Shown(view, "Body").contains(QStringLiteral("-ERR no such message")));
        QVERIFY(view.Message().empty());
    }

    // As received: line ends, dot lines, 8-bit and zero bytes all kept.
    void savesTheMessageByteForByte() {
        // The length is given because the text contains a zero byte; without it the string would
        // end there. It has to match the literal: 14 bytes of header, 10, 4, 5 and 6 for the next
        // four lines and 9 for the last make 48. A change to the text needs a new count.
        const std::string message = std::string("Subject: x\r\n\r\n.profile\r\n..\r\nlone\nline\r\n\xF0\x00\xFF end\r\n", 48);
        const auto view = Read(message, true);
        QVERIFY(view);
        // RetrReply doubled the dots, sending ".." as "...", so equality shows that the view takes
        // exactly one dot off again. The lone LF must not have become CRLF either.
        QCOMPARE(QByteArray::fromStdString(view->Message()), QByteArray::fromStdString(message));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("saved.eml"));
        // SaveMessage returns the text of the error, so an empty string means success.
        // SaveAttachment below follows the same rule.
        QCOMPARE(view->SaveMessage(path), QString());
        QCOMPARE(FileBytes(path), QByteArray::fromStdString(message));
    }

    // Three names that try to leave the folder: one with encoded slashes and control characters,
    // one with backslashes and one that is nothing but "..". Saved, they must become
    // "evil[31m.txt", "win.ini" and "attachment".
    void attachmentNamesStayInsideTheChosenFolder() {
        const auto view = Read(
            "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: text/plain\n\nx\n"
            "--b\nContent-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename*=UTF-8''..%2F..%2F.%2Fev%01il%0A%1B%5B31m.txt\n\nfirst\n"
            "--b\nContent-Type: application/octet-stream\n"
            "Content-Disposition: attachment; filename=\"..\\\\..\\\\win.ini\"\n\nsecond\n"
            "--b\nContent-Type: application/octet-stream\nContent-Disposition: attachment; filename=\"..\"\n\nthird\n"
            "--b--\n",
            true);
        QVERIFY(view);
        QCOMPARE(view->Shown()->Attachments.size(), std::size_t(3));
        QTemporaryDir top;
        // The chosen folder lies inside another temporary one, so that a file written one level
        // too high can be found by listing the outer folder.
        QVERIFY(QDir(top.path()).mkdir(QStringLiteral("chosen")));
        const QString chosen = top.filePath(QStringLiteral("chosen"));
        const QStringList expected{QStringLiteral("evil[31m.txt"), QStringLiteral("win.ini"),
                                   QStringLiteral("attachment")};
        const QByteArray data[] = {"first", "second", "third"};
        for (int i = 0; i < 3; ++i) {
            QString written;
            QCOMPARE(view->SaveAttachment(i, chosen, written), QString());
            // Asks where the file really went, which also covers a name that climbs higher than
            // the outer folder.
            QCOMPARE(QFileInfo(written).absolutePath(), QFileInfo(chosen).absoluteFilePath());
            QCOMPARE(QFileInfo(written).fileName(), expected[i]);
            QCOMPARE(FileBytes(written), data[i]);
        }
        // Nothing beside the chosen folder; a second save does not replace the first.
        QCOMPARE(QDir(top.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList{QStringLiteral("chosen")});
        // The same attachment saved once more gets a number in front of its extension, " (2)", and
        // the first file keeps its contents.
        QString again;
        QCOMPARE(view->SaveAttachment(0, chosen, again), QString());
        QCOMPARE(QFileInfo(again).fileName(), QStringLiteral("evil[31m (2).txt"));
        QCOMPARE(FileBytes(top.filePath(QStringLiteral("chosen/evil[31m.txt"))), data[0]);
    }

    // Pairs of a name as sent and the name to save under. Everything up to the last slash or
    // backslash goes, as do leading dots and characters that cannot be seen, and a name with
    // nothing left becomes "attachment". The long one is cut to 200 characters in all, 196 plus
    // ".txt", so that the extension survives.
    void cleanNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("clean");
        QTest::newRow("plain") << "report.pdf" << "report.pdf";
        QTest::newRow("path") << "/etc/passwd" << "passwd";
        QTest::newRow("backslashes") << "C:\\Users\\a\\b.txt" << "b.txt";
        QTest::newRow("dot dot") << ".." << "attachment";
        QTest::newRow("hidden") << ".bashrc" << "bashrc";
        QTest::newRow("empty") << "" << "attachment";
        QTest::newRow("controls") << QStringLiteral("a\u0000b\tc\u007Fd\u202Ee.txt") << "abcde.txt";
        QTest::newRow("long") << QString(300, QLatin1Char('n')) + ".txt" << QString(196, QLatin1Char('n')) + ".txt";
    }
    void cleanNames() {
        QFETCH(QString, name);
        QTEST(CleanAttachmentName(name), "clean");
    }

    void opensAPrivateCopyInTheMailProgram() {
        const std::string message = "Subject: open me\r\n\r\nbody\r\n";
        const auto view = Read(message, true);
        QVERIFY(view);
        QString handed;
        // Takes the place of starting the real mail program. It notes the path and reports
        // success, so the test can compare what was handed over with what was written.
        platform::SetOpenFileHook([&](const QString& Path) {
            handed = Path;
            return true;
        });
        QString written;
        QCOMPARE(view->OpenInMailProgram(written), QString());
        QCOMPARE(handed, written);
        QVERIFY(written.endsWith(QStringLiteral(".eml")));
        // None of these four bits may be set: the copy holds a private message, so the group and
        // others get neither read nor write access.
        QCOMPARE(QFileInfo(written).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup |
                                                     QFileDevice::ReadOther | QFileDevice::WriteOther),
                 QFileDevice::Permissions());
        QCOMPARE(FileBytes(written), QByteArray::fromStdString(message));
        // In the program's own private folder, not the shared temporary one.
        QCOMPARE(QFileInfo(written).absolutePath(), TTemporaryFiles::ForThisRun().Folder());
        QCOMPARE(ModeOf(QFileInfo(written).absolutePath()), 0700);
        // ForThisRun is shared by the whole process and would keep the copy until the program
        // ends. The test removes it here and checks that the removal works.
        TTemporaryFiles::ForThisRun().RemoveOwn();
        QVERIFY(!QFileInfo::exists(written));
    }

    // The copies for other programs are the program's to remove: its own
    // when it ends (unless their handler still runs), those older than a
    // day left by an earlier run at the start of the next.
    void temporaryCopiesAreRemoved() {
        QTemporaryDir home;
        const QString folder = home.filePath(QStringLiteral("runtime/birchlow"));
        QString done, handled, failed;
        // A real process that runs long enough to play the program still reading its copy.
        // waitForStarted comes before the process ID is used, since there is none until then.
        QProcess handler;
        handler.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(handler.waitForStarted());
        {
            // The inner block is there for its end: the destructor of copies does the clean-up
            // that the checks after the block look at.
            TTemporaryFiles copies(folder);
            QCOMPARE(copies.Write("one", done), QString());
            QCOMPARE(copies.Write("two", handled), QString());
            QCOMPARE(copies.Write("three", failed), QString());
            // Three cases: handed over with 0, so there is no process to wait for; handed over to
            // a running process; and written but never handed over. The first and the third must
            // go at the end of the block, the second must stay.
            copies.HandedOver(done, 0);
            copies.HandedOver(handled, handler.processId());
            QVERIFY(QFileInfo::exists(done) && QFileInfo::exists(handled) && QFileInfo::exists(failed));
            QCOMPARE(ModeOf(folder), 0700);
            QCOMPARE(ModeOf(done), 0600);
        }
        QVERIFY(!QFileInfo::exists(done));
        QVERIFY(!QFileInfo::exists(failed));
        QVERIFY(QFileInfo::exists(handled));  // its handler still runs
        // Killed and waited for, so that the process is really gone before the later start is
        // tried.
        handler.kill();
        handler.waitForFinished();

        // A later start: what is older than a day goes, the rest stays.
        const auto age = [](const QString& Path, qint64 Seconds) {
            QFile file(Path);
            return file.open(QIODevice::Append) &&
                   file.setFileTime(QDateTime::currentDateTime().addSecs(-Seconds), QFileDevice::FileModificationTime);
        };
        // Returns the path, or an empty string if the file could not be made or its time not set,
        // which is checked once for all three below.
        const auto aged = [&](const QString& Name, qint64 Seconds) {
            const QString path = QDir(folder).filePath(Name);
            return age(path, Seconds) ? path : QString();
        };
        const QString old = aged(QStringLiteral("birchlow-old123.eml"), 2 * 86400);
        const QString recent = aged(QStringLiteral("birchlow-new123.eml"), 3600);
        // As old as the first file but not named like one of the program's copies. Age alone must
        // not be a reason to delete something.
        const QString foreign = aged(QStringLiteral("notes.txt"), 2 * 86400);
        QVERIFY(!old.isEmpty() && !recent.isEmpty() && !foreign.isEmpty());
        // Two days are 172800 seconds, well past the limit of one day. This copy was left behind
        // by the earlier object, and the new one has to find it by name and age.
        QVERIFY(age(handled, 2 * 86400));
        TTemporaryFiles(folder).RemoveStale();
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(!QFileInfo::exists(handled));
        QVERIFY(QFileInfo::exists(recent));
        QVERIFY(QFileInfo::exists(foreign));

        // A link in the folder's place is never written through or cleaned.
        const QString elsewhere = home.filePath(QStringLiteral("elsewhere"));
        QVERIFY(QDir().mkpath(elsewhere));
        const QString linked = home.filePath(QStringLiteral("linked"));
        QVERIFY(QFile::link(elsewhere, linked));
        QString written;
        // Write returns its error as text. It must name the symbolic link, and the folder behind
        // the link has to stay empty.
        const QString refused = TTemporaryFiles(linked).Write("x", written);
        QVERIFY2(refused.contains(QStringLiteral("symbolic link")), qPrintable(refused));
        QVERIFY(QDir(elsewhere).isEmpty());
    }

    void escapeCloses() {
        // Created with new and left to delete itself on closing, unlike the views in the other
        // tests. The QPointer turns null when that happens and so tells the test about it.
        auto* view = new TMessageView(3, nullptr);
        QPointer<TMessageView> alive(view);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        // The key has to reach a window that is on screen and active, hence the wait for its
        // exposure before the activation.
        view->activateWindow();
        QTest::keyClick(view, Qt::Key_Escape);
        QTRY_VERIFY(alive.isNull());  // closed and deleted
    }

    // A double click during the listing (while TOP 1 is answered slowly) and
    // Enter on row 2: each RETR goes out in turn, the log gets its command
    // and status line, Retr pressed between them still logs its whole reply,
    // and the listing ends complete.
    void viewsOpenedDuringAListing() {
        const std::string first = "Subject: first\r\n\r\nbody one\r\n";
        const std::string second = "Subject: second\r\n\r\nbody two\r\n";
        // Kept in a variable because it serves three times: as the server's answer to both
        // requests for message 2 and as the text the log must end with after Retr.
        const std::string retr2 = RetrReply(second);
        ScriptedServer server;
        // The order of the script is the actual check: RETR 1 has to come right after the slow TOP
        // 1 and before LIST 1, between two requests of the listing. Two RETR 2 follow at the end,
        // the first for the view and the second for the log.
        LoginScript(server)
            .Send("+OK 2 300\r\n")
            .Expect("TOP 1 1")
            .Pause(400)
            .Send(TopReply("From: f1\r\nSubject: s1"))
            .Expect("RETR 1")
            .Send(RetrReply(first))
            .Expect("LIST 1")
            .Send("+OK 1 100\r\n")
            .Expect("TOP 2 1")
            .Send(TopReply("From: f2\r\nSubject: s2"))
            .Expect("LIST 2")
            .Send("+OK 2 200\r\n");
        UidlRefused(server)
            .Expect("RETR 2")
            .Send(retr2)
            .Expect("RETR 2")
            .Send(retr2)
            .Expect("QUIT")
            .Send("+OK\r\n");
        server.Start();
        F.Connect(server.Port());
        // Once the server has received TOP 1 its pause of 400 ms is running, and the clicks below
        // fall into it. Without this wait they could come before the listing has begun.
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "TOP 1 1"), 5000);
        QAbstractItemView* grid = F.Form->StringGrid1;
        // The header is not a row of the model, so model row 0 is message 1. The point clicked is
        // in the column of the subject.
        const QRect row1 = grid->visualRect(grid->model()->index(0, 1));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, row1.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, row1.center());
        // The window names its views after the message number. The view exists right after the
        // double click, although its RETR has to wait its turn.
        auto* view1 = F.Form->findChild<TMessageView*>(QStringLiteral("MessageView1"));
        QVERIFY(view1);
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(2), 5000);
        QTRY_VERIFY_WITH_TIMEOUT(view1->IsReady(), 5000);
        QCOMPARE(Shown(*view1, "Subject"), QStringLiteral("first"));
        QCOMPARE(Shown(*view1, "Body"), QStringLiteral("body one\n"));
        // Opening it again raises the same view and sends nothing.
        QCOMPARE(F.Form->OpenMessageView(1), view1);

        // The view of 2 by Enter, then Retr of 2 for the log.
        grid->setFocus();
        // Counted from 0 as in the model, so 1 selects message 2.
        F.Form->StringGrid1->selectRow(1);
        QTest::keyClick(grid, Qt::Key_Return);
        // Pressed before the view has its answer, so two requests for the same message are
        // waiting. Each reply must go to its own requester: the first to the view, the second to
        // the log.
        F.Form->Button3->click();
        auto* view2 = F.Form->findChild<TMessageView*>(QStringLiteral("MessageView2"));
        QVERIFY(view2);
        QTRY_VERIFY_WITH_TIMEOUT(view2->IsReady(), 5000);
        QCOMPARE(Shown(*view2, "Body"), QStringLiteral("body two\n"));
        // Retr logs its reply in full, from the status line to the closing dot, in contrast to the
        // entry of a view checked next.
        QTRY_VERIFY_WITH_TIMEOUT(EndsWith(F.Log(), "RETR\r\n" + retr2 + "\r\n\r\n"), 5000);
        const std::string log = F.Log();
        // The view's entry: the command and the status line, then the pane's empty line.
        QVERIFY(log.find("RETR\r\n+OK " + std::to_string(first.size()) + " octets\r\n\r\n") != std::string::npos);
        // The text of message 1 went to its view alone and must not show up in the log.
        QVERIFY(log.find("body one") == std::string::npos);
        // The two rows must be whole in spite of the requests pushed in between. The sizes are
        // those from LIST, 100 and 200, and add up to the 300 of STAT.
        QCOMPARE(F.Row(1), (QStringList{"1", "s1", "f1", "100"}));
        QCOMPARE(F.Row(2), (QStringList{"2", "s2", "f2", "200"}));
        F.Finish(server);
    }

    // Dovecot takes requests ahead: views opened while the listing keeps a
    // window of requests in flight get their own message, and so does Retr.
    void viewsOpenedDuringAPipelinedListing() {
        std::string why;
        // Skips the test and does not fail it, so the suite can run on a machine without Dovecot.
        if (!DovecotServer::Available(&why)) QSKIP("Dovecot is not available here");
        // Enough messages for the listing to be still running when the views are opened, which is
        // checked further down.
        constexpr int count = 1500;
        std::vector<std::string> messages;
        for (int n = 1; n <= count; ++n) {
            // Each message names its own number in the subject and in the body, so a reply that
            // reached the wrong view can be told from the right one.
            messages.push_back("Subject: Message " + std::to_string(n) + "\n\nText of message " + std::to_string(n) +
                               "\n");
        }
        DovecotServer server(messages);
        std::string error;
        QVERIFY2(server.Start(&error), error.c_str());
        F.Connect(server.Port(), QString::fromStdString(server.User()), QString::fromStdString(server.Password()));
        // Waits until the listing runs and requests are being sent ahead. Views opened earlier
        // would not test what happens with several replies outstanding.
        QTRY_VERIFY_WITH_TIMEOUT(ListWorker && F.Form->KrPop3List1->Pipelining(), 10000);
        // Not in ascending order, and with one number far ahead of the listing, so that a match by
        // position in the mailbox would not do.
        const int numbers[] = {3, 1200, 10};
        std::vector<TMessageView*> views;
        for (int n : numbers) views.push_back(F.Form->OpenMessageView(n));
        // Row 4 counted from 0 is message 5. It is not among the numbers above, so its text in the
        // log can come from Button3 alone.
        F.Form->StringGrid1->selectRow(4);
        F.Form->Button3->click();  // message 5, for the log
        // Guards the test itself: if the listing were already done here, the rest would pass
        // without having tried anything.
        QVERIFY(!F.ListingDone(count));  // they went out during the listing
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(count), 30000);
        for (std::size_t i = 0; i < views.size(); ++i) {
            QVERIFY(views[i]);
            QTRY_VERIFY_WITH_TIMEOUT(views[i]->IsReady(), 10000);
            QCOMPARE(Shown(*views[i], "Subject"), QStringLiteral("Message %1").arg(numbers[i]));
            QCOMPARE(Shown(*views[i], "Body"), QStringLiteral("Text of message %1\n").arg(numbers[i]));
        }
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("Text of message 5\r\n.\r\n\r\n") != std::string::npos, 10000);
        const std::string log = F.Log();
        // The line end in the search text keeps a number from matching the beginning of a longer
        // one, such as 10 in 1000.
        for (int n : numbers) QVERIFY(log.find("Text of message " + std::to_string(n) + "\r\n") == std::string::npos);
        // The messages are built with LF, but the size shown counts line ends as CRLF. The last
        // message has 44 bytes and three line ends, which makes 47. The sender is empty because
        // these messages have no From header.
        QCOMPARE(F.Row(count), (QStringList{QString::number(count), QStringLiteral("Message %1").arg(count), "",
                                            QString::number(CrlfSize(messages.back()))}));
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
    }

    // The session ends while a view waits: it says so rather than wait on.
    void viewOfASessionThatEnds() {
        ScriptedServer server;
        // TOP 1 is never answered: after the pause the connection is reset. The pause leaves the
        // time in which the view is opened.
        LoginScript(server).Send("+OK 1 100\r\n").Expect("TOP 1 1").Pause(300).Reset();
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(HasLine(server, "TOP 1 1"), 5000);
        // Its RETR waits behind TOP 1, and never goes out.
        TMessageView* view = F.Form->OpenMessageView(1);
        QVERIFY(view);
        // The broken connection brings up a box in the main window. It has to be answered for the
        // test to go on; what it says does not matter here, hence the null.
        AnswerNextBox(nullptr, QMessageBox::Ok);
        QTRY_VERIFY_WITH_TIMEOUT(view->IsReady(), 5000);
        // The view becomes ready although no message came, and its body gives the reason. A view
        // that waited for its reply would run into the time limit above.
        QVERIFY(Shown(*view, "Body").contains(QStringLiteral("session ended")));
        QCOMPARE(F.Form->OpenMessageView(1), nullptr);  // outside a session
        server.Stop();
    }
};

// Supplies main() with a QApplication for the widgets; the moc file below belongs to the class
// declared in this source.
QTEST_MAIN(MessageViewTest)
#include "MessageViewTest.moc"
