#pragma once
// Watching the mailbox from the window: a tray icon with its menu (Check
// now, Show the window, Check every: off / 5 / 15 / 30 / 60 minutes, Quit),
// the periodic check, the notice of new mail, and the record of the ids the
// window's own listing has shown.
//
// A check never starts while the user's own session is open (a tick that
// finds one waits for the next) or while another check runs; the window's
// Connect ends a check under way before it connects (EndCheck), so one
// session of the mailbox runs at a time. Its outcome
// goes to the tray icon's tooltip, and, when there is new mail or a new kind
// of failure, to a desktop notice; without a notification service the
// tooltip alone carries it. Watching is off until the user picks an
// interval, which is kept in the settings file.

#include <QObject>
#include <QString>
#include <functional>
#include <memory>

#include "CheckSession.h"
#include "Settings.h"
#include "UidStore.h"

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;
class QTimer;
class QWidget;
class TNotifier;

class TTrayWatch : public QObject {
    Q_OBJECT
public:
    struct THooks {
        std::function<SettingsValues()> Account;  // the account as the window holds it
        std::function<bool()> SessionOpen;        // the user's own session is open
        std::function<TRawTextConversion()> Conversion;  // raw 8-bit header text as the grid shows it
    };
    TTrayWatch(QWidget& Window, QString SettingsPath, THooks Hooks, TUidStore Store = TUidStore(),
               QObject* Parent = nullptr);
    ~TTrayWatch() override;

    int IntervalMinutes() const { return FMinutes; }
    // Sets, saves and applies the interval (0: off).
    void SetInterval(int Minutes);
    bool Watching() const { return FMinutes > 0; }
    // Closing the window hides it instead: watching is on and a tray shows it.
    bool HidesOnClose() const;
    // Called when the window hides instead of closing; says so the first time.
    void HiddenToTray();
    // Starts a check now unless the user's session is open or one runs.
    // False when none was started.
    bool CheckNow();
    bool Checking() const;
    // Ends a check under way (see TCheckSession::Stop), for the user's own
    // session of the mailbox: CheckFinished follows once it has ended.
    void EndCheck();
    // The tray icon's tooltip.
    QString ToolTip() const;
    const TCheckResult& LastResult() const { return FLast; }

    // The window's listing of User's mailbox on Host, Port has shown every
    // message; Answer is the UIDL reply that followed it (refused when
    // !IsAnswer), Count the messages listed.
    void RecordListing(const QString& Host, std::int32_t Port, const QString& User, const std::string& Answer,
                       bool IsAnswer, std::int32_t Count);

    // For tests: the length of a "minute" of the interval, in milliseconds.
    void SetMinuteLength(int Milliseconds);

signals:
    void CheckFinished(const TCheckResult& Result);
    // The user chose Quit from the tray menu.
    void QuitRequested();

private:
    void Tick();
    void Finished(const TCheckResult& Result);
    void ShowWindow();
    void Apply();
    void UpdateToolTip();

    QWidget& FWindow;
    QString FSettingsPath;
    THooks FHooks;
    TUidStore FStore;
    int FMinutes = 0;
    int FMinuteMs = 60 * 1000;
    bool FToldHidden = false;
    QString FLastFailure;
    TCheckResult FLast;  // the last check's result; At is not valid before the first
    QTimer* FTimer = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    std::unique_ptr<QMenu> FMenu;
    QActionGroup* FIntervals = nullptr;
    TNotifier* FNotifier = nullptr;
    TCheckSession* FCheck = nullptr;
};
