// The tray under a real X server with a real tray host (trayer): with fresh
// settings the icon is there and its menu switches watching on, "Off" keeps
// the icon, a check that fails shows on it; and birchlow --hidden starts with
// no window shown. The program starts its own Xvfb and trayer on a free
// display and stops them at the end; it skips itself where either is
// missing.

#include <QAction>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QSystemTrayIcon>

#include "Autostart.h"
#include "TrayWatch.h"
#include "WatchSettings.h"
#include "WindowFixture.h"

using namespace windowtest;

namespace {

QProcess* Xvfb = nullptr;
QProcess* Trayer = nullptr;
QString TrayDisplay;
QString Missing;  // why the desktop could not be made

void Stop(QProcess* Process) {
    if (Process == nullptr || Process->state() == QProcess::NotRunning) return;
    Process->terminate();
    if (!Process->waitForFinished(5000)) {
        Process->kill();
        Process->waitForFinished(5000);
    }
}

// Xvfb on a free display and trayer on it, before the application connects.
bool StartDesktop() {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
    if (xvfb.isEmpty() || trayer.isEmpty()) {
        Missing = QStringLiteral("Xvfb or trayer is not installed");
        return false;
    }
    Xvfb = new QProcess;
    Xvfb->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Xvfb->start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                       QStringLiteral("800x600x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!Xvfb->waitForReadyRead(10000)) {
        Missing = QStringLiteral("Xvfb did not start");
        return false;
    }
    TrayDisplay = QLatin1Char(':') + QString::fromLatin1(Xvfb->readLine().trimmed());
    Trayer = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), TrayDisplay);
    Trayer->setProcessEnvironment(env);
    Trayer->setProcessChannelMode(QProcess::MergedChannels);
    Trayer->start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                           QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("120"),
                           QStringLiteral("--height"), QStringLiteral("24")});
    if (!Trayer->waitForStarted(5000)) {
        Missing = QStringLiteral("trayer did not start");
        return false;
    }
    qputenv("DISPLAY", TrayDisplay.toUtf8());
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    return true;
}

}  // namespace

class TrayTest : public QObject {
    Q_OBJECT

    FormFixture F;
    std::unique_ptr<QTemporaryDir> Home;

    QString SettingsPath() const { return F.Dir->filePath(QStringLiteral("birchlow.ini")); }

    static QAction* Find(QMenu* Menu, const QString& Text) {
        for (QAction* action : Menu->actions()) {
            if (action->text() == Text) return action;
            if (action->menu() != nullptr) {
                if (QAction* inner = Find(action->menu(), Text)) return inner;
            }
        }
        return nullptr;
    }

private slots:
    void initTestCase() {
        if (!Missing.isEmpty()) QSKIP(qPrintable(Missing));
        // The tray host takes its selection a moment after it starts.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
    }
    void init() {
        Home = std::make_unique<QTemporaryDir>();
        qputenv("XDG_CONFIG_HOME", Home->filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_STATE_HOME", Home->filePath(QStringLiteral("state")).toUtf8());
        F.Create();
    }
    void cleanup() {
        F.Destroy();
        Home.reset();
    }

    // A fresh user: watching is off, yet the icon sits in the tray, and its
    // menu switches watching on; "Off" leaves the icon where it is.
    void iconIsThereWhateverTheInterval() {
        TTrayWatch* watch = F.Form->Watch;
        QCOMPARE(watch->IntervalMinutes(), 0);
        QVERIFY(watch->TrayShown());
        // Embedded by the tray host: it has a place on the screen.
        QTRY_VERIFY_WITH_TIMEOUT(!watch->IconGeometry().isEmpty(), 10000);

        QSignalSpy finished(watch, &TTrayWatch::CheckFinished);
        QAction* five = Find(watch->TrayMenu(), QStringLiteral("5 minutes"));
        QVERIFY(five != nullptr);
        five->trigger();
        QCOMPARE(watch->IntervalMinutes(), 5);
        QCOMPARE(LoadCheckInterval(SettingsPath()), 5);
        QVERIFY(watch->HidesOnClose());
        // Switched on, it checks at once: no account is saved, so that fails,
        // and the icon and its tooltip say why.
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 10000);
        QCOMPARE(watch->State(), TTrayState::Failed);
        QVERIFY2(watch->ToolTip().contains(QStringLiteral("failed: no account is saved")), qPrintable(watch->ToolTip()));
        QVERIFY2(watch->ToolTip().contains(QStringLiteral("Next check ")), qPrintable(watch->ToolTip()));

        Find(watch->TrayMenu(), QStringLiteral("Off"))->trigger();
        QCOMPARE(LoadCheckInterval(SettingsPath()), 0);
        QVERIFY(watch->TrayShown());
        QVERIFY(!watch->HidesOnClose());
        QTest::qWait(300);
        QVERIFY(!watch->IconGeometry().isEmpty());
        QVERIFY(watch->ToolTip().contains(QStringLiteral("Watching is off")));
    }

    // The menu's "Start with the desktop" writes and removes the entry.
    void startWithTheDesktopFromTheMenu() {
        QAction* start = Find(F.Form->Watch->TrayMenu(), QStringLiteral("Start with the desktop"));
        QVERIFY(start != nullptr && start->isCheckable() && !start->isChecked());
        start->trigger();
        QVERIFY(start->isChecked());
        QVERIFY(QFile::exists(Home->filePath(QStringLiteral("config/autostart/birchlow.desktop"))));
        start->trigger();
        QVERIFY(!start->isChecked());
        QVERIFY(!QFile::exists(Home->filePath(QStringLiteral("config/autostart/birchlow.desktop"))));
    }

    // birchlow --hidden, as the autostart entry starts it: no window is
    // shown, the program keeps running in the tray.
    void hiddenStartShowsNoWindow() {
        const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
        if (xdotool.isEmpty()) QSKIP("xdotool is not installed");
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), TrayDisplay);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home->filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home->filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_STATE_HOME"), Home->filePath(QStringLiteral("state")));
        program.setProcessEnvironment(env);
        // The program's own windows that are shown (this test's form is not one).
        const auto visibleWindows = [&](const QString& Name) {
            QProcess search;
            search.setProcessEnvironment(env);
            search.start(xdotool, {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("--onlyvisible"),
                                   QStringLiteral("--pid"), QString::number(program.processId()), QStringLiteral("--name"), Name});
            search.waitForFinished(5000);
            return QString::fromLatin1(search.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts).size();
        };
        for (const bool hidden : {false, true}) {
            program.start(QStringLiteral(BIRCHLOW_BINARY),
                          hidden ? QStringList{QStringLiteral("--hidden")} : QStringList{});
            QVERIFY(program.waitForStarted(5000));
            if (!hidden) {
                // The same program without --hidden shows its window here.
                QTRY_VERIFY_WITH_TIMEOUT(visibleWindows(QStringLiteral("^Birchlow$")) == 1, 10000);
            } else {
                QTest::qWait(3000);
                QCOMPARE(visibleWindows(QStringLiteral("^Birchlow$")), 0);
                QCOMPARE(program.state(), QProcess::Running);
            }
            program.terminate();
            QVERIFY(program.waitForFinished(10000));
        }
    }
};

int main(int argc, char* argv[]) {
    StartDesktop();
    int status = 0;
    {
        QApplication application(argc, argv);
        TrayTest test;
        status = QTest::qExec(&test, argc, argv);
    }
    Stop(Trayer);
    Stop(Xvfb);
    delete Trayer;
    delete Xvfb;
    return status;
}

#include "TrayTest.moc"
