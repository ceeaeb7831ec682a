// Several mailboxes in the window: a settings file from before (only
// [main]) opens as it always did and loses nothing when the window closes;
// a mailbox chosen from the tray's "Mailboxes" menu fills the four boxes and
// is listed, one chosen from the window's menu only fills them; "Keep this
// mailbox" and "Forget this mailbox" go there and back, password and
// records included.

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>

#include "BoxWatcher.h"
#include "IniDocument.h"
#include "Mailboxes.h"
#include "TlsTrustStore.h"
#include "TrayWatch.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;
using namespace windowtest;

class MailboxesWindowTest : public QObject {
    Q_OBJECT

    FormFixture F;

    QString IniPath() const { return F.Dir->filePath(QStringLiteral("birchlow.ini")); }
    MailboxBook Book() const { return MailboxBook(TestSettings(*F.Dir)); }

    // The window, started on the settings file Before writes.
    template <class Before>
    void Start(Before&& Write) {
        platform::SetBeepHook([this] { ++F.Beeps; });
        F.Dir = std::make_unique<QTemporaryDir>();
        WriteTestMachineId(*F.Dir);
        FormFixture::ResetListingValues();
        Write();
        F.Form = std::make_unique<TMainForm>(TestSettings(*F.Dir));
        F.Form->show();
    }

    static SettingsValues Values(const QString& User, const QString& Pass, quint16 Port) {
        SettingsValues values;
        values.Host = QStringLiteral("127.0.0.1");
        values.User = User;
        values.Pass = Pass;
        values.Port = QString::number(Port);
        return values;
    }

    QAction* Item(bool Tray, const QString& Text) {
        F.Form->Watch->RefreshMailboxMenus();
        for (QAction* action : F.Form->Watch->MailboxesMenu(Tray)->actions()) {
            if (action->text() == Text) return action;
        }
        return nullptr;
    }

    QStringList Items(bool Tray) {
        F.Form->Watch->RefreshMailboxMenus();
        QStringList texts;
        for (QAction* action : F.Form->Watch->MailboxesMenu(Tray)->actions()) {
            if (!action->isSeparator()) texts << action->text() + (action->isChecked() ? QStringLiteral(" *") : QString());
        }
        return texts;
    }

    QStringList Boxes() const {
        return {F.Form->Edit1->text(), F.Form->Edit2->text(), F.Form->MaskEdit1->text(), F.Form->Edit4->text()};
    }

private slots:
    void cleanup() { F.Destroy(); }

    // Only [main], as every file before: the same four boxes, one mailbox in
    // the menu, and after closing every value the file held is still there
    // (the password protected anew, so compared once restored).
    void upgradeLosesNothing() {
        Start([this] {
            QVERIFY(TestSettings(*F.Dir).Save(Values(QStringLiteral("demo"), QStringLiteral("s3cret"), 1110)));
            QVERIFY(SettingsStore(IniPath()).Write(SettingsChange()
                                                       .Set(QStringLiteral("watch"), QStringLiteral("interval"), QStringLiteral("15"))
                                                       .Set(QStringLiteral("tls-hosts"), QStringLiteral("pop.example.org"), QStringLiteral("1"))));
        });
        const IniDocument before = *SettingsStore(IniPath()).Read();
        QCOMPARE(Boxes(), (QStringList{"127.0.0.1", "demo", "s3cret", "1110"}));
        QCOMPARE(Items(false), (QStringList{"demo@127.0.0.1 *", "Keep this mailbox", "Forget this mailbox"}));
        QCOMPARE(Items(true), QStringList{"demo@127.0.0.1 *"});

        QVERIFY(F.Form->close() || !F.Form->isVisible());
        const IniDocument after = *SettingsStore(IniPath()).Read();
        for (const QString& section : before.Sections()) {
            for (const auto& [key, value] : before.Entries(section)) {
                // Saved again with a fresh nonce: compared as the password below.
                if (key == QLatin1String("pass")) continue;
                QCOMPARE(after.Value(section, key).value_or(QStringLiteral("(gone)")), value);
            }
        }
        QCOMPARE(TestSettings(*F.Dir).Load().Pass, QStringLiteral("s3cret"));
        QCOMPARE(Book().Load().Usable.size(), std::size_t{1});
    }

    // Chosen from the tray: the boxes take the mailbox and it is listed. From
    // the window's own menu: the boxes take it, and nothing connects.
    void chosenMailboxFillsTheBoxesAndIsListed() {
        ScriptedServer work;
        work.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send("-ERR\r\n")
            .Expect("USER bob")
            .Send("+OK\r\n")
            .Expect("PASS w0rk")
            .Send("+OK\r\n")
            .Expect("STAT")
            .Send("+OK 0 0\r\n")
            .Expect("QUIT")
            .Send("+OK\r\n");
        work.Start();
        const quint16 homePort = testsupport::RefusedPort();
        Start([&] {
            QVERIFY(TestSettings(*F.Dir).Save(Values(QStringLiteral("demo"), QStringLiteral("secret"), homePort)));
            QVERIFY(MailboxBook(TestSettings(*F.Dir)).Keep(Values(QStringLiteral("demo"), QStringLiteral("secret"), homePort), QStringLiteral("Home")));
            QVERIFY(MailboxBook(TestSettings(*F.Dir)).Keep(Values(QStringLiteral("bob"), QStringLiteral("w0rk"), work.Port()), QStringLiteral("Work")));
        });
        QCOMPARE(Items(true), (QStringList{"Home *", "Work"}));

        QAction* workItem = Item(true, QStringLiteral("Work"));
        QVERIFY(workItem != nullptr);
        workItem->trigger();
        QCOMPARE(Boxes(), (QStringList{"127.0.0.1", "bob", "w0rk", QString::number(work.Port())}));
        QTRY_VERIFY_WITH_TIMEOUT(work.WaitFinished(1), 10000);
        QVERIFY2(work.Errors().empty(), qPrintable(Errors(work)));
        QTRY_VERIFY(F.Form->Button1->isEnabled());
        QCOMPARE(Items(false).first(), QStringLiteral("Home"));
        QCOMPARE(Items(false).at(1), QStringLiteral("Work *"));

        // Back to Home from the window's menu: filled, not connected.
        Item(false, QStringLiteral("Home"))->trigger();
        QCOMPARE(Boxes(), (QStringList{"127.0.0.1", "demo", "secret", QString::number(homePort)}));
        QVERIFY(!F.Form->SessionOpen());
        QVERIFY(F.Form->Button1->isEnabled());
        QVERIFY(F.Log().find("Home") == std::string::npos);
    }

    // Keep adds what the boxes hold, password protected; Forget, once the
    // user says yes, takes the mailbox, its password, its answer about
    // logins in clear and its seen ids, and empties the boxes.
    void keepAndForgetRoundTrip() {
        Start([] {});
        F.Form->Edit1->setText(QStringLiteral("127.0.0.1"));
        F.Form->Edit2->setText(QStringLiteral("carol"));
        F.Form->MaskEdit1->setText(QStringLiteral("c4rol"));
        F.Form->Edit4->setText(QStringLiteral("2110"));
        Item(false, QStringLiteral("Keep this mailbox"))->trigger();
        MailboxList kept = Book().Load();
        QCOMPARE(kept.Usable.size(), std::size_t{1});
        QCOMPARE(kept.Usable[0].Name, QStringLiteral("carol@127.0.0.1"));
        QCOMPARE(kept.Usable[0].Values.Pass, QStringLiteral("c4rol"));
        QVERIFY(!F.Ini().contains("c4rol"));
        QCOMPARE(Items(true), QStringList{"carol@127.0.0.1 *"});

        // Kept again with another password: the same mailbox, updated.
        F.Form->MaskEdit1->setText(QStringLiteral("n3w"));
        Item(false, QStringLiteral("Keep this mailbox"))->trigger();
        kept = Book().Load();
        QCOMPARE(kept.Usable.size(), std::size_t{1});
        QCOMPARE(kept.Usable[0].Values.Pass, QStringLiteral("n3w"));

        TlsTrustStore trust(IniPath());
        trust.Load();
        QVERIFY(trust.AllowPlainText(QStringLiteral("127.0.0.1"), QStringLiteral("carol")));
        TMailboxState seen;
        seen.Known = true;
        const TUidStore& store = F.Form->Watch->Store();
        QVERIFY(store.Save(QStringLiteral("127.0.0.1"), 2110, QStringLiteral("carol"), seen));
        const QString stored = Book().Store().Read()->Value(SectionFor(kept.Usable[0].Values), QStringLiteral("pass")).value_or(QString());
        QVERIFY(!stored.isEmpty());

        SeenBox asked;
        AnswerNextBox(&asked, QMessageBox::No);
        Item(false, QStringLiteral("Forget this mailbox"))->trigger();
        QVERIFY(asked.Seen);
        QVERIFY2(asked.Text.contains(QStringLiteral("carol@127.0.0.1")), qPrintable(asked.Text));
        QCOMPARE(Book().Load().Usable.size(), std::size_t{1});
        QCOMPARE(Boxes().at(1), QStringLiteral("carol"));

        AnswerNextBox(nullptr, QMessageBox::Yes);
        Item(false, QStringLiteral("Forget this mailbox"))->trigger();
        QCOMPARE(Book().Load().Usable.size(), std::size_t{0});
        QVERIFY(!F.Ini().contains(stored.toUtf8()));
        trust.Load();
        QVERIFY(!trust.PlainTextAllowed(QStringLiteral("127.0.0.1"), QStringLiteral("carol")));
        QVERIFY(!store.Load(QStringLiteral("127.0.0.1"), 2110, QStringLiteral("carol")).Known);
        QCOMPARE(Boxes(), (QStringList{"", "", "", "110"}));
        QCOMPARE(Items(true), QStringList{"No mailbox kept yet"});
    }
};

QTEST_MAIN(MailboxesWindowTest)
#include "MailboxesWindowTest.moc"
