// Watching several mailboxes: a round of checks against two scripted servers
// on 127.0.0.1 reports each mailbox's new messages once, under its name, and
// the next round nothing; with one server down the other is still reported
// and the failure is named. Each mailbox's records and seen ids are its own,
// and forgetting one takes exactly its own.

#include <QFile>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <QtTest>
#include <memory>

#include "MailboxRecords.h"
#include "Mailboxes.h"
#include "Notifier.h"
#include "RefreshTokens.h"
#include "ScriptedServer.h"
#include "TlsTrustStore.h"
#include "TrayWatch.h"
#include "UidStore.h"

using testsupport::ScriptedServer;

namespace {

// A mailbox's server for one check: one message (with id Id and subject
// Subject) that is new, or with Subject empty, nothing new. QuitPause holds
// the answer to QUIT back, keeping the session open that long.
std::unique_ptr<ScriptedServer> Server(const std::string& User, const std::string& Id, const std::string& Subject,
                                       quint16 Port = 0, int QuitPause = 0) {
    auto server = std::make_unique<ScriptedServer>();
    server->Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send("-ERR\r\n")
        .Expect("USER " + User)
        .Send("+OK\r\n")
        .Expect("PASS secret")
        .Send("+OK\r\n")
        .Expect("STAT")
        .Send("+OK 1 100\r\n")
        .Expect("UIDL")
        .Send("+OK\r\n1 " + Id + "\r\n.\r\n");
    if (!Subject.empty()) {
        server->Expect("TOP 1 1").Send("+OK\r\nFrom: a@example.org\r\nSubject: " + Subject + "\r\n\r\nbody\r\n.\r\n");
    }
    server->Expect("QUIT").Pause(QuitPause).Send("+OK\r\n");
    server->Start(Port);
    return server;
}

SettingsValues Values(const QString& User, quint16 Port) {
    SettingsValues values;
    values.Host = QStringLiteral("127.0.0.1");
    values.User = User;
    values.Pass = QStringLiteral("secret");
    values.Port = QString::number(Port);
    return values;
}

QStringList Texts(QMenu* Menu) {
    QStringList texts;
    for (QAction* action : Menu->actions()) {
        if (!action->isSeparator()) texts << action->text();
    }
    return texts;
}

}  // namespace

class MailboxRoundTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> Dir;
    std::unique_ptr<QWidget> Window;
    std::unique_ptr<TTrayWatch> Watch;
    SettingsValues Current;

    QString Ini() const { return Dir->filePath(QStringLiteral("birchlow.ini")); }
    platform::PasswordProtection Protection() const {
        return platform::PasswordProtection(Dir->filePath(QStringLiteral("key")));
    }
    MailboxBook Book() const { return MailboxBook(SettingsStore(Ini()), Protection()); }
    TUidStore Store() const { return TUidStore(Dir->filePath(QStringLiteral("state"))); }

    void MakeWatch() {
        TTrayWatch::THooks hooks;
        hooks.Account = [this] { return Current; };
        hooks.SessionOpen = [] { return false; };
        hooks.Protection = [this] { return Protection(); };
        Watch = std::make_unique<TTrayWatch>(*Window, Ini(), std::move(hooks), Store());
    }

    // One round, run to its end: each mailbox's result in the order checked.
    std::vector<TCheckResult> Round() {
        QSignalSpy finished(Watch.get(), &TTrayWatch::CheckFinished);
        QSignalSpy round(Watch.get(), &TTrayWatch::RoundFinished);
        if (!Watch->CheckNow()) return {};
        if (!round.wait(30000)) return {};
        std::vector<TCheckResult> results;
        for (const QList<QVariant>& arguments : finished) results.push_back(arguments.first().value<TCheckResult>());
        return results;
    }

private slots:
    void init() {
        Dir = std::make_unique<QTemporaryDir>();
        QVERIFY(Dir->isValid());
        Window = std::make_unique<QWidget>();
    }
    void cleanup() {
        Watch.reset();
        Window.reset();
        Dir.reset();
    }

    void eachMailboxReportedOnceUnderItsName() {
        std::unique_ptr<ScriptedServer> home = Server("ann", "h-1", "For home", 0, 300);
        std::unique_ptr<ScriptedServer> work = Server("bob", "w-1", "For work");
        const quint16 homePort = home->Port();
        const quint16 workPort = work->Port();
        QVERIFY(Book().Keep(Values(QStringLiteral("ann"), homePort), QStringLiteral("Home")));
        QVERIFY(Book().Keep(Values(QStringLiteral("bob"), workPort), QStringLiteral("Work")));
        // The window shows Home, as its boxes hold it.
        Current = Values(QStringLiteral("ann"), homePort);
        MakeWatch();

        // One after another: Work's server sees no one while Home's session
        // is open (its QUIT answer held back).
        bool homeDone = false;
        bool overlap = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] { overlap = overlap || (!homeDone && work->Accepted()); });
        connect(Watch.get(), &TTrayWatch::CheckFinished, &poll, [&] { homeDone = true; });
        poll.start(2);
        std::vector<TCheckResult> first = Round();
        poll.stop();
        QVERIFY(!overlap);
        QVERIFY(home->Accepted() && work->Accepted());
        QCOMPARE(first.size(), std::size_t{2});
        QCOMPARE(first[0].Mailbox, QStringLiteral("Home"));
        QCOMPARE(first[0].Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(first[0].Messages.size(), std::size_t{1});
        QCOMPARE(first[0].Messages[0].Subject, QStringLiteral("For home"));
        QCOMPARE(first[1].Mailbox, QStringLiteral("Work"));
        QCOMPARE(first[1].Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(first[1].Messages.size(), std::size_t{1});
        QCOMPARE(first[1].Messages[0].Subject, QStringLiteral("For work"));
        for (ScriptedServer* server : {home.get(), work.get()}) {
            QVERIFY(server->WaitFinished(5000));
            QCOMPARE(server->Errors(), std::vector<std::string>{});
        }
        QCOMPARE(Watch->UnlistedCount(), 2);
        QVERIFY2(Watch->ToolTip().contains(QStringLiteral("Home: Last check")), qPrintable(Watch->ToolTip()));
        QVERIFY2(Watch->ToolTip().contains(QStringLiteral("Work: Last check")), qPrintable(Watch->ToolTip()));
        QCOMPARE(Texts(Watch->MailboxesMenu(true)), (QStringList{QStringLiteral("Home (1 new)"), QStringLiteral("Work (1 new)")}));
        QCOMPARE(Watch->MailboxesMenu(true)->actions().first()->isChecked(), true);

        // The same mailboxes again, on the same ports: nothing new.
        home.reset();
        work.reset();
        home = Server("ann", "h-1", "", homePort);
        work = Server("bob", "w-1", "", workPort);
        const std::vector<TCheckResult> second = Round();
        QCOMPARE(second.size(), std::size_t{2});
        for (const TCheckResult& result : second) {
            QCOMPARE(result.Outcome, TCheckResult::TOutcome::NoNewMail);
            QVERIFY(result.Messages.empty());
        }
        QCOMPARE(second[0].Mailbox, QStringLiteral("Home"));
        QCOMPARE(second[1].Mailbox, QStringLiteral("Work"));

        // Home's server is down: Work is still checked, and Home's failure
        // carries its name to the tooltip and the menu.
        home.reset();
        work.reset();
        work = Server("bob", "w-2", "Later for work", workPort);
        const std::vector<TCheckResult> third = Round();
        QCOMPARE(third.size(), std::size_t{2});
        QCOMPARE(third[0].Mailbox, QStringLiteral("Home"));
        QCOMPARE(third[0].Outcome, TCheckResult::TOutcome::Failed);
        QCOMPARE(third[1].Mailbox, QStringLiteral("Work"));
        QCOMPARE(third[1].Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(third[1].Messages.at(0).Subject, QStringLiteral("Later for work"));
        QVERIFY2(Watch->ToolTip().contains(QStringLiteral("Home: Last check")) &&
                     Watch->ToolTip().contains(QStringLiteral("failed: connection failed")),
                 qPrintable(Watch->ToolTip()));
        QVERIFY2(Texts(Watch->MailboxesMenu(true)).first().startsWith(QStringLiteral("Home (failed: ")),
                 qPrintable(Texts(Watch->MailboxesMenu(true)).join(QLatin1Char('|'))));
        QCOMPARE(Watch->State(), TTrayState::NewMail);
    }

    // A notice that is followed opens its own mailbox in the window.
    void noticeOpensItsMailbox() {
        std::unique_ptr<ScriptedServer> home = Server("ann", "h-1", "For home");
        std::unique_ptr<ScriptedServer> work = Server("bob", "w-1", "For work");
        QVERIFY(Book().Keep(Values(QStringLiteral("ann"), home->Port()), QStringLiteral("Home")));
        QVERIFY(Book().Keep(Values(QStringLiteral("bob"), work->Port()), QStringLiteral("Work")));
        Current = Values(QStringLiteral("ann"), home->Port());
        MakeWatch();
        QCOMPARE(Round().size(), std::size_t{2});

        QSignalSpy chosen(Watch.get(), &TTrayWatch::MailboxChosen);
        QSignalSpy listing(Watch.get(), &TTrayWatch::ListingRequested);
        Watch->ActivateNotice(QStringLiteral("Work"));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(chosen.first().first().value<SettingsValues>().User, QStringLiteral("bob"));
        QCOMPARE(listing.size(), 1);
        // Home is what the boxes already hold: it is listed as it is.
        Watch->ActivateNotice(QStringLiteral("Home"));
        QCOMPARE(chosen.size(), 1);
        QCOMPARE(listing.size(), 2);
    }

    // The notice's summary names the mailbox where more than one is watched.
    void noticeSummary_data() {
        QTest::addColumn<int>("outcome");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("named");
        QTest::addColumn<QString>("summary");
        const int mail = static_cast<int>(TCheckResult::TOutcome::NewMail);
        const int failed = static_cast<int>(TCheckResult::TOutcome::Failed);
        QTest::newRow("one mailbox, one message") << mail << 1 << false << QStringLiteral("1 new message");
        QTest::newRow("one mailbox, three") << mail << 3 << false << QStringLiteral("3 new messages");
        QTest::newRow("one mailbox, failed") << failed << 0 << false << QStringLiteral("Birchlow: the check failed");
        QTest::newRow("several, one message") << mail << 1 << true << QStringLiteral("Work: 1 new message");
        QTest::newRow("several, three") << mail << 3 << true << QStringLiteral("Work: 3 new messages");
        QTest::newRow("several, failed") << failed << 0 << true << QStringLiteral("Birchlow: the check of Work failed");
    }
    void noticeSummary() {
        QFETCH(int, outcome);
        QFETCH(int, count);
        QFETCH(bool, named);
        QFETCH(QString, summary);
        TCheckResult result;
        result.Outcome = static_cast<TCheckResult::TOutcome>(outcome);
        result.Mailbox = QStringLiteral("Work");
        for (int n = 1; n <= count; ++n) result.Messages.push_back(TCheckMessage{n, {}, {}});
        QCOMPARE(NoticeSummary(result, named), summary);
    }

    // What is kept of a mailbox is kept under its host, port and user: a
    // mailbox that differs in any of them has records and ids of its own.
    void recordsAreKeptPerMailbox_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("sameIds");
        QTest::addColumn<bool>("sameLogin");
        QTest::newRow("same mailbox, host in capitals") << QStringLiteral("POP.example.org.") << 110 << QStringLiteral("ann") << true << true;
        QTest::newRow("other user") << QStringLiteral("pop.example.org") << 110 << QStringLiteral("bob") << false << false;
        QTest::newRow("other port") << QStringLiteral("pop.example.org") << 995 << QStringLiteral("ann") << false << true;
        QTest::newRow("other host") << QStringLiteral("pop.example.net") << 110 << QStringLiteral("ann") << false << false;
    }
    void recordsAreKeptPerMailbox() {
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(bool, sameIds);
        QFETCH(bool, sameLogin);
        const QString first = QStringLiteral("pop.example.org");
        const QString ann = QStringLiteral("ann");
        TMailboxState seen;
        seen.Known = true;
        seen.Ids.insert(std::string_view("id-1"));
        QVERIFY(Store().Save(first, 110, ann, seen));
        QCOMPARE(Store().Load(host, port, user).Known, sameIds);

        TlsTrustStore trust(Ini());
        trust.Load();
        QVERIFY(trust.AllowPlainText(first, ann));
        QCOMPARE(trust.PlainTextAllowed(host, user), sameLogin);

        const RefreshTokens tokens(SettingsStore(Ini()), Protection());
        QVERIFY(tokens.Save({first, ann}, QStringLiteral("refresh-1")));
        QCOMPARE(tokens.Load({host, user}).has_value(), sameLogin);
    }

    // Forgetting a mailbox takes its section, password, answer about logins
    // in clear, refresh token and ids; the other mailbox on the same server
    // keeps its own and the server's TLS record, which goes with the last.
    void forgetTakesOnlyItsOwn() {
        const SettingsValues ann = Values(QStringLiteral("ann"), 110);
        const SettingsValues bob = Values(QStringLiteral("bob"), 110);
        TlsTrustStore trust(Ini());
        trust.Load();
        const RefreshTokens tokens(SettingsStore(Ini()), Protection());
        TMailboxState seen;
        seen.Known = true;
        for (const SettingsValues* values : {&ann, &bob}) {
            QVERIFY(Book().Keep(*values));
            QVERIFY(trust.AllowPlainText(values->Host, values->User));
            QVERIFY(tokens.Save({values->Host, values->User}, QStringLiteral("token")));
            QVERIFY(Store().Save(values->Host, 110, values->User, seen));
            QVERIFY(Store().Listed().Save(values->Host, 110, values->User, seen));
        }
        QVERIFY(trust.NoteTls(ann.Host));

        QVERIFY(ForgetMailbox(Book(), ann, Store()));
        QCOMPARE(Book().Load().Usable.size(), std::size_t{1});
        QCOMPARE(Book().Load().Usable.front().Values.User, QStringLiteral("bob"));
        trust.Load();
        QVERIFY(!trust.PlainTextAllowed(ann.Host, ann.User));
        QVERIFY(trust.PlainTextAllowed(bob.Host, bob.User));
        QVERIFY(trust.SpokeTls(ann.Host));
        QVERIFY(!tokens.Load({ann.Host, ann.User}));
        QVERIFY(tokens.Load({bob.Host, bob.User}));
        QVERIFY(!QFile::exists(Store().FileFor(ann.Host, 110, ann.User)));
        QVERIFY(!QFile::exists(Store().Listed().FileFor(ann.Host, 110, ann.User)));
        QVERIFY(Store().Load(bob.Host, 110, bob.User).Known);

        QVERIFY(ForgetMailbox(Book(), bob, Store()));
        trust.Load();
        QVERIFY(!trust.SpokeTls(bob.Host));
        QVERIFY(!Store().Load(bob.Host, 110, bob.User).Known);
    }
};

QTEST_MAIN(MailboxRoundTest)
#include "MailboxRoundTest.moc"
