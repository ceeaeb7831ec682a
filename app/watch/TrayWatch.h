#pragma once
// Watching the mailbox from the window: a tray icon with its menu (Check
// now, Show the window, Check every: off / 5 / 15 / 30 / 60 minutes, Start
// with the desktop, Quit), the same choices for the window's own context
// menu where no tray is there, the periodic check, the notice of new mail,
// and the record of the ids the window's own listing has shown.
//
// The icon is there from the start whatever the interval, so watching can
// always be switched on. It shows nothing new, new mail (with the count of
// messages that arrived since the user last listed the mailbox) or a failed
// last check; its tooltip gives the last check's time and result and the
// next check's time. With watching on, the first check runs
// FIRST_CHECK_DELAY_MS after the start, then at the interval.
//
// A check never starts while the user's own session is open (a tick that
// finds one waits for the next) or while another check runs; the window's
// Connect ends a check under way before it connects (EndCheck), so one
// session of the mailbox runs at a time. Its outcome goes to the tray icon,
// and, when there is new mail or a new kind of failure, to a desktop notice;
// without a notification service the icon alone carries it. A notice's
// action, or a click on the icon while new mail is there, shows the window
// and asks for the mailbox to be listed.
//
// Several mailboxes: a round of checks covers every watched one (see
// MailboxesToCheck), one after another, so never two sessions run at once;
// a mailbox that fails does not stop the round. Each keeps its own state
// (last result, messages not listed yet, last failure told) and its own
// notice, which names it where more than one is watched, and which opens
// that mailbox in the window when followed. The "Mailboxes" submenu of the
// tray menu and of the window's menu lists them with their counts and last
// failures (skipped sections marked); choosing one asks the window to put it
// into its boxes (MailboxChosen), and from the tray also to list it. The
// window's menu adds "Keep this mailbox" and "Forget this mailbox".

#include <QDateTime>
#include <QObject>
#include <QRect>
#include <QString>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "CheckSession.h"
#include "Mailboxes.h"
#include "Settings.h"
#include "WatchSettings.h"
#include "TrayIcon.h"
#include "UidStore.h"

class QAction;
class QActionGroup;
class QIcon;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TNotifier;
class TSeenRecorder;

constexpr int FIRST_CHECK_DELAY_MS = 3000;

class TTrayWatch : public QObject {
    Q_OBJECT
public:
    struct THooks {
        std::function<SettingsValues()> Account;  // the account as the window holds it
        std::function<bool()> SessionOpen;        // the user's own session is open
        std::function<TRawTextConversion()> Conversion;  // raw 8-bit header text as the grid shows it
        // What protects the secrets of the settings file (the desktop's when unset).
        std::function<platform::PasswordProtection()> Protection;
    };
    TTrayWatch(QWidget& Window, QString SettingsPath, THooks Hooks, TUidStore Store = TUidStore(),
               QObject* Parent = nullptr);
    ~TTrayWatch() override;

    int IntervalMinutes() const { return FMinutes; }
    // Sets, saves and applies the interval (0: off). Switching watching on
    // checks at once.
    void SetInterval(int Minutes);
    bool Watching() const { return FMinutes > 0; }
    // The icon is in a tray.
    bool TrayShown() const;
    // Closing the window hides it instead: watching is on and a tray shows it.
    bool HidesOnClose() const;
    // Called when the window hides instead of closing; says so the first time.
    void HiddenToTray();
    // Starts a check now unless the user's session is open or one runs.
    // False when none was started. While the window's listing is still being
    // filed, the check starts as soon as it is (true).
    bool CheckNow();
    bool Checking() const;
    // Ends a check under way (see TCheckSession::Stop), for the user's own
    // session of the mailbox: CheckFinished follows once it has ended.
    void EndCheck();
    // When the next periodic check runs; invalid while watching is off.
    QDateTime NextCheckAt() const;

    bool StartsWithDesktop() const;
    // Writes or removes the autostart entry; false when that failed (the
    // user is told).
    bool SetStartWithDesktop(bool On);

    // The tray icon's tooltip, state and picture.
    QString ToolTip() const;
    TTrayState State() const;
    QIcon Icon() const;
    // Where the tray host placed the icon; empty while none has taken it.
    QRect IconGeometry() const;
    // Messages that arrived since the user last listed the mailbox, as the
    // checks of this run have found them (of every mailbox together).
    int UnlistedCount() const;
    // The last check's result (of whichever mailbox was checked last).
    const TCheckResult& LastResult() const { return FLast; }
    // What the checks of this run found of each mailbox of the last round.
    struct TMailboxWatch {
        QString Name;
        SettingsValues Values;
        TCheckResult Last;  // At is not valid before the first check
        int Unlisted = 0;
        QString LastFailure;  // told in a notice; not told again until it changes
        TNotifier* Notifier = nullptr;
    };
    std::vector<const TMailboxWatch*> Mailboxes() const;
    // The mailbox of that name among them, or null.
    const TMailboxWatch* MailboxNamed(const QString& Name) const;
    // A round of checks is under way or the last one left these to check.
    bool RoundPending() const { return !FQueue.empty(); }

    // The menu the tray icon has: Check now, Show the window, Check every,
    // Start with the desktop, Quit.
    QMenu* TrayMenu() const { return FMenu.get(); }
    // The same choices for the window's own context menu: Check now, Check
    // every, Start with the desktop.
    QMenu* WindowMenu() const { return FWindowMenu.get(); }
    // The "Mailboxes" submenu of the tray menu (Tray) or of the window's
    // menu; filled afresh each time it is shown, and by RefreshMailboxMenus.
    QMenu* MailboxesMenu(bool Tray) const { return Tray ? FTrayMailboxes.get() : FWindowMailboxes.get(); }
    void RefreshMailboxMenus();

    // The window's listing of User's mailbox on Host, Port has shown
    // messages 1 to Listed; ServerCount is what STAT counted, Answer the UIDL
    // reply that followed (refused when !IsAnswer). Filed off the GUI thread
    // (SeenRecorder.h); ListingRecorded follows with the numbers of the
    // listed messages that arrived since the listing before (all of them at
    // a mailbox never listed), ascending; from now on none of these is new.
    void RecordListing(const QString& Host, std::int32_t Port, const QString& User, std::string Answer, bool IsAnswer,
                       std::int32_t Listed, std::int32_t ServerCount);
    // A listing is being filed.
    bool Recording() const;
    // Where the ids seen are kept.
    const TUidStore& Store() const { return FStore; }

    // For tests: the length of a "minute" of the interval, in milliseconds.
    void SetMinuteLength(int Milliseconds);
    // The notice's action and the icon's click, as the desktop would send them.
    // The notice of the named mailbox, or the last one shown when empty.
    void ActivateNotice(const QString& Mailbox = QString());
    void ClickIcon();

signals:
    void CheckFinished(const TCheckResult& Result);
    // The latest RecordListing is in the file.
    void ListingRecorded(const std::vector<std::int32_t>& Fresh);
    // The user chose Quit from the tray menu.
    void QuitRequested();
    // The window has been shown to list the mailbox: the user followed a
    // notice or clicked the icon while new mail was there.
    void ListingRequested();
    // The user chose this mailbox (from a menu or a notice): the window puts
    // it into its boxes, before ListingRequested where it is to be listed.
    void MailboxChosen(const SettingsValues& Values);
    // "Keep this mailbox" and "Forget this mailbox" in the window's menu.
    void KeepRequested();
    void ForgetRequested();
    // A round of checks has ended (every mailbox checked, or stopped).
    void RoundFinished();

private:
    void Tick();
    void StartNext();
    void Finished(const TCheckResult& Result);
    void ShowWindow();
    void ShowAndList(const QString& Identity);
    void FillMailboxMenu(QMenu& Menu, bool Tray);
    TNotifier* NotifierFor(const QString& Identity);
    MailboxBook Book() const;
    QString CurrentIdentity() const;
    void Apply();
    void UpdateIcon();

    QWidget& FWindow;
    QString FSettingsPath;
    THooks FHooks;
    TUidStore FStore;
    int FMinutes = 0;
    int FMinuteMs = 60 * 1000;
    bool FToldHidden = false;
    std::map<QString, TMailboxWatch> FWatched;  // by MailboxIdentity
    std::vector<QString> FOrder;                // the last round's mailboxes, in order
    std::deque<TWatchedMailbox> FQueue;         // the rest of the round under way
    QString FChecking;                          // identity of the mailbox being checked
    QString FRecording;                         // identity of the mailbox whose listing is being filed
    QString FLastNotice;                        // identity of the mailbox told last
    TCheckResult FLast;  // the last check's result; At is not valid before the first
    QTimer* FTimer = nullptr;
    QTimer* FFirst = nullptr;  // the first check after the start
    QSystemTrayIcon* FTray = nullptr;
    std::unique_ptr<QMenu> FMenu;
    std::unique_ptr<QMenu> FWindowMenu;
    std::unique_ptr<QMenu> FEvery;
    std::unique_ptr<QMenu> FTrayMailboxes;
    std::unique_ptr<QMenu> FWindowMailboxes;
    QActionGroup* FIntervals = nullptr;
    QAction* FAutostart = nullptr;
    TCheckSession* FCheck = nullptr;
    TSeenRecorder* FRecorder = nullptr;
    bool FCheckWhenRecorded = false;  // a check was asked for while a listing was being filed
};

Q_DECLARE_METATYPE(SettingsValues)
