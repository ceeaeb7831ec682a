#pragma once
// One check of a mailbox for new mail, with no window and no question asked:
//
//   connect -> USER -> PASS -> STAT -> UIDL -> TOP n 1 for the newest new
//   messages -> QUIT
//
// A mailbox that signs in with OAuth 2.0 (Provider set) gets an access token
// first: one still fresh from an earlier check in this process, else a new
// one from the kept refresh token (never a sign-in: a refused refresh fails
// the check with "sign in again from the window"). The session is then held
// to TLS and AUTH goes out instead of USER and PASS.
//
// The session follows the same rules as the window's Connect, from the same
// object (SessionRules.h: TLS records and pins, the gate before a login in
// clear, records of what the server showed); where a rule would need the
// user, the check's decider (CheckDecider.h) refuses and the check fails with
// a reason that says to connect once from the window. So does a password
// that cannot be restored.
//
// Which messages are new comes from the mailbox's state (UidStore.h); once
// the check has reported them, the state is saved, so each message is
// reported once. A check that gets no answer ends by itself after
// CHECK_TIME_LIMIT_MS; one the window needs out of the way ends with QUIT
// (Stop).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "CheckDecider.h"
#include "HeaderText.h"
#include "KrPop3List.h"
#include "OAuthProviders.h"
#include "RefreshTokens.h"
#include "UidStore.h"

class OAuthClient;
class QTimer;
class TSessionRules;
namespace platform {
class QtSocketLayer;
}

// At most this many new messages are asked for their sender and subject.
constexpr std::int32_t MAX_DETAILED_MESSAGES = 50;
constexpr int CHECK_TIME_LIMIT_MS = 60000;

// The account a check logs in to, with everything it may not ask about.
struct TCheckAccount {
    QString Name;  // what the user calls the mailbox (see Mailboxes.h)
    QString Host;
    std::int32_t Port = 110;
    QString User;
    QString Password;
    // The settings file holding the records the session's rules honour
    // (TLS hosts, pins, answers about logins in clear) and add to.
    QString SettingsPath;
    // Why the account cannot be checked at all (empty when it can).
    QString Unusable;
    // Set when the mailbox signs in with OAuth 2.0: its provider, and where
    // its refresh token is kept.
    std::optional<OAuthProvider> Provider;
    std::shared_ptr<RefreshTokens> Tokens;
};

struct TCheckMessage {
    std::int32_t Number = 0;
    QString From;     // empty when not asked for (beyond MAX_DETAILED_MESSAGES)
    QString Subject;
};

struct TCheckResult {
    // Stopped: ended by Stop before it had its result; nothing was learnt.
    enum class TOutcome { NewMail, NoNewMail, Failed, Stopped };
    TOutcome Outcome = TOutcome::Failed;
    QString Mailbox;                      // the name of the mailbox checked
    QString Reason;                       // Failed: why, for the user
    std::vector<TCheckMessage> Messages;  // the new messages, ascending; the newest carry their header
    bool Guess = false;                   // decided by the message count (no UIDL)
    bool TellGuess = false;               // Guess, and the user has not been told so before
    std::int32_t Count = 0;               // messages in the mailbox
    QDateTime At;                         // when the check ended
    QStringList Commands;                 // the commands sent, in order (CAPA and STLS included)
};

class TCheckSession : public QObject {
    Q_OBJECT
public:
    TCheckSession(TCheckAccount Account, TUidStore Store, TRawTextConversion ConvertRaw,
                  QObject* Parent = nullptr);
    ~TCheckSession() override;

    // Starts the check; Finished follows once (also for an account that
    // cannot be checked, then from the event loop).
    void Start();
    bool Running() const { return FRunning; }
    // Ends a check under way as soon as it can: QUIT where the server was
    // reached (its answer awaited within the component's limits), at once
    // otherwise. Finished follows with the outcome Stopped.
    void Stop();
    // The port on which TLS starts with the connection (POP3S_PORT unless
    // set; tests use a free one).
    void SetImplicitTlsPort(std::int32_t Port) { FImplicitTlsPort = Port; }
    // The check reports what is new against the store but leaves the store
    // as it was: a look that uses nothing up.
    void KeepStateUnchanged() { FKeepState = true; }

signals:
    void Finished(const TCheckResult& Result);

private:
    void Bind();
    void Connect();
    void FetchToken();
    void Login();
    void Evaluate(bool HasIds, const std::vector<pop3::UidlEntry>& Listing);
    void SendTops();
    void Fail(const QString& Reason);
    void Stopped();
    void Succeed();
    void End();
    void Sent(const QString& Command) { FResult.Commands.append(Command); }

    TCheckAccount FAccount;
    TUidStore FStore;
    TRawTextConversion FConvertRaw;
    std::unique_ptr<platform::QtSocketLayer> FLayer;
    TCheckDecider FDecider;
    std::unique_ptr<TSessionRules> FRules;
    std::unique_ptr<TKrPop3List> FPop;
    std::int32_t FImplicitTlsPort = POP3S_PORT;
    std::unique_ptr<OAuthClient> FClient;  // the refresh of the access token under way
    QString FToken;                        // the access token of this session
    bool FStopping = false;
    QTimer* FLimit = nullptr;
    bool FRunning = false;
    bool FLoggedIn = false;
    bool FQuitting = false;
    bool FKeepState = false;
    TCheckResult FResult;
    TNewMessages FNew;
    std::map<std::int32_t, TCheckMessage> FDetails;
    std::deque<std::int32_t> FTopsToSend;  // new messages whose TOP has not gone out yet
    std::int32_t FTopsAwaited = 0;
};

Q_DECLARE_METATYPE(TCheckResult)
