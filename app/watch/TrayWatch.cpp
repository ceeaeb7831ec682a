/*
 * Runs mail checks on a timer and turns their results into the tray icon, its tooltip, the mailbox
 * menus and desktop notices. CheckNow builds a round of mailboxes, StartNext takes them off the
 * queue one at a time, and Finished stores each result under the mailbox's identity before it
 * starts the next. That identity is the key that ties together the queue, the stored states, the
 * notices and the listings being recorded. Recording a listing holds checks back until it is
 * filed, then clears that mailbox's count of unlisted messages. Everything shown is worked out
 * again from the stored states by UpdateIcon, so it has to run after they change.
 */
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
    // Where either side is kept as a bare number, ids cannot be compared, so the numbers are: 43
    // seen against 40 listed gives 3. Deletions can make the difference negative, which counts as
    // none.
    if (Seen.ByCount || (Listed.Known && Listed.ByCount)) {
        return std::max(0, Seen.Count - (Listed.Known ? Listed.Count : 0));
    }
    // A mailbox never listed has no ids to compare with, so every seen message counts.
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
    // Lets a TCheckResult be carried by queued signal connections, which copy their arguments by
    // registered type.
    qRegisterMetaType<TCheckResult>();
    FTimer = new QTimer(this);
    connect(FTimer, &QTimer::timeout, this, [this] { Tick(); });
    FRecorder = new TSeenRecorder(FStore, this);
    // The user has just seen this mailbox's messages, so its count drops to zero and the icon is
    // redrawn before listeners hear of it. The flag is cleared before CheckNow, which may set it
    // again if another record is under way.
    connect(FRecorder, &TSeenRecorder::Recorded, this, [this](const std::vector<std::int32_t>& Fresh) {
        if (const auto found = FWatched.find(FRecording); found != FWatched.end()) found->second.Unlisted = 0;
        UpdateIcon();
        emit ListingRecorded(Fresh);
        if (!FCheckWhenRecorded) return;
        FCheckWhenRecorded = false;
        CheckNow();
    });
    FFirst = new QTimer(this);
    FFirst->setSingleShot(true);
    connect(FFirst, &QTimer::timeout, this, [this] { Tick(); });

    auto* checkNow = new QAction(WatchWords::tr("Check now"), this);
    connect(checkNow, &QAction::triggered, this, [this] { CheckNow(); });
    auto* showWindow = new QAction(WatchWords::tr("Show the window"), this);
    connect(showWindow, &QAction::triggered, this, [this] { ShowWindow(); });
    FEvery = std::make_unique<QMenu>(WatchWords::tr("Check every"));
    // An action group is exclusive by default, so one interval at most is ticked. The menu built
    // here is shared by the tray menu and the window menu, which keeps both in step.
    FIntervals = new QActionGroup(this);
    for (const int minutes : CHECK_INTERVALS) {
        QAction* action = FEvery->addAction(minutes == 0 ? WatchWords::tr("Off") : WatchWords::tr("%1 minutes").arg(minutes));
        action->setCheckable(true);
        action->setData(minutes);
        FIntervals->addAction(action);
        connect(action, &QAction::triggered, this, [this, minutes] { SetInterval(minutes); });
    }
    // Two menus rather than a shared one, because their entries act differently: choosing in the
    // tray also shows the window and lists. Both are refilled on opening, so they follow the
    // settings as they are then.
    FTrayMailboxes = std::make_unique<QMenu>(WatchWords::tr("Mailboxes"));
    FWindowMailboxes = std::make_unique<QMenu>(WatchWords::tr("Mailboxes"));
    connect(FTrayMailboxes.get(), &QMenu::aboutToShow, this, [this] { FillMailboxMenu(*FTrayMailboxes, true); });
    connect(FWindowMailboxes.get(), &QMenu::aboutToShow, this, [this] { FillMailboxMenu(*FWindowMailboxes, false); });
    FAutostart = new QAction(WatchWords::tr("Start with the desktop"), this);
    FAutostart->setCheckable(true);
    FAutostart->setChecked(AutostartEnabled());
    // Connected to triggered, not toggled: SetStartWithDesktop calls setChecked itself, and with
    // toggled that would call it again.
    connect(FAutostart, &QAction::triggered, this, [this](bool On) { SetStartWithDesktop(On); });
    auto* quit = new QAction(WatchWords::tr("Quit"), this);
    connect(quit, &QAction::triggered, this, [this] { emit QuitRequested(); });

    // addMenu and setContextMenu do not take ownership, so the menus and submenus stay alive
    // through the unique_ptr members.
    FMenu = std::make_unique<QMenu>();
    FMenu->addAction(checkNow);
    FMenu->addAction(showWindow);
    FMenu->addMenu(FTrayMailboxes.get());
    FMenu->addMenu(FEvery.get());
    FMenu->addAction(FAutostart);
    FMenu->addSeparator();
    FMenu->addAction(quit);

    FWindowMenu = std::make_unique<QMenu>();
    FWindowMenu->addAction(checkNow);
    FWindowMenu->addMenu(FWindowMailboxes.get());
    FWindowMenu->addMenu(FEvery.get());
    FWindowMenu->addAction(FAutostart);

    FTray = new QSystemTrayIcon(Window.windowIcon(), this);
    FTray->setContextMenu(FMenu.get());
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::Trigger || Reason == QSystemTrayIcon::DoubleClick) ClickIcon();
    });

    FMinutes = LoadCheckInterval(FSettingsPath);
    // A section that cannot be used is said once, here, and marked in the menus.
    Book().Load(false);
    // The tray, its menus and FMinutes must exist by now, since filling the menus and Apply use
    // them.
    RefreshMailboxMenus();
    Apply();
    // Shown whatever the interval: it is where watching is switched on.
    FTray->setVisible(true);
    if (Watching()) FFirst->start(FIRST_CHECK_DELAY_MS);
}

// Defined here because the header only forward declares QMenu, and destroying a unique_ptr needs
// the complete type.
TTrayWatch::~TTrayWatch() = default;

// The old state is taken before FMinutes changes, so that only going from off to on checks at
// once; going from 5 to 15 minutes just restarts the timer. Switching off also stops the pending
// first check, which would otherwise still run. A negative value means off.
void TTrayWatch::SetInterval(int Minutes) {
    const bool wasOn = Watching();
    FMinutes = Minutes < 0 ? 0 : Minutes;
    SaveCheckInterval(FSettingsPath, FMinutes);
    Apply();
    if (!Watching()) FFirst->stop();
    if (Watching() && !wasOn) CheckNow();
}

// For 5 minutes and a length of 10 the timer fires every 50 ms. Zero or less becomes 1, so the
// timer never gets a zero or negative interval from here.
void TTrayWatch::SetMinuteLength(int Milliseconds) {
    FMinuteMs = Milliseconds > 0 ? Milliseconds : 1;
    Apply();
}

// Starting a running timer restarts it, so the whole interval counts from this call. The icon
// comes last because its tooltip reads the timer's remaining time.
void TTrayWatch::Apply() {
    for (QAction* action : FIntervals->actions()) action->setChecked(action->data().toInt() == FMinutes);
    if (FMinutes > 0) {
        FTimer->start(FMinutes * FMinuteMs);
    } else {
        FTimer->stop();
    }
    UpdateIcon();
}

// isVisible alone only tells that the icon was asked to show; without a tray on the desktop the
// user would have no way back to a hidden window.
bool TTrayWatch::TrayShown() const { return FTray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable(); }

bool TTrayWatch::HidesOnClose() const { return Watching() && TrayShown(); }

void TTrayWatch::HiddenToTray() {
    // Kept in memory only, so the user is told once in each run of the program.
    if (FToldHidden) return;
    FToldHidden = true;
    FTray->showMessage(QStringLiteral("Birchlow"),
                       WatchWords::tr("Birchlow keeps checking for mail in the tray. Choose Quit from its menu to end it."));
}

bool TTrayWatch::Checking() const { return FCheck != nullptr && FCheck->Running(); }

QDateTime TTrayWatch::NextCheckAt() const {
    if (!Watching() || !FTimer->isActive()) return QDateTime();
    int remaining = FTimer->remainingTime();
    // After the start two timers may be running, and the earlier one is the next check: 3 seconds
    // for the first check against, say, 15 minutes for the periodic one.
    if (FFirst->isActive()) remaining = std::min(remaining, FFirst->remainingTime());
    return QDateTime::currentDateTime().addMSecs(std::max(remaining, 0));
}

bool TTrayWatch::StartsWithDesktop() const { return AutostartEnabled(); }

bool TTrayWatch::SetStartWithDesktop(bool On) {
    const bool done = SetAutostart(On, QCoreApplication::applicationFilePath());
    // A click has already flipped the tick, so it is set again from what is really in place; after
    // a failed write it goes back.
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
    // Refused rather than queued: two sessions must not run at once, and the periodic timer will
    // try again.
    if (Checking() || (FHooks.SessionOpen && FHooks.SessionOpen())) return false;
    // A check now would find the listing's messages new.
    if (Recording()) {
        FCheckWhenRecorded = true;
        return true;
    }
    // This round takes the place of the first check after the start if that is still pending.
    FFirst->stop();
    const SettingsValues current = FHooks.Account ? FHooks.Account() : SettingsValues{};
    const std::vector<TWatchedMailbox> round = MailboxesToCheck(&current, Book().Load(true));
    FQueue.assign(round.begin(), round.end());
    // The mailboxes of this round are the ones the tray tells of.
    FOrder.clear();
    // The new map is built beside the old one, so that a mailbox still in the round keeps its last
    // result, count, told failure and notifier, while its name and values are taken afresh.
    // Mailboxes no longer in the round fall out of the map.
    std::map<QString, TMailboxWatch> watched;
    for (const TWatchedMailbox& mailbox : round) {
        const QString identity = MailboxIdentity(mailbox.Values);
        FOrder.push_back(identity);
        TMailboxWatch& state = watched[identity];
        if (const auto known = FWatched.find(identity); known != FWatched.end()) state = known->second;
        state.Name = mailbox.Name;
        state.Values = mailbox.Values;
    }
    // Must run before the old map is replaced, as it holds the pointers to the notifiers of the
    // mailboxes that dropped out.
    for (auto& [identity, state] : FWatched) {
        if (watched.count(identity) == 0 && state.Notifier != nullptr) state.Notifier->deleteLater();
    }
    FWatched = std::move(watched);
    if (FQueue.empty()) return false;
    StartNext();
    return true;
}

// The queue must not be empty, since front() on an empty deque is undefined; both callers test it
// first. FChecking is set here so that Finished knows whose result it gets.
void TTrayWatch::StartNext() {
    const TWatchedMailbox next = FQueue.front();
    FQueue.pop_front();
    FChecking = MailboxIdentity(next.Values);
    const TRawTextConversion conversion = FHooks.Conversion ? FHooks.Conversion() : TRawTextConversion{};
    // Deleted later, not at once: when Finished starts the next mailbox, the old session is still
    // in the middle of emitting its signal.
    if (FCheck != nullptr) FCheck->deleteLater();
    const platform::PasswordProtection protection =
        FHooks.Protection ? FHooks.Protection() : platform::PasswordProtection::ForDesktop();
    TCheckAccount account = CheckAccountFor(next.Values, FSettingsPath, &protection);
    account.Name = next.Name;
    FCheck = new TCheckSession(std::move(account), FStore, conversion, this);
    // Connected before Start, so that even a result that comes at once is not missed.
    connect(FCheck, &TCheckSession::Finished, this, [this](const TCheckResult& Result) { Finished(Result); });
    FCheck->Start();
}

void TTrayWatch::EndCheck() {
    // The rest of the round waits for the next one.
    FQueue.clear();
    // Stop only asks; the queue is already empty, so when the session reports its end no further
    // mailbox is started.
    if (Checking()) FCheck->Stop();
}

void TTrayWatch::Finished(const TCheckResult& Result) {
    // A check that gave way to the window's session learnt nothing to tell.
    if (Result.Outcome == TCheckResult::TOutcome::Stopped) {
        // Returns before anything is stored, so the last result, the counts and the icon stay as
        // they were. Both signals still go out, so whoever waits for the round to end is not left
        // waiting.
        FQueue.clear();
        emit CheckFinished(Result);
        emit RoundFinished();
        return;
    }
    FLast = Result;
    const auto found = FWatched.find(FChecking);
    if (found != FWatched.end()) {
        TMailboxWatch& state = found->second;
        state.Last = Result;
        // After a failure the count of the last good check is kept; the icon and tooltip leave it
        // out until a check succeeds again.
        if (Result.Outcome != TCheckResult::TOutcome::Failed) {
            // No protection is passed, as only the host, port and user are used here to find the
            // records.
            const TCheckAccount account = CheckAccountFor(state.Values, FSettingsPath, nullptr);
            // Counted anew from both records rather than added up: if one check found 2 messages
            // and the next 1 more, with no listing between, the count is 3, though this result
            // holds 1.
            state.Unlisted = CountUnlisted(FStore.Load(account.Host, account.Port, account.User),
                                           FStore.Listed().Load(account.Host, account.Port, account.User));
        }
        // The notice names the mailbox where there is more than one.
        const bool named = FWatched.size() > 1;
        const auto tell = [&] {
            FLastNotice = FChecking;
            NotifierFor(FChecking)->Notify(NoticeSummary(Result, named), NoticeBody(Result), true);
        };
        if (Result.Outcome == TCheckResult::TOutcome::NewMail) {
            // Forgetting the failure after a success lets the same reason be told again if it
            // comes back.
            state.LastFailure.clear();
            tell();
        } else if (Result.Outcome == TCheckResult::TOutcome::Failed) {
            // A failure is told once, until it changes or a check succeeds.
            if (Result.Reason != state.LastFailure) tell();
            // Stored after the comparison above, which needs the reason told before. The reasons
            // A, A, B in a row give two notices.
            state.LastFailure = Result.Reason;
        } else {
            state.LastFailure.clear();
        }
    }
    UpdateIcon();
    RefreshMailboxMenus();
    // The next mailbox starts before anyone hears of this one, so that the
    // round counts as one check under way from its start to its end.
    const bool more = !FQueue.empty();
    // StartNext takes a mailbox off the queue and moves FChecking on, so the test for more was
    // made before it and this result must be fully stored by now. Testing the queue afterwards
    // would end the round one mailbox early.
    if (more) StartNext();
    emit CheckFinished(Result);
    if (!more) emit RoundFinished();
}

// Creates the notifier at a mailbox's first notice and keeps it for later ones. The lambda holds
// its own copy of the identity, so following a notice opens the mailbox it told of, whatever was
// checked since. Indexing the map would insert a missing mailbox; Finished calls this only for one
// it has found.
TNotifier* TTrayWatch::NotifierFor(const QString& Identity) {
    TMailboxWatch& state = FWatched[Identity];
    if (state.Notifier == nullptr) {
        state.Notifier = new TNotifier(this);
        connect(state.Notifier, &TNotifier::Activated, this, [this, Identity] { ShowAndList(Identity); });
    }
    return state.Notifier;
}

// Made anew for each use, so that it works with the protection the hook gives at that moment.
MailboxBook TTrayWatch::Book() const {
    return MailboxBook(SettingsStore(FSettingsPath),
                       FHooks.Protection ? FHooks.Protection() : platform::PasswordProtection::ForDesktop());
}

QString TTrayWatch::CurrentIdentity() const {
    return MailboxIdentity(FHooks.Account ? FHooks.Account() : SettingsValues{});
}

// Includes mailboxes whose last check failed, with the count from before the failure, so it can be
// higher than the number on the badge.
int TTrayWatch::UnlistedCount() const {
    int count = 0;
    for (const auto& [identity, state] : FWatched) count += state.Unlisted;
    return count;
}

// The pointers lead into FWatched and hold only until CheckNow replaces the map, so callers must
// not keep them.
std::vector<const TTrayWatch::TMailboxWatch*> TTrayWatch::Mailboxes() const {
    std::vector<const TMailboxWatch*> found;
    for (const QString& identity : FOrder) {
        if (const auto it = FWatched.find(identity); it != FWatched.end()) found.push_back(&it->second);
    }
    return found;
}

const TTrayWatch::TMailboxWatch* TTrayWatch::MailboxNamed(const QString& Name) const {
    for (const TMailboxWatch* state : Mailboxes()) {
        if (state->Name == Name) return state;
    }
    return nullptr;
}

QString TTrayWatch::ToolTip() const { return FTray->toolTip(); }

// New mail where a mailbox whose last check went well has some not listed
// yet; otherwise a failure where a last check failed.
TTrayState TTrayWatch::State() const {
    bool failed = false;
    bool fresh = false;
    for (const auto& [identity, state] : FWatched) {
        // Before a first check the outcome is just a default, so the valid time has to be tested
        // with it.
        const bool itFailed = state.Last.At.isValid() && state.Last.Outcome == TCheckResult::TOutcome::Failed;
        failed = failed || itFailed;
        fresh = fresh || (!itFailed && state.Unlisted > 0);
    }
    // With one mailbox failed and another holding 2 unlisted messages this gives new mail. A
    // failed mailbox with 3 unlisted ones, on its own, gives a failure.
    if (fresh) return TTrayState::NewMail;
    return failed ? TTrayState::Failed : TTrayState::NothingNew;
}

QIcon TTrayWatch::Icon() const { return FTray->icon(); }

QRect TTrayWatch::IconGeometry() const { return FTray->geometry(); }

namespace {

// How a check ended, for the tooltip: "Last check 10:05: 2 new".
QString LastCheckLine(const TCheckResult& Last) {
    if (!Last.At.isValid()) return QString();  // no check has ended
    const QString at = Last.At.toString(QStringLiteral("HH:mm"));
    switch (Last.Outcome) {
        case TCheckResult::TOutcome::NewMail:
            return WatchWords::tr("Last check %1: %2 new").arg(at).arg(Last.Messages.size());
        case TCheckResult::TOutcome::NoNewMail:
            return WatchWords::tr("Last check %1: no new mail").arg(at);
        case TCheckResult::TOutcome::Failed:
            // Both values go into one arg call, so a "%1" inside the reason is not taken for a
            // place to fill.
            return WatchWords::tr("Last check %1 failed: %2").arg(at, ShortLine(Last.Reason));
        // Finished returns before storing a stopped result, so neither FLast nor a mailbox's Last
        // brings this case here.
        case TCheckResult::TOutcome::Stopped:
            break;
    }
    return QString();
}

bool LastFailed(const TTrayWatch::TMailboxWatch& State) {
    return State.Last.At.isValid() && State.Last.Outcome == TCheckResult::TOutcome::Failed;
}

}  // namespace

void TTrayWatch::UpdateIcon() {
    int fresh = 0;
    for (const auto& [identity, state] : FWatched) {
        // Failed mailboxes are left out just as State does, so the number on the badge is above
        // zero whenever the state is new mail.
        if (!LastFailed(state)) fresh += state.Unlisted;
    }
    FTray->setIcon(TrayStateIcon(FWindow.windowIcon(), State(), fresh));
    QStringList lines{QStringLiteral("Birchlow")};
    if (FMinutes == 0) {
        lines << WatchWords::tr("Watching is off");
    } else {
        lines << WatchWords::tr("Checking every %1 minutes").arg(FMinutes);
    }
    const std::vector<const TMailboxWatch*> mailboxes = Mailboxes();
    // With a single mailbox, or none yet, the overall last result says enough and no name is
    // needed.
    if (mailboxes.size() <= 1) {
        const QString last = LastCheckLine(FLast);
        if (!last.isEmpty()) lines << last;
        if (fresh > 0 && State() == TTrayState::NewMail) lines << WatchWords::tr("%n message(s) not listed yet", nullptr, fresh);
    } else {
        // A line for each mailbox, named.
        for (const TMailboxWatch* state : mailboxes) {
            QString line = LastCheckLine(state->Last);
            if (line.isEmpty()) line = WatchWords::tr("not checked yet");
            if (state->Unlisted > 0 && !LastFailed(*state)) {
                line = WatchWords::tr("%1; %n not listed yet", nullptr, state->Unlisted).arg(line);
            }
            lines << WatchWords::tr("%1: %2").arg(ShortLine(state->Name), line);
        }
    }
    const QDateTime next = NextCheckAt();
    if (next.isValid()) lines << WatchWords::tr("Next check %1").arg(next.toString(QStringLiteral("HH:mm")));
    FTray->setToolTip(lines.join(QLatin1Char('\n')));
}

void TTrayWatch::RefreshMailboxMenus() {
    FillMailboxMenu(*FTrayMailboxes, true);
    FillMailboxMenu(*FWindowMailboxes, false);
}

// Rebuilds the whole menu; clear also deletes the old actions and with them their connections.
// Counts and failures come from FWatched, so a mailbox that was in no round yet shows its plain
// name.
void TTrayWatch::FillMailboxMenu(QMenu& Menu, bool Tray) {
    Menu.clear();
    const MailboxList list = Book().Load(true);
    const QString current = CurrentIdentity();
    for (const KeptMailbox& kept : list.Usable) {
        const QString identity = MailboxIdentity(kept.Values);
        QString text = ShortLine(kept.Name);
        if (const auto found = FWatched.find(identity); found != FWatched.end()) {
            const TMailboxWatch& state = found->second;
            if (LastFailed(state)) {
                text = WatchWords::tr("%1 (failed: %2)").arg(text, ShortLine(state.Last.Reason, 80));
            } else if (state.Unlisted > 0) {
                text = WatchWords::tr("%1 (%n new)", nullptr, state.Unlisted).arg(text);
            }
        }
        if (!kept.Watched) text = WatchWords::tr("%1 (not watched)").arg(text);
        QAction* action = Menu.addAction(text);
        action->setCheckable(true);
        action->setChecked(identity == current);
        action->setData(kept.Name);
        // The list ends with this function, while the action may be triggered much later, so the
        // lambda carries its own copy.
        const SettingsValues values = kept.Values;
        connect(action, &QAction::triggered, this, [this, values, Tray] {
            // The choice goes out first, so that the window holds the right account by the time it
            // is asked to list.
            emit MailboxChosen(values);
            if (!Tray) return;
            ShowWindow();
            emit ListingRequested();
        });
    }
    // A section that cannot be used is shown, marked, and cannot be chosen.
    for (const KeptMailbox& skipped : list.Skipped) {
        QAction* action = Menu.addAction(WatchWords::tr("%1 (skipped: %2)").arg(ShortLine(skipped.Name), skipped.Problem));
        action->setEnabled(false);
    }
    // Tested before the fixed entries below are added, as the menu would no longer be empty after
    // them.
    if (Menu.isEmpty()) Menu.addAction(WatchWords::tr("No mailbox kept yet"))->setEnabled(false);
    if (Tray) return;
    Menu.addSeparator();
    connect(Menu.addAction(WatchWords::tr("Keep this mailbox")), &QAction::triggered, this, [this] { emit KeepRequested(); });
    connect(Menu.addAction(WatchWords::tr("Forget this mailbox")), &QAction::triggered, this, [this] { emit ForgetRequested(); });
}

void TTrayWatch::ShowWindow() {
    FWindow.show();
    // show() leaves a minimized window minimized. Only that bit is cleared, so a maximized window
    // stays maximized.
    FWindow.setWindowState((FWindow.windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    FWindow.raise();
    FWindow.activateWindow();
}

// Shows the window with the mailbox of Identity in its boxes, and asks for
// it to be listed.
void TTrayWatch::ShowAndList(const QString& Identity) {
    ShowWindow();
    const auto found = FWatched.find(Identity);
    // The boxes are left alone when they already hold this mailbox. One that has dropped out of
    // the watched ones cannot be filled in, and the window then lists what its boxes hold.
    if (found != FWatched.end() && Identity != CurrentIdentity()) emit MailboxChosen(found->second.Values);
    emit ListingRequested();
}

void TTrayWatch::ActivateNotice(const QString& Mailbox) {
    if (Mailbox.isEmpty()) return ShowAndList(FLastNotice);
    // Of several mailboxes with the same name the first by identity is taken; an unknown name does
    // nothing.
    for (const auto& [identity, state] : FWatched) {
        if (state.Name == Mailbox) return ShowAndList(identity);
    }
}

// New mail: the first mailbox that has some is opened and listed.
void TTrayWatch::ClickIcon() {
    if (State() == TTrayState::NewMail) {
        for (const QString& identity : FOrder) {
            // Indexing inserts nothing here, since CheckNow fills FOrder and FWatched from the
            // same round.
            const TMailboxWatch& state = FWatched[identity];
            if (!LastFailed(state) && state.Unlisted > 0) return ShowAndList(identity);
        }
    }
    ShowWindow();
}

void TTrayWatch::RecordListing(const QString& Host, std::int32_t Port, const QString& User, std::string Answer,
                                bool IsAnswer, std::int32_t Listed, std::int32_t ServerCount) {
    // Without a host there is no mailbox to file under, so nothing is recorded and no
    // ListingRecorded follows.
    if (Host.isEmpty()) return;
    // Built from the parts, this has to give the same key as the identity made from a mailbox's
    // settings; otherwise the handler of Recorded would find no count to clear.
    FRecording = MailboxIdentity(Host, QString::number(Port), User);
    FRecorder->Record(Host, Port, User, std::move(Answer), IsAnswer, Listed, ServerCount);
}
