#include "CheckSession.h"
#include "WatchWords.h"

#include <QTimer>

#include "CodePage.h"
#include "ErrorWords.h"
#include "KrPop3List.h"
#include "OAuthClient.h"
#include "QtSocketLayer.h"
#include "ReplyParsing.h"
#include "RefusalAdvice.h"
#include "SessionRules.h"
#include "TokenAuth.h"

namespace {

// A token that ends sooner than this is renewed before the session starts.
constexpr qint64 kRefreshMargin = 120;

// Access tokens of this process, by mailbox: in memory only. A tray that
// checks every few minutes renews a token only when it is about to end.
std::map<QString, AccessToken>& AccessTokens() {
    static std::map<QString, AccessToken> tokens;
    return tokens;
}

MailboxId MailboxOf(const TCheckAccount& Account) { return {Account.Host.trimmed(), Account.User.trimmed()}; }

QString Said(const std::string& Answer) { return platform::FromWin1251(pop3::Trim(Answer)); }

// "What: reply", and the next step for the user where the reply is a known one.
QString Refused(const QString& What, const std::string& Answer, const QString& Host) {
    const QString reply = Said(Answer);
    const QString advice = RefusalAdvice(reply, Host);
    QString reason = QStringLiteral("%1: %2").arg(What, reply);
    if (!advice.isEmpty()) reason += QStringLiteral(" (%1)").arg(advice);
    return reason;
}

}  // namespace

TCheckSession::TCheckSession(TCheckAccount Account, TUidStore Store, TRawTextConversion ConvertRaw, QObject* Parent)
    : QObject(Parent), FAccount(std::move(Account)), FStore(std::move(Store)), FConvertRaw(std::move(ConvertRaw)) {
    qRegisterMetaType<TCheckResult>();
    FLimit = new QTimer(this);
    FLimit->setSingleShot(true);
    connect(FLimit, &QTimer::timeout, this, [this] {
        // Everything was learnt and only the answer to QUIT is missing: the
        // check has its result all the same.
        if (FQuitting) return Succeed();
        Fail(WatchWords::tr("the server did not answer in time"));
    });
}

TCheckSession::~TCheckSession() {
    // The component goes before the rules bound to it and the layer it uses.
    FPop.reset();
    FRules.reset();
    FLayer.reset();
}

void TCheckSession::Start() {
    if (FRunning) return;
    FRunning = true;
    FLoggedIn = false;
    FQuitting = false;
    FStopping = false;
    FResult = TCheckResult{};
    FNew = TNewMessages{};
    FDetails.clear();
    FTopsToSend.clear();
    FTopsAwaited = 0;
    FToken.clear();
    if (!FAccount.Unusable.isEmpty()) {
        const QString reason = FAccount.Unusable;
        QTimer::singleShot(0, this, [this, reason] { Fail(reason); });
        return;
    }
    FLimit->start(CHECK_TIME_LIMIT_MS);
    if (FAccount.Provider && FAccount.Tokens) {
        const auto kept = AccessTokens().find(RefreshTokens::KeyOf(MailboxOf(FAccount)));
        if (kept == AccessTokens().end() || !kept->second.FreshFor(kRefreshMargin)) return FetchToken();
        FToken = kept->second.Value;
    }
    Connect();
}

// A new access token from the kept refresh token; the session starts once
// it is here.
void TCheckSession::FetchToken() {
    FClient = std::make_unique<OAuthClient>(*FAccount.Provider, MailboxOf(FAccount), *FAccount.Tokens);
    connect(FClient.get(), &OAuthClient::Finished, this, [this](const AccessToken& Token) {
        FClient.release()->deleteLater();
        AccessTokens()[RefreshTokens::KeyOf(MailboxOf(FAccount))] = Token;
        FToken = Token.Value;
        Connect();
    });
    connect(FClient.get(), &OAuthClient::Failed, this, [this](OAuthClient::Failure Why, const QString& Detail) {
        FClient.release()->deleteLater();
        Fail(OAuthClient::Describe(Why, Detail));
    });
    FClient->Refresh();
}

void TCheckSession::Connect() {
    FPop.reset();
    FRules.reset();
    FLayer = std::make_unique<platform::QtSocketLayer>();
    FPop = std::make_unique<TKrPop3List>(*FLayer);
    FRules = std::make_unique<TSessionRules>(FAccount.SettingsPath, FDecider);
    FRules->Attach(*FPop);
    Bind();
    FPop->SetHostName(platform::ToWin1251(FAccount.Host.trimmed()));
    FPop->SetPort(FAccount.Port);
    FPop->SetImplicitTlsPort(FImplicitTlsPort);
    FRules->Prepare(TMailbox{FAccount.Host, FAccount.Port, FAccount.User});
    // A bearer token opens the mailbox to whoever reads it: only over TLS.
    if (FAccount.Provider) FPop->SetRequireTls(true);
    FPop->SetIsConnect(true);
    FPop->Connect();
}

void TCheckSession::Bind() {
    TKrPop3List* pop = FPop.get();
    pop->OnCannot_Find_Host_Address = [this](TKrPop3List*) {
        Fail(WatchWords::tr("host %1 not found").arg(FAccount.Host));
    };
    pop->OnTimeout = [this](TKrPop3List*) { Fail(WatchWords::tr("host name lookup timed out")); };
    pop->OnTimeoutConnect = [this](TKrPop3List*) { Fail(WatchWords::tr("the server did not greet in time")); };
    pop->OnTimeoutReply = [this](TKrPop3List*) { Fail(WatchWords::tr("the server stopped answering")); };
    pop->OnError = [this](TKrPop3List*, std::string Error) {
        Fail(WatchWords::tr("connection failed: %1").arg(FailureReason(Error)));
    };
    pop->OnConnecting_To_Host = [this](TKrPop3List*, std::string, std::string Answer, bool IsAnswer) {
        if (!IsAnswer) return Fail(Refused(WatchWords::tr("the server refused the connection"), Answer, FAccount.Host));
        // The component asks for the capabilities next and holds USER until
        // the session is secured, or the rules let it go on in clear.
        Sent(QStringLiteral("CAPA"));
        Login();
    };
    pop->OnStlsRecv = [this](TKrPop3List*, std::string, bool) { Sent(QStringLiteral("STLS")); };
    FRules->OnSecured = [this](const std::string&) {
        if (FPop->State() == psCapa) Sent(QStringLiteral("CAPA"));
    };
    // A rule ended the session; the decider said why.
    FRules->OnRefused = [this] { Fail(FDecider.Reason()); };
    pop->OnUserRecv = [this](TKrPop3List* P, std::string Answer, bool IsAnswer) {
        // USER went out once the rules let it (see Login).
        Sent(QStringLiteral("USER"));
        if (!IsAnswer) return Fail(Refused(WatchWords::tr("the server refused the user name"), Answer, FAccount.Host));
        Sent(QStringLiteral("PASS"));
        P->Pass(platform::ToWireText(FAccount.Password));
        FRules->PasswordSent();
    };
    pop->OnAuthRecv = [this](TKrPop3List* P, std::string Answer, bool IsAnswer) {
        Sent(QStringLiteral("AUTH %1").arg(FAccount.Provider->Mechanism));
        if (!IsAnswer) {
            // The server took the token no more: the next check gets a new one.
            AccessTokens().erase(RefreshTokens::KeyOf(MailboxOf(FAccount)));
            return Fail(Refused(WatchWords::tr("the server refused the sign-in"), Answer, FAccount.Host));
        }
        Sent(QStringLiteral("STAT"));
        P->Stat();
    };
    pop->OnPassRecv = [this](TKrPop3List* P, std::string Answer, bool IsAnswer) {
        if (!IsAnswer) return Fail(Refused(WatchWords::tr("the server refused the login"), Answer, FAccount.Host));
        Sent(QStringLiteral("STAT"));
        P->Stat();
    };
    pop->OnStatRecv = [this](TKrPop3List* P, std::string Answer, bool IsAnswer, std::int32_t Count, std::int32_t) {
        if (!IsAnswer) return Fail(Refused(WatchWords::tr("the server refused STAT"), Answer, FAccount.Host));
        FResult.Count = Count;
        if (Count <= 0) return Evaluate(true, {});
        Sent(QStringLiteral("UIDL"));
        P->Uidl();
    };
    pop->OnUidlRecv = [this](TKrPop3List*, std::string Answer, bool IsAnswer) {
        if (!IsAnswer) return Evaluate(false, {});
        Evaluate(true, pop3::ParseUidl(Answer));
    };
    pop->OnTopDecode = [this](TKrPop3List* P, std::string Subj, std::string From) {
        TCheckMessage& message = FDetails[P->ReplyNumber()];
        message.Subject = DisplayHeaderValue(Subj, P->Reply(), "Subject", FConvertRaw);
        message.From = DisplayHeaderValue(From, P->Reply(), "From", FConvertRaw);
    };
    pop->OnTopRecv = [this](TKrPop3List* P, std::string, bool) {
        if (--FTopsAwaited > 0) return SendTops();
        FQuitting = true;
        Sent(QStringLiteral("QUIT"));
        P->Quit();
    };
    pop->OnDisconnecing_To_Host = [this](TKrPop3List*, std::string) {
        if (FStopping) return Stopped();
        if (FQuitting) Succeed();
    };
}

// USER is given at once and held by the component (it is recorded in
// Commands once its answer shows it went out).
void TCheckSession::Login() {
    if (FLoggedIn || !FRunning) return;
    FLoggedIn = true;
    if (FAccount.Provider) {
        SendTokenAuth(*FPop, FAccount.Provider->Mechanism, FAccount.User.trimmed(), FToken);
        FRules->PasswordSent();
        return;
    }
    FPop->User(platform::ToWireText(FAccount.User.trimmed()));
}

void TCheckSession::Stop() {
    // A check already saying goodbye ends with its result, as soon as it can.
    if (!FRunning || FStopping || FQuitting) return;
    FStopping = true;
    // Nothing reached the server yet (an account that cannot be checked, a
    // host lookup): nothing to say goodbye to.
    if (!FPop || FPop->Socket() == 0) return Stopped();
    FQuitting = true;
    Sent(QStringLiteral("QUIT"));
    FPop->Quit();
}

void TCheckSession::Stopped() {
    if (!FRunning) return;
    FResult.Outcome = TCheckResult::TOutcome::Stopped;
    FResult.Reason.clear();
    FResult.Messages.clear();
    End();
}

void TCheckSession::Evaluate(bool HasIds, const std::vector<pop3::UidlEntry>& Listing) {
    const TMailboxState known = FStore.Load(FAccount.Host, FAccount.Port, FAccount.User);
    FNew = FindNewMessages(known, HasIds, Listing, FResult.Count);
    FResult.Guess = FNew.Guess;
    FResult.TellGuess = FNew.Guess && !known.GuessTold;
    if (FResult.TellGuess) FNew.Next.GuessTold = true;
    for (const std::int32_t number : FNew.Numbers) FResult.Messages.push_back(TCheckMessage{number, {}, {}});
    // The newest new messages are asked for their headers, in one go where
    // the server takes commands ahead.
    const std::size_t total = FNew.Numbers.size();
    const std::size_t first = total > MAX_DETAILED_MESSAGES ? total - MAX_DETAILED_MESSAGES : 0;
    FTopsAwaited = static_cast<std::int32_t>(total - first);
    if (FTopsAwaited == 0) {
        FQuitting = true;
        Sent(QStringLiteral("QUIT"));
        FPop->Quit();
        return;
    }
    FTopsToSend.assign(FNew.Numbers.begin() + static_cast<std::ptrdiff_t>(first), FNew.Numbers.end());
    SendTops();
}

// Where the server takes commands ahead, every TOP goes out in one send;
// otherwise one at a time, the next after the reply to the one before.
void TCheckSession::SendTops() {
    const bool ahead = FPop->Pipelining();
    if (ahead) FPop->BeginBatch();
    while (!FTopsToSend.empty()) {
        const std::int32_t number = FTopsToSend.front();
        FTopsToSend.pop_front();
        Sent(QStringLiteral("TOP %1 1").arg(number));
        FPop->Top(number);
        if (!ahead) return;
    }
    if (ahead) FPop->EndBatch();
}

void TCheckSession::Fail(const QString& Reason) {
    if (!FRunning) return;
    if (FStopping) return Stopped();
    FResult.Outcome = TCheckResult::TOutcome::Failed;
    FResult.Reason = Reason;
    FResult.Messages.clear();
    End();
}

void TCheckSession::Succeed() {
    if (!FRunning) return;
    if (FStopping) return Stopped();
    for (TCheckMessage& message : FResult.Messages) {
        const auto found = FDetails.find(message.Number);
        if (found != FDetails.end()) {
            message.From = found->second.From;
            message.Subject = found->second.Subject;
        }
    }
    // What has been reported is known from now on.
    if (!FKeepState) FStore.Save(FAccount.Host, FAccount.Port, FAccount.User, FNew.Next);
    FResult.Outcome = FResult.Messages.empty() ? TCheckResult::TOutcome::NoNewMail : TCheckResult::TOutcome::NewMail;
    End();
}

void TCheckSession::End() {
    FRunning = false;
    FLimit->stop();
    FToken.clear();
    if (FClient) {
        // A refresh under way is dropped; its signals may be the caller.
        FClient->Cancel();
        FClient.release()->deleteLater();
    }
    if (FPop) {
        // The session is over whatever state it was in; the component itself
        // is released from the event loop, never from inside its own event.
        FPop->Disconnect();
        FPop->OnDisconnecing_To_Host = nullptr;
        FRules->Ended();
    }
    FResult.At = QDateTime::currentDateTime();
    FResult.Mailbox = FAccount.Name;
    const TCheckResult result = FResult;
    emit Finished(result);
}
