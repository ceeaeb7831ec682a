// Setting the mailbox up from the window: "Find settings…" in the status
// bar's context menu fills the four boxes and shows the provider's note;
// a refusal the table knows puts its next step in the status bar, beside the
// logged reply, and in the background check's reason.

#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QStatusBar>

#include "CheckSession.h"
#include "FindSettingsDialog.h"
#include "WindowFixture.h"

using testsupport::ScriptedServer;
using windowtest::FormFixture;

namespace {

class TNoPending final : public TPendingLookup {};

// Lookups that must not be needed: each one asked is counted and never answered.
struct TUnusedLookups final : TConfigFetcher, TSrvResolver {
    int Asked = 0;
    std::unique_ptr<TPendingLookup> Fetch(const QUrl&, TFetchDone) override {
        ++Asked;
        return std::make_unique<TNoPending>();
    }
    std::unique_ptr<TPendingLookup> LookupSrv(const QString&, TSrvDone) override {
        ++Asked;
        return std::make_unique<TNoPending>();
    }
};

// Runs Step on the first widget of type T to come up (a popup menu or a
// modal box), once.
template <class T>
void WhenShown(std::function<void(T*)> Step) {
    auto* poll = new QTimer(qApp);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, [poll, Step] {
        T* widget = qobject_cast<T*>(QApplication::activePopupWidget());
        if (widget == nullptr) widget = qobject_cast<T*>(QApplication::activeModalWidget());
        if (widget == nullptr || !widget->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        Step(widget);
    });
    poll->start();
}

QString NextStep(const TMainForm& Form) { return Form.NextStepLabel->text(); }

}  // namespace

class SetupWindowTest : public QObject {
    Q_OBJECT

    FormFixture F;
    std::shared_ptr<TUnusedLookups> Unused;

    // Opens the status bar's context menu as a right click does and
    // chooses "Find settings…"; Address is typed into the box and Find pressed.
    void FindThroughMenu(const QString& Address, bool CloseAfter) {
        WhenShown<QMenu>([](QMenu* Menu) {
            QAction* find = Menu->findChild<QAction*>(QStringLiteral("FindSettingsAction"));
            QVERIFY(find);
            QCOMPARE(find->text(), QStringLiteral("Find settings…"));
            find->trigger();
            Menu->close();
        });
        WhenShown<TFindSettingsDialog>([this, Address, CloseAfter](TFindSettingsDialog* Box) {
            Box->AddressEdit->clear();
            QTest::keyClicks(Box->AddressEdit, Address);
            QTest::mouseClick(Box->FindButton, Qt::LeftButton);
            if (!CloseAfter) return;
            // Not found: the box says why and stays open until closed.
            QTRY_VERIFY_WITH_TIMEOUT(Box->FindButton->isEnabled(), 3000);
            FoundText = Box->StateLabel->text();
            Box->reject();
        });
        // What a right click on the bar sends it.
        const QPoint at(20, 8);
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, F.Form->StatusBar1->mapToGlobal(at));
        QApplication::sendEvent(F.Form->StatusBar1, &click);
    }
    QString FoundText;

private slots:
    void init() {
        F.Create();
        Unused = std::make_shared<TUnusedLookups>();
        F.Form->LookupServices = {Unused, Unused, 1000, 1000};
    }
    void cleanup() { F.Destroy(); }

    void findFillsTheBoxes_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QStringList>("boxes");  // host, user, password, port
        QTest::addColumn<QString>("noteHas");
        QTest::newRow("Gmail") << "ann@gmail.com" << QStringList{"pop.gmail.com", "ann@gmail.com", "", "995"}
                               << "app password";
        QTest::newRow("local part") << "ann@free.fr" << QStringList{"pop.free.fr", "ann", "", "995"} << "";
        QTest::newRow("Microsoft") << "ann@hotmail.com"
                                   << QStringList{"outlook.office365.com", "ann@hotmail.com", "", "995"}
                                   << "OAuth 2.0";
    }
    void findFillsTheBoxes() {
        QFETCH(QString, address);
        QFETCH(QStringList, boxes);
        QFETCH(QString, noteHas);
        F.Form->Edit1->setText(QStringLiteral("old.example.org"));
        F.Form->MaskEdit1->setText(QStringLiteral("old password"));
        FindThroughMenu(address, false);
        QTRY_COMPARE_WITH_TIMEOUT(F.Form->Edit1->text(), boxes[0], 3000);
        QCOMPARE((QStringList{F.Form->Edit1->text(), F.Form->Edit2->text(), F.Form->MaskEdit1->text(),
                              F.Form->Edit4->text()}),
                 boxes);
        if (noteHas.isEmpty()) {
            QCOMPARE(NextStep(*F.Form), QString());
        } else {
            QVERIFY2(NextStep(*F.Form).contains(noteHas), qPrintable(NextStep(*F.Form)));
        }
        QVERIFY(F.Log().find("POP3 - Settings from") != std::string::npos);
        QCOMPARE(Unused->Asked, 0);  // the bundled data answered
    }

    void notFoundLeavesTheBoxesAlone() {
        F.Form->Edit1->setText(QStringLiteral("old.example.org"));
        FindThroughMenu(QStringLiteral("ann@icloud.com"), true);
        QTRY_VERIFY_WITH_TIMEOUT(!FoundText.isEmpty(), 3000);
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() == nullptr, 3000);
        QVERIFY2(FoundText.contains(QStringLiteral("offers no POP3 access")), qPrintable(FoundText));
        QCOMPARE(F.Form->Edit1->text(), QStringLiteral("old.example.org"));
    }

    // Each reply of the table, at the step it comes at: the sentence in the
    // status bar and in the log after the reply, and in --check's reason.
    void refusals_data() {
        QTest::addColumn<QString>("step");  // greeting, user, pass
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("adviceHas");  // empty: none
        QTest::newRow("app password") << "pass" << "-ERR [AUTH] Application-specific password required: https://x"
                                      << "app password here";
        QTest::newRow("not accepted") << "pass" << "-ERR [AUTH] Username and password not accepted."
                                      << "was not accepted";
        QTest::newRow("POP not enabled") << "pass" << "-ERR [SYS/PERM] Your account is not enabled for POP access."
                                         << "POP is switched off";
        QTest::newRow("Microsoft's words from a host not Microsoft's")
            << "pass" << "-ERR Authentication failure: unknown user name or bad password." << "";
        QTest::newRow("[AUTH]") << "pass" << "-ERR [AUTH] Authentication failed." << "did not accept the login";
        QTest::newRow("[SYS/TEMP] greeting") << "greeting" << "-ERR [SYS/TEMP] come back later" << "passing problem";
        QTest::newRow("[SYS/PERM] user") << "user" << "-ERR [SYS/PERM] closed" << "lasting reason";
        QTest::newRow("[IN-USE]") << "pass" << "-ERR [IN-USE] locked" << "Another program";
        QTest::newRow("[LOGIN-DELAY]") << "pass" << "-ERR [LOGIN-DELAY] wait" << "every so many minutes";
        QTest::newRow("unknown") << "pass" << "-ERR no" << "";
    }

    void refusals() {
        QFETCH(QString, step);
        QFETCH(QString, reply);
        QFETCH(QString, adviceHas);
        const std::string line = reply.toStdString() + "\r\n";
        const auto script = [&](ScriptedServer& Server) -> ScriptedServer& {
            if (step == QLatin1String("greeting")) return Server.Send(line);
            Server.Send("+OK ready\r\n").Expect("CAPA").Send("-ERR\r\n").Expect("USER demo");
            if (step == QLatin1String("user")) return Server.Send(line);
            return Server.Send("+OK\r\n").Expect("PASS secret").Send(line);
        };

        // The window.
        F.Form->StatusBar1->findChild<QLabel*>(QStringLiteral("NextStepLabel"))->setText(QStringLiteral("stale"));
        ScriptedServer server;
        script(server);
        server.Start();
        F.Connect(server.Port());
        QCOMPARE(NextStep(*F.Form), QString());  // Connect clears what was said before
        const std::string logged = "\r\n" + reply.toStdString() + "\r\n";
        QTRY_VERIFY_WITH_TIMEOUT(F.Log().find(logged) != std::string::npos, 5000);
        QTest::qWait(50);
        if (adviceHas.isEmpty()) {
            QCOMPARE(NextStep(*F.Form), QString());
            QVERIFY(F.Log().find("POP3 - ") == std::string::npos ||
                    F.Log().find("POP3 - ", F.Log().find(logged)) == std::string::npos);
        } else {
            QVERIFY2(NextStep(*F.Form).contains(adviceHas), qPrintable(NextStep(*F.Form)));
            const std::string beside = logged + "\r\nPOP3 - " + NextStep(*F.Form).toStdString();
            QVERIFY2(F.Log().find(beside) != std::string::npos, F.Log().c_str());
        }
        F.Form->Button2->click();
        server.Stop();

        // The background check.
        ScriptedServer checked;
        script(checked);
        checked.Start();
        TCheckAccount account;
        account.Host = QStringLiteral("127.0.0.1");
        account.Port = checked.Port();
        account.User = QStringLiteral("demo");
        account.Password = QStringLiteral("secret");
        // A login to this machine may go in clear; the rules' records live here.
        QTemporaryDir settingsDir;
        account.SettingsPath = settingsDir.filePath(QStringLiteral("birchlow.ini"));
        QTemporaryDir state;
        TCheckSession check(account, TUidStore(state.path()), {});
        QSignalSpy finished(&check, &TCheckSession::Finished);
        check.Start();
        QVERIFY(finished.wait(10000));
        const TCheckResult result = finished.first().first().value<TCheckResult>();
        QCOMPARE(result.Outcome, TCheckResult::TOutcome::Failed);
        QVERIFY2(result.Reason.contains(reply), qPrintable(result.Reason));
        if (adviceHas.isEmpty()) {
            QVERIFY2(result.Reason.endsWith(reply), qPrintable(result.Reason));
        } else {
            QVERIFY2(result.Reason.endsWith(QStringLiteral("%1 (%2)").arg(reply, NextStep(*F.Form))),
                     qPrintable(result.Reason));
        }
    }
};

QTEST_MAIN(SetupWindowTest)
#include "SetupWindowTest.moc"
