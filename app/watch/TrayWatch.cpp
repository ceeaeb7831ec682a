#include "TrayWatch.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

#include "CodePage.h"
#include "Notifier.h"
#include "ShortLine.h"
#include "WatchSettings.h"

TTrayWatch::TTrayWatch(QWidget& Window, QString SettingsPath, THooks Hooks, TUidStore Store, QObject* Parent)
    : QObject(Parent),
      FWindow(Window),
      FSettingsPath(std::move(SettingsPath)),
      FHooks(std::move(Hooks)),
      FStore(std::move(Store)) {
    qRegisterMetaType<TCheckResult>();
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FNotifier = new TNotifier(this);
    connect(FNotifier, &TNotifier::Activated, this, [this] { ShowWindow(); });

    FMenu = std::make_unique<QMenu>();
    FMenu->addAction(QStringLiteral("Check now"), this, [this] { CheckNow(); });
    FMenu->addAction(QStringLiteral("Show the window"), this, [this] { ShowWindow(); });
    QMenu* every = FMenu->addMenu(QStringLiteral("Check every"));
    FIntervals = new QActionGroup(this);
    for (const int minutes : CHECK_INTERVALS) {
        QAction* action = every->addAction(minutes == 0 ? QStringLiteral("Off") : QStringLiteral("%1 minutes").arg(minutes));
        action->setCheckable(true);
        action->setData(minutes);
        FIntervals->addAction(action);
        connect(action, &QAction::triggered, this, [this, minutes] { SetInterval(minutes); });
    }
    FMenu->addSeparator();
    FMenu->addAction(QStringLiteral("Quit"), this, [this] { emit QuitRequested(); });

    FTray = new QSystemTrayIcon(Window.windowIcon(), this);
    FTray->setContextMenu(FMenu.get());
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick) ShowWindow();
    });

    FMinutes = LoadCheckInterval(FSettingsPath);
    Apply();
}

TTrayWatch::~TTrayWatch() = default;

void TTrayWatch::SetInterval(int Minutes) {
    FMinutes = Minutes < 0 ? 0 : Minutes;
    SaveCheckInterval(FSettingsPath, FMinutes);
    Apply();
}

void TTrayWatch::SetMinuteLength(int Milliseconds) {
    FMinuteMs = Milliseconds > 0 ? Milliseconds : 1;
    Apply();
}

void TTrayWatch::Apply() {
    for (QAction* action : FIntervals->actions()) action->setChecked(action->data().toInt() == FMinutes);
    if (FMinutes > 0) {
        FTimer->start(FMinutes * FMinuteMs);
    } else {
        FTimer->stop();
    }
    // The icon shows while watching; without a tray the notices go on alone.
    FTray->setVisible(FMinutes > 0 && QSystemTrayIcon::isSystemTrayAvailable());
    UpdateToolTip();
}

bool TTrayWatch::HidesOnClose() const { return Watching() && FTray->isVisible(); }

void TTrayWatch::HiddenToTray() {
    if (FToldHidden) return;
    FToldHidden = true;
    FTray->showMessage(QStringLiteral("Birchlow"),
                       QStringLiteral("Birchlow keeps checking for mail in the tray. Choose Quit from its menu to end it."));
}

bool TTrayWatch::Checking() const { return FCheck != nullptr && FCheck->Running(); }

void TTrayWatch::Tick() { CheckNow(); }

bool TTrayWatch::CheckNow() {
    if (Checking() || (FHooks.SessionOpen && FHooks.SessionOpen())) return false;
    const SettingsValues values = FHooks.Account ? FHooks.Account() : SettingsValues{};
    const TRawTextConversion conversion = FHooks.Conversion ? FHooks.Conversion() : TRawTextConversion{};
    if (FCheck != nullptr) FCheck->deleteLater();
    FCheck = new TCheckSession(CheckAccountFor(values, FSettingsPath), FStore, conversion, this);
    connect(FCheck, &TCheckSession::Finished, this, [this](const TCheckResult& Result) { Finished(Result); });
    FCheck->Start();
    return true;
}

void TTrayWatch::EndCheck() {
    if (Checking()) FCheck->Stop();
}

void TTrayWatch::Finished(const TCheckResult& Result) {
    // A check that gave way to the window's session learnt nothing to tell.
    if (Result.Outcome == TCheckResult::TOutcome::Stopped) {
        emit CheckFinished(Result);
        return;
    }
    FLast = Result;
    UpdateToolTip();
    if (Result.Outcome == TCheckResult::TOutcome::NewMail) {
        FLastFailure.clear();
        FNotifier->Notify(NoticeSummary(Result), NoticeBody(Result), true);
    } else if (Result.Outcome == TCheckResult::TOutcome::Failed) {
        // A failure is told once, until it changes or a check succeeds.
        if (Result.Reason != FLastFailure) FNotifier->Notify(NoticeSummary(Result), NoticeBody(Result), true);
        FLastFailure = Result.Reason;
    } else {
        FLastFailure.clear();
    }
    emit CheckFinished(Result);
}

QString TTrayWatch::ToolTip() const { return FTray->toolTip(); }

void TTrayWatch::UpdateToolTip() {
    QString text = QStringLiteral("Birchlow");
    if (FMinutes == 0) text += QStringLiteral("\nWatching is off");
    if (FLast.At.isValid()) {  // a check has ended
        const QString at = FLast.At.toString(QStringLiteral("HH:mm"));
        switch (FLast.Outcome) {
            case TCheckResult::TOutcome::NewMail:
                text += QStringLiteral("\nLast check %1: %2 new").arg(at).arg(FLast.Messages.size());
                break;
            case TCheckResult::TOutcome::NoNewMail:
                text += QStringLiteral("\nLast check %1: no new mail").arg(at);
                break;
            case TCheckResult::TOutcome::Failed:
                text += QStringLiteral("\nLast check %1 failed: %2").arg(at, ShortLine(FLast.Reason));
                break;
            case TCheckResult::TOutcome::Stopped:
                break;
        }
    }
    FTray->setToolTip(text);
}

void TTrayWatch::ShowWindow() {
    FWindow.show();
    FWindow.setWindowState((FWindow.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    FWindow.raise();
    FWindow.activateWindow();
}

void TTrayWatch::RecordListing(const QString& Host, std::int32_t Port, const QString& User, const std::string& Answer,
                                bool IsAnswer, std::int32_t Count) {
    if (Host.isEmpty()) return;
    const TMailboxState known = FStore.Load(Host, Port, User);
    const std::vector<pop3::UidlEntry> listing = IsAnswer ? pop3::ParseUidl(Answer) : std::vector<pop3::UidlEntry>{};
    FStore.Save(Host, Port, User, FindNewMessages(known, IsAnswer, listing, Count).Next);
}
