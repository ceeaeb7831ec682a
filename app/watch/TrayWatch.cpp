#include "TrayWatch.h"
#include "WatchWords.h"

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <algorithm>

#include "Autostart.h"
#include "CodePage.h"
#include "Notifier.h"
#include "SeenRecorder.h"
#include "ShortLine.h"
#include "WatchSettings.h"

namespace {

// The messages of the mailbox as the last check left Seen that are not in
// Listed: those that arrived since the user last listed it.
int CountUnlisted(const TMailboxState& Seen, const TMailboxState& Listed) {
    if (!Seen.Known) return 0;
    if (Seen.ByCount || (Listed.Known && Listed.ByCount)) {
        return std::max(0, Seen.Count - (Listed.Known ? Listed.Count : 0));
    }
    if (!Listed.Known) return static_cast<int>(Seen.Ids.size());
    return static_cast<int>(std::count_if(Seen.Ids.begin(), Seen.Ids.end(),
                                          [&](std::string_view Id) { return Listed.Ids.count(Id) == 0; }));
}

}  // namespace

TTrayWatch::TTrayWatch(QWidget& Window, QString SettingsPath, THooks Hooks, TUidStore Store, QObject* Parent)
    : QObject(Parent),
      FWindow(Window),
      FSettingsPath(std::move(SettingsPath)),
      FHooks(std::move(Hooks)),
      FStore(std::move(Store)) {
    qRegisterMetaType<TCheckResult>();
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FRecorder = new TSeenRecorder(FStore, this);
    connect(FRecorder, &TSeenRecorder::Recorded, this, [this](const std::vector<std::int32_t>& Fresh) {
        FUnlisted = 0;
        UpdateIcon();
        emit ListingRecorded(Fresh);
        if (!FCheckWhenRecorded) return;
        FCheckWhenRecorded = false;
        CheckNow();
    });
    FFirst = new QTimer(this);
    FFirst->setSingleShot(true);
    connect(FFirst, &QTimer::timeout, this, [this] { Tick(); });
    FNotifier = new TNotifier(this);
    connect(FNotifier, &TNotifier::Activated, this, [this] { ShowAndList(); });

    auto* checkNow = new QAction(WatchWords::tr("Check now"), this);
    connect(checkNow, &QAction::triggered, this, [this] { CheckNow(); });
    auto* showWindow = new QAction(WatchWords::tr("Show the window"), this);
    connect(showWindow, &QAction::triggered, this, [this] { ShowWindow(); });
    FEvery = std::make_unique<QMenu>(WatchWords::tr("Check every"));
    FIntervals = new QActionGroup(this);
    for (const int minutes : CHECK_INTERVALS) {
        QAction* action = FEvery->addAction(minutes == 0 ? WatchWords::tr("Off") : WatchWords::tr("%1 minutes").arg(minutes));
        action->setCheckable(true);
        action->setData(minutes);
        FIntervals->addAction(action);
        connect(action, &QAction::triggered, this, [this, minutes] { SetInterval(minutes); });
    }
    FAutostart = new QAction(WatchWords::tr("Start with the desktop"), this);
    FAutostart->setCheckable(true);
    FAutostart->setChecked(AutostartEnabled());
    connect(FAutostart, &QAction::triggered, this, [this](bool On) { SetStartWithDesktop(On); });
    auto* quit = new QAction(WatchWords::tr("Quit"), this);
    connect(quit, &QAction::triggered, this, [this] { emit QuitRequested(); });

    FMenu = std::make_unique<QMenu>();
    FMenu->addAction(checkNow);
    FMenu->addAction(showWindow);
    FMenu->addMenu(FEvery.get());
    FMenu->addAction(FAutostart);
    FMenu->addSeparator();
    FMenu->addAction(quit);

    FWindowMenu = std::make_unique<QMenu>();
    FWindowMenu->addAction(checkNow);
    FWindowMenu->addMenu(FEvery.get());
    FWindowMenu->addAction(FAutostart);

    FTray = new QSystemTrayIcon(Window.windowIcon(), this);
    FTray->setContextMenu(FMenu.get());
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick) ClickIcon();
    });

    FMinutes = LoadCheckInterval(FSettingsPath);
    Apply();
    // Shown whatever the interval: it is where watching is switched on.
    FTray->setVisible(true);
    if (Watching()) FFirst->start(FIRST_CHECK_DELAY_MS);
}

TTrayWatch::~TTrayWatch() = default;

void TTrayWatch::SetInterval(int Minutes) {
    const bool wasOn = Watching();
    FMinutes = Minutes < 0 ? 0 : Minutes;
    SaveCheckInterval(FSettingsPath, FMinutes);
    Apply();
    if (!Watching()) FFirst->stop();
    if (Watching() && !wasOn) CheckNow();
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
    UpdateIcon();
}

bool TTrayWatch::TrayShown() const { return FTray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

bool TTrayWatch::HidesOnClose() const { return Watching() && TrayShown(); }

void TTrayWatch::HiddenToTray() {
    if (FToldHidden) return;
    FToldHidden = true;
    FTray->showMessage(QStringLiteral("Birchlow"),
                       WatchWords::tr("Birchlow keeps checking for mail in the tray. Choose Quit from its menu to end it."));
}

bool TTrayWatch::Checking() const { return FCheck != nullptr && FCheck->Running(); }

QDateTime TTrayWatch::NextCheckAt() const {
    if (!Watching() || !FTimer->isActive()) return QDateTime();
    int remaining = FTimer->remainingTime();
    if (FFirst->isActive()) remaining = std::min(remaining, FFirst->remainingTime());
    return QDateTime::currentDateTime().addMSecs(std::max(remaining, 0));
}

bool TTrayWatch::StartsWithDesktop() const { return AutostartEnabled(); }

bool TTrayWatch::SetStartWithDesktop(bool On) {
    const bool done = SetAutostart(On, QCoreApplication::applicationFilePath());
    FAutostart->setChecked(AutostartEnabled());
    if (!done) {
        QMessageBox::warning(&FWindow, QStringLiteral("Birchlow"),
                             On ? WatchWords::tr("Could not write %1.").arg(AutostartFile())
                                : WatchWords::tr("Could not remove %1.").arg(AutostartFile()));
    }
    return done;
}

void TTrayWatch::Tick() {
    CheckNow();
    // A periodic check that had to wait still shows the right next time.
    UpdateIcon();
}

bool TTrayWatch::Recording() const { return FRecorder->Busy(); }

bool TTrayWatch::CheckNow() {
    if (Checking() || (FHooks.SessionOpen && FHooks.SessionOpen())) return false;
    // A check now would find the listing's messages new.
    if (Recording()) {
        FCheckWhenRecorded = true;
        return true;
    }
    FFirst->stop();
    const SettingsValues values = FHooks.Account ? FHooks.Account() : SettingsValues{};
    const TRawTextConversion conversion = FHooks.Conversion ? FHooks.Conversion() : TRawTextConversion{};
    if (FCheck != nullptr) FCheck->deleteLater();
    const platform::PasswordProtection protection =
        FHooks.Protection ? FHooks.Protection() : platform::PasswordProtection::ForDesktop();
    FCheck = new TCheckSession(CheckAccountFor(values, FSettingsPath, &protection), FStore, conversion, this);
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
    if (Result.Outcome != TCheckResult::TOutcome::Failed) {
        const TCheckAccount account =
            CheckAccountFor(FHooks.Account ? FHooks.Account() : SettingsValues{}, FSettingsPath, nullptr);
        FUnlisted = CountUnlisted(FStore.Load(account.Host, account.Port, account.User),
                                  FStore.Listed().Load(account.Host, account.Port, account.User));
    }
    UpdateIcon();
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

TTrayState TTrayWatch::State() const {
    if (FLast.At.isValid() && FLast.Outcome == TCheckResult::TOutcome::Failed) return TTrayState::Failed;
    return FUnlisted > 0 ? TTrayState::NewMail : TTrayState::NothingNew;
}

QIcon TTrayWatch::Icon() const { return FTray->icon(); }

QRect TTrayWatch::IconGeometry() const { return FTray->geometry(); }

void TTrayWatch::UpdateIcon() {
    FTray->setIcon(TrayStateIcon(FWindow.windowIcon(), State(), FUnlisted));
    QStringList lines{QStringLiteral("Birchlow")};
    if (FMinutes == 0) {
        lines << WatchWords::tr("Watching is off");
    } else {
        lines << WatchWords::tr("Checking every %1 minutes").arg(FMinutes);
    }
    if (FLast.At.isValid()) {  // a check has ended
        const QString at = FLast.At.toString(QStringLiteral("HH:mm"));
        switch (FLast.Outcome) {
            case TCheckResult::TOutcome::NewMail:
                lines << WatchWords::tr("Last check %1: %2 new").arg(at).arg(FLast.Messages.size());
                break;
            case TCheckResult::TOutcome::NoNewMail:
                lines << WatchWords::tr("Last check %1: no new mail").arg(at);
                break;
            case TCheckResult::TOutcome::Failed:
                lines << WatchWords::tr("Last check %1 failed: %2").arg(at, ShortLine(FLast.Reason));
                break;
            case TCheckResult::TOutcome::Stopped:
                break;
        }
    }
    if (FUnlisted > 0 && State() == TTrayState::NewMail) {
        lines << WatchWords::tr("%n message(s) not listed yet", nullptr, FUnlisted);
    }
    const QDateTime next = NextCheckAt();
    if (next.isValid()) lines << WatchWords::tr("Next check %1").arg(next.toString(QStringLiteral("HH:mm")));
    FTray->setToolTip(lines.join(QLatin1Char('\n')));
}

void TTrayWatch::ShowWindow() {
    FWindow.show();
    FWindow.setWindowState((FWindow.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    FWindow.raise();
    FWindow.activateWindow();
}

void TTrayWatch::ShowAndList() {
    ShowWindow();
    emit ListingRequested();
}

void TTrayWatch::ActivateNotice() { ShowAndList(); }

void TTrayWatch::ClickIcon() {
    if (State() == TTrayState::NewMail) return ShowAndList();
    ShowWindow();
}

void TTrayWatch::RecordListing(const QString& Host, std::int32_t Port, const QString& User, std::string Answer,
                                bool IsAnswer, std::int32_t Listed, std::int32_t ServerCount) {
    if (Host.isEmpty()) return;
    FRecorder->Record(Host, Port, User, std::move(Answer), IsAnswer, Listed, ServerCount);
}
