// Watching from the window: the listing's UIDL makes what it showed known to
// the next check, the periodic check (with its "minute" shortened) runs only
// while no session of the user's is open, and a check that would have to
// send the password in clear where that is not allowed sends nothing. The
// watch's choices in the window's context menu, the icon's states, a notice
// followed into a listing with its new rows marked, and the first check
// after the start.

#include <QHostInfo>
#include <QMenu>
#include <QSignalSpy>
#include <QStatusBar>
#include <optional>

#include "DovecotServer.h"
#include "LoopbackRule.h"
#include "SecurityBoxes.h"
#include "TestPki.h"
#include "TlsTrustStore.h"
#include "Autostart.h"
#include "TrayWatch.h"
#include "WatchSettings.h"
#include "WindowFixture.h"

using testsupport::DovecotServer;
using testsupport::ScriptedServer;
using testsupport::TestPki;
using namespace windowtest;

namespace {

const std::vector<std::string> kMessages = {
    "From: Ann <ann@example.org>\nSubject: First\n\none\n",
    "From: Bob <bob@example.org>\nSubject: Second\n\ntwo\n",
    "From: Cy <cy@example.org>\nSubject: Third\n\nthree\n",
};

}  // namespace

Q_DECLARE_METATYPE(std::vector<std::int32_t>)

class WatchWindowTest : public QObject {
    Q_OBJECT

    FormFixture F;
    std::unique_ptr<QTemporaryDir> State;
    std::unique_ptr<DovecotServer> Server;

    bool StartDovecot() {
        std::string why;
        if (!DovecotServer::Available(&why)) return false;
        Server = std::make_unique<DovecotServer>(kMessages);
        std::string error;
        if (!Server->Start(&error)) qFatal("%s", error.c_str());
        return true;
    }

    // The boxes hold the Dovecot account, as after a session.
    void FillBoxes() {
        F.Form->Edit1->setText(QStringLiteral("127.0.0.1"));
        F.Form->Edit2->setText(QString::fromStdString(Server->User()));
        F.Form->MaskEdit1->setText(QString::fromStdString(Server->Password()));
        F.Form->Edit4->setText(QString::number(Server->Port()));
    }

    TCheckResult CheckNow() {
        QSignalSpy finished(F.Form->Watch, &TTrayWatch::CheckFinished);
        if (!F.Form->Watch->CheckNow()) return TCheckResult{};
        if (!finished.wait(20000)) return TCheckResult{};
        return finished.first().first().value<TCheckResult>();
    }

    // The settings file of the window under test, with the records that
    // rule its sessions and its checks.
    QString IniPath() const { return F.Dir->filePath(QStringLiteral("birchlow.ini")); }
    TlsTrustStore Records() const {
        TlsTrustStore trust(IniPath());
        trust.Load();
        return trust;
    }

    // The scripted server's account on 127.0.0.1, its records in the
    // window's settings file.
    TCheckAccount ScriptedAccount(quint16 Port) const {
        TCheckAccount account;
        account.Host = QStringLiteral("127.0.0.1");
        account.Port = Port;
        account.User = QStringLiteral("demo");
        account.Password = QStringLiteral("secret");
        account.SettingsPath = IniPath();
        return account;
    }

    // One check of Account, run to its end; nothing when it did not end in time.
    std::optional<TCheckResult> RunCheck(const TCheckAccount& Account, const TUidStore& Store) {
        TCheckSession check(Account, Store, {});
        QSignalSpy finished(&check, &TCheckSession::Finished);
        check.Start();
        if (!finished.wait(20000)) return std::nullopt;
        return finished.first().first().value<TCheckResult>();
    }

    static QAction* Find(QMenu* Menu, const QString& Text) {
        for (QAction* action : Menu->actions()) {
            if (action->text() == Text) return action;
            if (action->menu() != nullptr) {
                if (QAction* inner = Find(action->menu(), Text)) return inner;
            }
        }
        return nullptr;
    }

    static QStringList Texts(QMenu* Menu) {
        QStringList texts;
        for (QAction* action : Menu->actions()) {
            if (!action->isSeparator()) texts << action->text();
        }
        return texts;
    }

    // The grid rows whose subject is marked new, and how the grid shows it.
    QList<int> MarkedRows() const {
        QList<int> rows;
        const TMessageGridModel& model = F.Form->StringGrid1->Model();
        for (int row = 0; row < model.rowCount(); ++row) {
            const QModelIndex subject = model.index(row, 1);
            const bool bold = model.data(subject, Qt::FontRole).value<QFont>().bold();
            const QString tip = model.data(subject, Qt::ToolTipRole).toString();
            if (bold != (tip == QLatin1String("new"))) return {-1};  // the two marks disagree
            if (bold) rows << row + 1;
        }
        return rows;
    }

    static QImage Picture(const QIcon& Icon) { return Icon.pixmap(32, 32).toImage(); }

    void Disconnect() {
        F.Form->Button2->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("QUIT\r\n+OK") != std::string::npos, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(F.Form->KrPop3List1->Socket() == 0, 5000);
    }

private slots:
    void init() {
        State = std::make_unique<QTemporaryDir>();
        qputenv("XDG_STATE_HOME", State->path().toUtf8());
        qputenv("XDG_CONFIG_HOME", State->filePath(QStringLiteral("config")).toUtf8());
        F.Create();
    }
    void cleanup() {
        CountLoopbackAsRemoteForTests(false);
        F.Destroy();
        Server.reset();
        State.reset();
    }

    // What the window listed is not new to the next check; what arrives
    // afterwards is, once.
    void listedMessagesAreNotNew() {
        if (!StartDovecot()) QSKIP("Dovecot is not available here");
        F.Connect(Server->Port(), QString::fromStdString(Server->User()), QString::fromStdString(Server->Password()));
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 15000);
        QVERIFY2(F.Log().find("UIDL\r\n+OK") != std::string::npos, F.Log().c_str());
        Disconnect();

        TCheckResult result = CheckNow();
        QCOMPARE(result.Outcome, TCheckResult::TOutcome::NoNewMail);
        QCOMPARE(result.Count, 3);
        QCOMPARE(result.Commands, (QStringList{"CAPA", "USER", "PASS", "STAT", "UIDL", "QUIT"}));

        QVERIFY(Server->AddMessage("From: Dee <dee@example.org>\nSubject: Fourth\n\nfour\n"));
        result = CheckNow();
        QCOMPARE(result.Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(result.Messages.size(), std::size_t{1});
        QCOMPARE(result.Messages[0].Number, 4);
        QCOMPARE(result.Messages[0].Subject, QStringLiteral("Fourth"));
        QCOMPARE(result.Messages[0].From, QStringLiteral("Dee <dee@example.org>"));
        QCOMPARE(result.Commands, (QStringList{"CAPA", "USER", "PASS", "STAT", "UIDL", "TOP 4 1", "QUIT"}));
        QVERIFY(F.Form->Watch->ToolTip().contains(QStringLiteral(": 1 new")));
        QCOMPARE(CheckNow().Outcome, TCheckResult::TOutcome::NoNewMail);
    }

    // What the listing showed is filed under the mailbox of the session, even
    // when the boxes are edited while it runs.
    void listingIsFiledUnderTheSessionsMailbox() {
        ScriptedServer server;
        LoginScript(server)
            .Send("+OK 1 120\r\n")
            .Expect("TOP 1 1")
            .Send(TopReply("Subject: one"))
            .Expect("LIST 1")
            .Send("+OK 1 120\r\n")
            .Expect("UIDL")
            .Send("+OK\r\n1 id-one\r\n.\r\n");
        server.Start();
        F.Connect(server.Port());
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find("STAT\r\n") != std::string::npos, 5000);
        F.Form->Edit1->setText(QStringLiteral("mail.example.org"));
        F.Form->Edit2->setText(QStringLiteral("other"));
        F.Form->Edit4->setText(QStringLiteral("995"));
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(1), 5000);
        QVERIFY(server.WaitFinished(5000));
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        const TUidStore store;
        const TMailboxState seen = store.Load(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("demo"));
        QVERIFY(seen.Known);
        QCOMPARE(seen.Ids, std::set<std::string>{"id-one"});
        QVERIFY(!store.Load(QStringLiteral("mail.example.org"), 995, QStringLiteral("other")).Known);
    }

    // The interval runs checks on its own, saved in the settings file; none
    // starts while the user's session is open.
    void periodicCheckWaitsForTheUsersSession() {
        if (!StartDovecot()) QSKIP("Dovecot is not available here");
        FillBoxes();
        QSignalSpy finished(F.Form->Watch, &TTrayWatch::CheckFinished);
        F.Form->Watch->SetMinuteLength(20);
        F.Form->Watch->SetInterval(5);  // every 100 ms
        QCOMPARE(LoadCheckInterval(F.Dir->filePath(QStringLiteral("birchlow.ini"))), 5);
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 2, 10000);
        QCOMPARE(finished.first().first().value<TCheckResult>().Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(finished.last().first().value<TCheckResult>().Outcome, TCheckResult::TOutcome::NoNewMail);
        QVERIFY(F.Form->Watch->ToolTip().contains(QStringLiteral("no new mail")));

        // The user's session: no check while it is open.
        F.Form->Watch->SetInterval(0);
        QTRY_VERIFY_WITH_TIMEOUT(!F.Form->Watch->Checking(), 10000);
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 15000);
        finished.clear();
        F.Form->Watch->SetInterval(5);
        QTest::qWait(600);
        QCOMPARE(finished.size(), 0);
        Disconnect();
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() >= 1, 10000);
        F.Form->Watch->SetInterval(0);
        QCOMPARE(LoadCheckInterval(F.Dir->filePath(QStringLiteral("birchlow.ini"))), 0);
    }

    // A server that offers no TLS gets nothing of the account when the
    // password may not go in clear, or when the host has spoken TLS before:
    // the check ends after CAPA and says why.
    void noTlsOfferedSendsNothing_data() {
        QTest::addColumn<bool>("requireTls");
        QTest::addColumn<QString>("reason");
        QTest::newRow("plain text not allowed") << false << QStringLiteral("connect once from the Birchlow window");
        QTest::newRow("spoke TLS before") << true << QStringLiteral("offers no STLS");
    }
    void noTlsOfferedSendsNothing() {
        QFETCH(bool, requireTls);
        QFETCH(QString, reason);
        ScriptedServer server;
        server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n").WaitForClientClose(5000);
        server.Start();
        const TCheckAccount account = ScriptedAccount(server.Port());
        // Each refusal alone: the other way would let the login go ahead.
        TlsTrustStore records = Records();
        if (requireTls) {
            QVERIFY(records.NoteTls(account.Host));
            QVERIFY(records.AllowPlainText(account.Host, account.User));
        }
        CountLoopbackAsRemoteForTests(true);  // the scripted server stands in for one elsewhere
        const std::optional<TCheckResult> checked = RunCheck(account, TUidStore(State->path()));
        QVERIFY(checked);
        const TCheckResult& result = *checked;
        QCOMPARE(result.Outcome, TCheckResult::TOutcome::Failed);
        QVERIFY2(result.Reason.contains(reason), qPrintable(result.Reason));
        QVERIFY(server.WaitFinished(5000));
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        QCOMPARE(server.Received(), std::vector<std::string>{"CAPA"});
    }

    // The TLS records rule a check as they rule Connect, without a question:
    // a certificate that fails its checks ends the check unless the user
    // pinned it or its authority is trusted; a host that spoke TLS before
    // must offer it again.
    void certificateAsConnectHasIt_data() {
        QTest::addColumn<QString>("trust");  // "none", "pin", "authority"
        QTest::addColumn<bool>("succeeds");
        QTest::newRow("untrusted") << "none" << false;
        QTest::newRow("pinned") << "pin" << true;
        QTest::newRow("trusted authority") << "authority" << true;
    }
    void certificateAsConnectHasIt() {
        QFETCH(QString, trust);
        QFETCH(bool, succeeds);
        std::string why;
        if (!DovecotServer::Available(&why) || !TestPki::Available(&why)) QSKIP(why.c_str());
        TestPki pki({"DNS:localhost", "IP:127.0.0.1"});
        std::string error;
        QVERIFY2(pki.Make(&error), error.c_str());
        Server = std::make_unique<DovecotServer>(kMessages);
        Server->EnableTls(pki.CertificateFile(), pki.KeyFile());
        QVERIFY2(Server->Start(&error), error.c_str());
        std::unique_ptr<testsupport::TrustedAuthority> authority;
        if (trust == QLatin1String("authority")) authority = std::make_unique<testsupport::TrustedAuthority>(pki.CaFile());
        TCheckAccount account;
        account.Host = QStringLiteral("localhost");
        account.Port = Server->Port();
        account.User = QString::fromStdString(Server->User());
        account.Password = QString::fromStdString(Server->Password());
        account.SettingsPath = IniPath();
        TlsTrustStore records = Records();
        QVERIFY(records.NoteTls(account.Host));
        if (trust == QLatin1String("pin")) QVERIFY(records.SetPin(account.Host, QString::fromStdString(pki.Fingerprint())));
        const std::optional<TCheckResult> checked = RunCheck(account, TUidStore(State->path()));
        QVERIFY(checked);
        const TCheckResult& result = *checked;
        if (succeeds) {
            QCOMPARE(result.Outcome, TCheckResult::TOutcome::NewMail);
            QCOMPARE(result.Commands.mid(0, 5), (QStringList{"CAPA", "STLS", "CAPA", "USER", "PASS"}));
        } else {
            QCOMPARE(result.Outcome, TCheckResult::TOutcome::Failed);
            QVERIFY2(result.Reason.contains(QStringLiteral("is not trusted")) &&
                         result.Reason.contains(QStringLiteral("connect once from the Birchlow window")),
                     qPrintable(result.Reason));
            QVERIFY(Server->Log().find("Login: user=") == std::string::npos);
        }
    }

    // A server that refuses UIDL is followed by its count: the messages above
    // the count last seen are new, which is a guess the user is told once.
    void serverWithoutIdsIsCheckedByCount_data() {
        QTest::addColumn<bool>("knownBefore");  // a count of 2 was seen (and the guess told) before
        QTest::addColumn<std::vector<std::int32_t>>("asked");
        QTest::addColumn<bool>("tellGuess");
        QTest::newRow("first check") << false << std::vector<std::int32_t>{1, 2, 3} << true;
        QTest::newRow("after a check of 2") << true << std::vector<std::int32_t>{3} << false;
    }
    void serverWithoutIdsIsCheckedByCount() {
        QFETCH(bool, knownBefore);
        QFETCH(std::vector<std::int32_t>, asked);
        QFETCH(bool, tellGuess);
        ScriptedServer server;
        LoginScript(server).Send("+OK 3 300\r\n").Expect("UIDL").Send("-ERR not supported\r\n");
        for (const std::int32_t n : asked) {
            server.Expect("TOP " + std::to_string(n) + " 1").Send(TopReply("Subject: s" + std::to_string(n)));
        }
        server.Expect("QUIT").Send("+OK\r\n");
        server.Start();
        const TUidStore store(State->path());
        if (knownBefore) {
            TMailboxState seen;
            seen.Known = true;
            seen.ByCount = true;
            seen.Count = 2;
            seen.GuessTold = true;
            QVERIFY(store.Save(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("demo"), seen));
        }
        TCheckAccount account = ScriptedAccount(server.Port());
        const std::optional<TCheckResult> checked = RunCheck(account, store);
        QVERIFY(checked);
        const TCheckResult& result = *checked;
        QVERIFY(server.WaitFinished(5000));
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        QCOMPARE(result.Outcome, TCheckResult::TOutcome::NewMail);
        QVERIFY(result.Guess);
        QCOMPARE(result.TellGuess, tellGuess);
        std::vector<std::int32_t> numbers;
        for (const TCheckMessage& message : result.Messages) {
            numbers.push_back(message.Number);
            QCOMPARE(message.Subject, QStringLiteral("s%1").arg(message.Number));
        }
        QCOMPARE(numbers, asked);
        const TMailboxState kept = store.Load(QStringLiteral("127.0.0.1"), server.Port(), QStringLiteral("demo"));
        QVERIFY(kept.ByCount && kept.GuessTold);
        QCOMPARE(kept.Count, 3);
    }

    // A check decides on a login in clear as the window does: by the address
    // the session reached, not by the name typed, so a name of this machine
    // needs no answer from the user. With loopback counted as remote (the
    // scripted server then stands in for one elsewhere) only the answer the
    // user gave in the window lets the login go ahead.
    void plainTextAsTheWindowDecides_data() {
        QTest::addColumn<QString>("host");
        QTest::addColumn<bool>("remote");   // loopback counted as remote
        QTest::addColumn<bool>("allowed");  // the user allowed it in the window
        QTest::addColumn<bool>("logsIn");
        QTest::newRow("127.0.0.1") << "127.0.0.1" << false << false << true;
        QTest::newRow("a name of this machine") << QHostInfo::localHostName() << false << false << true;
        QTest::newRow("localhost counted as remote") << "localhost" << true << false << false;
        QTest::newRow("allowed in the window") << "127.0.0.1" << true << true << true;
    }
    void plainTextAsTheWindowDecides() {
        QFETCH(QString, host);
        QFETCH(bool, remote);
        QFETCH(bool, allowed);
        QFETCH(bool, logsIn);
        const QList<QHostAddress> addresses = QHostInfo::fromName(host).addresses();
        if (addresses.isEmpty() || addresses.first() != QHostAddress(QHostAddress::LocalHost)) {
            QSKIP(qPrintable(QStringLiteral("%1 does not resolve to 127.0.0.1 here").arg(host)));
        }
        ScriptedServer server;
        if (logsIn) {
            LoginScript(server).Send("+OK 0 0\r\n").Expect("QUIT").Send("+OK\r\n");
        } else {
            server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").WaitForClientClose(5000);
        }
        server.Start();
        CountLoopbackAsRemoteForTests(remote);
        if (allowed) {
            TlsTrustStore trust(F.Dir->filePath(QStringLiteral("birchlow.ini")));
            trust.Load();
            QVERIFY(trust.AllowPlainText(host, QStringLiteral("demo")));
        }
        F.Form->Edit1->setText(host);
        F.Form->Edit2->setText(QStringLiteral("demo"));
        F.Form->MaskEdit1->setText(QStringLiteral("secret"));
        F.Form->Edit4->setText(QString::number(server.Port()));
        const TCheckResult result = CheckNow();
        QVERIFY(server.WaitFinished(5000));
        QVERIFY2(server.Errors().empty(), qPrintable(Errors(server)));
        if (logsIn) {
            QCOMPARE(result.Outcome, TCheckResult::TOutcome::NoNewMail);
            QCOMPARE(result.Commands, (QStringList{"CAPA", "USER", "PASS", "STAT", "QUIT"}));
        } else {
            QCOMPARE(result.Outcome, TCheckResult::TOutcome::Failed);
            QVERIFY2(result.Reason.contains(kConnectFromWindow), qPrintable(result.Reason));
            QCOMPARE(server.Received(), std::vector<std::string>{"CAPA"});
        }
    }

    // Without a tray (offscreen there is none) the status bar and the
    // panel's empty background carry the watch's choices; the controls stay
    // where they were.
    void windowMenuOffersTheWatchChoices() {
        TTrayWatch* watch = F.Form->Watch;
        QVERIFY(!watch->TrayShown());
        const QRect connect = F.Form->Button1->geometry();
        QCOMPARE(Texts(watch->WindowMenu()),
                 (QStringList{"Check now", "Mailboxes", "Check every", "Start with the desktop", "Find settings…"}));
        QCOMPARE(Texts(Find(watch->WindowMenu(), QStringLiteral("Check every"))->menu()),
                 (QStringList{"Off", "5 minutes", "15 minutes", "30 minutes", "60 minutes"}));
        for (QWidget* area : {static_cast<QWidget*>(F.Form->StatusBar1), static_cast<QWidget*>(F.Form->Panel1)}) {
            QCOMPARE(area->contextMenuPolicy(), Qt::CustomContextMenu);
            emit area->customContextMenuRequested(QPoint(4, 4));
            QTRY_VERIFY(watch->WindowMenu()->isVisible());
            watch->WindowMenu()->hide();
        }
        Find(watch->WindowMenu(), QStringLiteral("15 minutes"))->trigger();
        QCOMPARE(LoadCheckInterval(F.Dir->filePath(QStringLiteral("birchlow.ini"))), 15);
        QVERIFY(Find(watch->TrayMenu(), QStringLiteral("15 minutes"))->isChecked());
        QVERIFY(watch->ToolTip().contains(QStringLiteral("Checking every 15 minutes")));
        QVERIFY(watch->NextCheckAt().isValid());

        QAction* start = Find(watch->WindowMenu(), QStringLiteral("Start with the desktop"));
        start->trigger();
        QVERIFY(AutostartEnabled());
        QVERIFY(watch->StartsWithDesktop());
        start->trigger();
        QVERIFY(!AutostartEnabled());

        Find(watch->WindowMenu(), QStringLiteral("Off"))->trigger();
        QVERIFY(!watch->NextCheckAt().isValid());
        QCOMPARE(F.Form->Button1->geometry(), connect);
    }

    // New mail: a badge on the icon and the count in its tooltip; the
    // notice's action lists the mailbox as Connect does and marks the rows
    // that arrived since the last listing, which the next listing no longer
    // marks. A click on the icon for new mail does the same.
    void noticeListsTheMailboxAndMarksNewRows() {
        if (!StartDovecot()) QSKIP("Dovecot is not available here");
        TTrayWatch* watch = F.Form->Watch;
        const QImage plain = Picture(watch->Icon());
        QCOMPARE(watch->State(), TTrayState::NothingNew);
        FillBoxes();
        QCOMPARE(CheckNow().Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(watch->State(), TTrayState::NewMail);
        QCOMPARE(watch->UnlistedCount(), 3);
        QVERIFY(Picture(watch->Icon()) != plain);
        QVERIFY2(watch->ToolTip().contains(QStringLiteral(": 3 new")), qPrintable(watch->ToolTip()));
        QVERIFY(watch->ToolTip().contains(QStringLiteral("Last check ")));

        F.Form->hide();
        QSignalSpy asked(watch, &TTrayWatch::ListingRequested);
        watch->ActivateNotice();
        QCOMPARE(asked.size(), 1);
        QVERIFY(F.Form->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(3), 15000);
        // Never listed before: everything there arrived since.
        QTRY_COMPARE_WITH_TIMEOUT(MarkedRows(), (QList<int>{1, 2, 3}), 5000);
        QCOMPARE(watch->State(), TTrayState::NothingNew);
        QCOMPARE(Picture(watch->Icon()), plain);
        Disconnect();

        QVERIFY(Server->AddMessage("From: Dee <dee@example.org>\nSubject: Fourth\n\nfour\n"));
        QCOMPARE(CheckNow().Outcome, TCheckResult::TOutcome::NewMail);
        QCOMPARE(watch->UnlistedCount(), 1);
        watch->ClickIcon();
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(4), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(MarkedRows(), QList<int>{4}, 5000);
        Disconnect();

        // Listed once more: nothing is new any longer, and a click on the
        // icon with nothing new only shows the window.
        F.Form->Button1->click();
        QTRY_VERIFY_WITH_TIMEOUT(F.ListingDone(4), 15000);
        QCOMPARE(MarkedRows(), QList<int>{});
        Disconnect();
        asked.clear();
        watch->ClickIcon();
        QCOMPARE(asked.size(), 0);
    }

    // A failed check: the icon turns to its failed picture, the tooltip
    // gives the reason, and a successful check afterwards clears it.
    void failedCheckShowsOnTheIcon() {
        TTrayWatch* watch = F.Form->Watch;
        const QImage plain = Picture(watch->Icon());
        F.Form->Edit1->setText(QStringLiteral("127.0.0.1"));
        F.Form->Edit2->setText(QStringLiteral("demo"));
        F.Form->MaskEdit1->setText(QStringLiteral("secret"));
        F.Form->Edit4->setText(QStringLiteral("1"));
        QCOMPARE(CheckNow().Outcome, TCheckResult::TOutcome::Failed);
        QCOMPARE(watch->State(), TTrayState::Failed);
        QVERIFY(Picture(watch->Icon()) != plain);
        QVERIFY2(watch->ToolTip().contains(QStringLiteral("failed: connection failed")), qPrintable(watch->ToolTip()));

        ScriptedServer server;
        LoginScript(server).Send("+OK 0 0\r\n").Expect("QUIT").Send("+OK\r\n");
        server.Start();
        F.Form->Edit4->setText(QString::number(server.Port()));
        QCOMPARE(CheckNow().Outcome, TCheckResult::TOutcome::NoNewMail);
        QCOMPARE(watch->State(), TTrayState::NothingNew);
        QCOMPARE(Picture(watch->Icon()), plain);
        QVERIFY(!watch->ToolTip().contains(QStringLiteral("failed")));
    }

    // With watching on, the program checks a few seconds after it starts,
    // not only once the interval has passed.
    void firstCheckSoonAfterTheStart() {
        F.Destroy();
        F.Dir = std::make_unique<QTemporaryDir>();
        WriteTestMachineId(*F.Dir);
        QVERIFY(SaveCheckInterval(F.Dir->filePath(QStringLiteral("birchlow.ini")), 60));
        F.Form = std::make_unique<TMainForm>(TestSettings(*F.Dir));
        QSignalSpy finished(F.Form->Watch, &TTrayWatch::CheckFinished);
        QVERIFY(F.Form->Watch->Watching());
        QTest::qWait(FIRST_CHECK_DELAY_MS / 2);
        QCOMPARE(finished.size(), 0);
        QVERIFY(finished.wait(FIRST_CHECK_DELAY_MS * 2));
        // No account is saved here: the check says so.
        QVERIFY(finished.first().first().value<TCheckResult>().Reason.contains(QStringLiteral("no account is saved")));
    }
};

QTEST_MAIN(WatchWindowTest)
#include "WatchWindowTest.moc"
