#pragma once
// One check of a mailbox for new mail, with no window and no question asked:
//
//   connect (TLS as the window's Connect has it: STLS where offered, the
//   host's TLS record and pinned certificate honoured) -> USER -> PASS ->
//   STAT -> UIDL -> TOP n 1 for the newest new messages -> QUIT
//
// Which messages are new comes from the mailbox's state (UidStore.h); once
// the check has reported them, the state is saved, so each message is
// reported once. Anything that would need the user (a certificate that fails
// its checks, a password in clear to a host that has not been allowed it, a
// password that cannot be restored) ends the check as a failure whose reason
// says to connect once from the window. A check that gets no answer ends by
// itself after CHECK_TIME_LIMIT_MS.

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "HeaderText.h"
#include "UidStore.h"

class QTimer;
class TKrPop3List;
namespace platform {
class QtSocketLayer;
}

// At most this many new messages are asked for their sender and subject.
constexpr std::int32_t MAX_DETAILED_MESSAGES = 50;
constexpr int CHECK_TIME_LIMIT_MS = 60000;

// Ends the reason of every failure that only the window can settle.
inline const QString kConnectFromWindow = QStringLiteral("connect once from the Birchlow window");

// The account a check logs in to, with everything it may not ask about.
struct TCheckAccount {
    QString Host;
    std::int32_t Port = 110;
    QString User;
    QString Password;
    QString TlsPin;           // the fingerprint the user accepted for Host, if any
    bool RequireTls = false;  // Host has spoken TLS before
    bool PlainTextAllowed = false;  // the user allowed the password to go to Host in clear
    // Why the account cannot be checked at all (empty when it can).
    QString Unusable;
};

struct TCheckMessage {
    std::int32_t Number = 0;
    QString From;     // empty when not asked for (beyond MAX_DETAILED_MESSAGES)
    QString Subject;
};

struct TCheckResult {
    enum class TOutcome { NewMail, NoNewMail, Failed };
    TOutcome Outcome = TOutcome::Failed;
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
    // The check reports what is new against the store but leaves the store
    // as it was: a look that uses nothing up.
    void KeepStateUnchanged() { FKeepState = true; }

signals:
    void Finished(const TCheckResult& Result);

private:
    void Bind();
    void Login();
    void Evaluate(bool HasIds, const std::vector<pop3::UidlEntry>& Listing);
    void SendTops();
    void Fail(const QString& Reason);
    void Succeed();
    void End();
    void Sent(const QString& Command) { FResult.Commands.append(Command); }

    TCheckAccount FAccount;
    TUidStore FStore;
    TRawTextConversion FConvertRaw;
    std::unique_ptr<platform::QtSocketLayer> FLayer;
    std::unique_ptr<TKrPop3List> FPop;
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
