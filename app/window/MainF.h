#pragma once
// TMainForm: Birchlow's one window. It holds the login boxes, the session
// buttons, the message grid and the log pane, drives the mail component
// KrPop3List1 through the login chain (greeting, USER, PASS, STAT), lists the
// messages (through the worker of ListWorker.h), retrieves and deletes the
// selected one, logs every protocol step, reports failures and keeps the
// settings. Every command goes through one exchange gate, so only one is
// outstanding at a time, whoever asks.

#include <QMainWindow>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "ExchangeGate.h"
#include "KrPop3List.h"
#include "ListWorker.h"
#include "LookupServices.h"
#include "MessageGrid.h"
#include "BoxDecider.h"
#include "RetrRoutes.h"
#include "SessionRules.h"
#include "Settings.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStatusBar;
class QTimer;
class TLogPane;
class TTrayWatch;
class TWindowSignIn;

namespace platform {
class QtSocketLayer;
}

// The caption of the window and of every box the program shows.
inline const QString ApplicationTitle = QStringLiteral("Birchlow");

class TMainForm : public QMainWindow {
    Q_OBJECT
public:
    explicit TMainForm(SettingsFile Settings = SettingsFile(), QWidget* Parent = nullptr);
    ~TMainForm() override;

    // The log pane's text as Windows-1251 bytes with "\r\n" line breaks.
    std::string LogText() const;

    // Controls.
    QFrame* Panel1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* MaskEdit1 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button5 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QFrame* Panel2 = nullptr;
    TStringGrid* StringGrid1 = nullptr;
    QSplitter* Splitter1 = nullptr;
    QFrame* Panel3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QStatusBar* StatusBar1 = nullptr;
    QTimer* Timer1 = nullptr;

    std::unique_ptr<platform::QtSocketLayer> SocketLayer;
    std::unique_ptr<TKrPop3List> KrPop3List1;

    std::int32_t MessageCount() const { return FMessageCount; }
    // The most messages a listing takes on: MAX_LISTED_MESSAGES, unless a
    // test lowers it to see a mailbox beyond it in a few rows.
    void SetListedBound(std::int32_t Bound) { FListedBound = Bound; }

    // Sends a command as soon as no other exchange is outstanding (see
    // ExchangeGate.h). GUI thread only.
    void SendInTurn(std::function<void()> Send);
    // Whether part of a long log entry is still being written.
    bool LogPending() const;

    // Received text as shown: unchanged with "Win" chosen, converted from
    // KOI8-R with "Koi" chosen. Empty if the conversion fails.
    std::string DecodeText(const std::string& Text) const;

    // Handlers.
    void FormCreate(QObject* Sender);
    void FormCloseQuery(QObject* Sender, bool& CanClose);
    void Button1Click(QObject* Sender);
    void Button2Click(QObject* Sender);
    void Button5Click(QObject* Sender);
    void Button6Click(QObject* Sender);
    void Button3Click(QObject* Sender);
    void Button4Click(QObject* Sender);
    void Timer1Timer(QObject* Sender);
    void KrPop3List1Connecting_To_Host(TKrPop3List* Sender, const std::string& HostAdr, const std::string& Answer,
                                       bool IsAnswer);
    void KrPop3List1UserRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer);
    void KrPop3List1PassRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer);
    void KrPop3List1StatRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer,
                             std::int32_t CountMail, std::int32_t SumSize);
    void KrPop3List1Disconnecing_To_Host(TKrPop3List* Sender, const std::string& Answer);
    void KrPop3List1Cannot_Find_Host_Address(TKrPop3List* Sender);
    void KrPop3List1Timeout(TKrPop3List* Sender);
    void KrPop3List1TimeoutConnect(TKrPop3List* Sender);
    void KrPop3List1TimeoutReply(TKrPop3List* Sender);
    void KrPop3List1Error(TKrPop3List* Sender, const std::string& ErrorString);
    void KrPop3List1TopDecode(TKrPop3List* Sender, const std::string& Subj, const std::string& From);
    void KrPop3List1ListRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer, std::int32_t Siz_e);
    void KrPop3List1RetrRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer);
    void KrPop3List1DeleRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer);
    // Securing the session (MainFTls.cpp).
    void KrPop3List1CapaRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer);
    void KrPop3List1StlsRecv(TKrPop3List* Sender, const std::string& Answer, bool IsAnswer);
    // Opens (or raises) the view of message Number, fetching it with RETR in
    // turn; none outside a session (MainFView.cpp).
    TMessageView* OpenMessageView(int Number);
    // Watching the mailbox (MainFWatch.cpp).
    void KrPop3List1UidlRecv(TKrPop3List* Sender, std::string Answer, bool IsAnswer);
    TTrayWatch* Watch = nullptr;
    // Setting the mailbox up (MainFSetup.cpp): "Find settings…" fills the
    // boxes from an address, searching with LookupServices (the network's
    // when left empty); the status bar's NextStepLabel says what to do next.
    void FindSettings();
    TLookupServices LookupServices;
    QLabel* NextStepLabel = nullptr;

    // A session of the window is under way: connecting, logged in, or
    // ending (its QUIT not answered yet).
    bool SessionOpen() const;

protected:
    void closeEvent(QCloseEvent* Event) override;
    void showEvent(QShowEvent* Event) override;

private:
    void CreateControls();
    void BindComponent();
    void BindTlsEvents();
    void PrepareTls();
    void BindWatch();
    // Several mailboxes (MainFMailboxes.cpp): one chosen into the boxes, the
    // boxes kept as a mailbox, the boxes' mailbox forgotten.
    void BindMailboxes();
    void OpenMailbox(const SettingsValues& Values);
    void KeepMailbox();
    void ForgetMailbox();
    SettingsValues TypedValues() const;
    void BindSetup();
    void ShowNextStep(const QString& Text);
    void TellRefusal(const std::string& Answer);
    void RestoreWindowState();
    bool KeepWindowState();
    // Signing in with OAuth 2.0 (MainFSignIn.cpp).
    void BindSignIn();
    bool SignInBeforeConnect();  // false: Connect stops here (waits for the token, or was declined)
    void KeepTokenOffClearText();
    bool SendSignIn();           // false: the session logs in with USER and PASS
    std::unique_ptr<TWindowSignIn> FSignIn;
    void ListingEnded(std::int32_t Row);
    bool HideToTray();
    QString SessionHost() const;
    QString SessionUser() const;
    void LogAnswer(const char* Command, const std::string& Answer);
    void ShowProtection();
    void NotePasswordSent();
    void EndProtection();
    enum class TButtonPattern { Idle, Session };
    void SetButtonPattern(TButtonPattern Pattern);
    void ResetSession();
    void BindMessageViews();
    void SendRetr(int Number, TMessageView* View);  // View null: for the log pane
    bool RetrForView(const std::string& Answer, bool IsAnswer);  // true: the reply was a view's
    void DropRetrRequests();
    void ReportFailure(const QString& Text);
    std::int32_t ListingRow(const TKrPop3List& Sender) const;
    // Appends one entry (Windows-1251 bytes) to the log pane as a new line.
    void AppendLog(std::string Entry);
    // Runs a handler; an error that escapes it is shown in a stop box.
    template <class Handler>
    void Guarded(Handler&& Run);
    // Runs a reply's handler; then whatever waited its turn goes out, and the
    // listing's next request if the reply let it go on.
    template <class Handler>
    void InTurn(Handler&& Run) {
        struct Pump {
            TExchangeGate& Gate;
            ~Pump() {
                Gate.Pump();
                ServeListingHandOver();
            }
        } pump{FExchanges};
        Run();
    }

    SettingsFile FSettings;
    TBoxDecider FDecider;  // the session's rules ask the user through the window's boxes
    TSessionRules FRules;  // TLS records, pins, logins in clear, protection
    QLabel* FProtectionLabel = nullptr;
    TExchangeGate FExchanges;
    TRetrRoutes FRetrRoutes;
    TLogPane* FLog = nullptr;
    SettingsValues FLoadedSettings;  // as FormCreate loaded them
    std::int32_t FMessageCount = 0;
    std::int32_t FServerCount = 0;  // the count STAT gave, before the bound
    std::int32_t FListedBound = MAX_LISTED_MESSAGES;
    bool FListingPipelined = false;  // the latest listing keeps requests in flight
    bool FSessionReset = false;  // ResetSession ran since the last Connect began
    bool FUserEnded = false;     // the user ended the session: its failures show no box
    QString FSessionUser;        // the user box as Connect found it: the session's USER
    bool FConnectPending = false;  // Connect pressed while the last session (or a check) was ending
    void SessionEnded();
    // Deletions the server confirmed in this session; they take effect only
    // with QUIT's positive answer.
    std::int32_t FDeletions = 0;
    bool FQuitAnswered = false;  // QUIT's positive answer ended the session
    // Deletions confirmed in a session that ended without QUIT's positive
    // answer: the log and the user are told the server kept them.
    void TellDeletionsKept(bool Box);
    // The window closes (or hides to the tray) once its session has ended.
    bool FCloseAfterSession = false;
    bool EndSessionBeforeClosing();
    void CloseAfterSession();
    void ClosePending();
    static QString DeletionsKeptText(std::int32_t Count);
    // The component has a session under way (lookup, connection).
    bool SessionOfItsOwn() const;
    bool FCentred = false;
    bool FQuitFromTray = false;  // the tray's Quit: closing ends the program
};

// The program's main window, once created.
extern TMainForm* MainForm;
