/*
 * Turns the component's security events into trust store records, protection states and calls back
 * into the component. Attach has to run before Prepare, which uses the session pointer, and
 * Prepare sets the mailbox whose host and user the handlers look up and record. Consent is checked
 * against the session's state again after the decider answers, while a no goes through Refuse.
 */
#include "SessionRules.h"

#include <utility>

#include "CodePage.h"
#include "KrPop3List.h"
#include "LoopbackRule.h"

TSessionRules::TSessionRules(QString SettingsPath, TSessionDecider& Decider)
    : FTrust(std::move(SettingsPath)), FDecider(Decider) {}

void TSessionRules::Attach(TKrPop3List& Session) {
    FSession = &Session;
    Session.SetAskBeforePlainText(true);
    Session.OnTlsOffered = [this](TKrPop3List*) { TlsOffered(); };
    Session.OnTlsConnected = [this](TKrPop3List*, std::string Description) { TlsConnected(Description); };
    Session.OnTlsUntrusted = [this](TKrPop3List*, std::string, std::string) { TlsUntrusted(); };
    Session.OnPlainText = [this](TKrPop3List*) { PlainText(); };
    Session.OnTlsRequired = [this](TKrPop3List*) { TlsRequired(); };
}

void TSessionRules::Prepare(const TMailbox& Mailbox) {
    FMailbox = Mailbox;
    FMailbox.Host = FMailbox.Host.trimmed();
    FMailbox.User = FMailbox.User.trimmed();
    FTrust.Load();
    // Set on each Prepare, even when empty or false, so the previous mailbox's pin and TLS
    // requirement don't carry over to this host.
    FSession->SetTlsPin(platform::ToWin1251(FTrust.Pin(FMailbox.Host)));
    FSession->SetRequireTls(FTrust.SpokeTls(FMailbox.Host));
    FSession->SetAskBeforePlainText(true);
    FProtection.Begin();
    ProtectionChanged();
}

void TSessionRules::PasswordSent() {
    FProtection.PasswordSent();
    ProtectionChanged();
}

void TSessionRules::Ended() {
    FProtection.End();
    ProtectionChanged();
}

// The component reports an offer only once the server has shown it: a
// connection to the POP3S port that was made, or STLS listed in clear.
void TSessionRules::TlsOffered() { FTrust.NoteTls(FMailbox.Host); }

void TSessionRules::TlsConnected(const std::string& Description) {
    FTrust.NoteTls(FMailbox.Host);
    const platform::TlsInfo& tls = FSession->TlsDetails();
    FProtection.Tls(QString::fromStdString(tls.Protocol), tls.Verified);
    if (OnSecured) OnSecured(Description);
    ProtectionChanged();
}

void TSessionRules::TlsUntrusted() {
    // A copy, not a reference: the session may change while the decider waits, and the fingerprint
    // pinned below must be the one the user was asked about.
    const platform::TlsInfo tls = FSession->TlsDetails();
    if (!FDecider.TrustCertificate(FMailbox.Host, tls)) return Refuse();
    // The answer may have taken a while: the session may have ended meanwhile.
    if (FSession->State() != psTlsTrust) return;
    FTrust.SetPin(FMailbox.Host, QString::fromStdString(tls.Fingerprint));
    FSession->TrustCertificate();
}

// No TLS: the login waits in psPlainConsent for the word of this rule.
void TSessionRules::PlainText() {
    FProtection.Plain();
    if (OnPlain) OnPlain();
    ProtectionChanged();
    // The callbacks above may have ended the session, so the state is checked before consent is
    // given.
    if (FSession->State() != psPlainConsent) return;
    // A loopback login passes without being recorded, so the same host name is judged afresh if it
    // later leads to another machine.
    if (LoginStaysOnThisMachine(*FSession) || FTrust.PlainTextAllowed(FMailbox.Host, FMailbox.User)) {
        FSession->AllowPlainText();
        return;
    }
    if (!FDecider.AllowPlainText(FMailbox.Host, FMailbox.User)) return Refuse();
    // A yes that arrives after the session has moved on is neither stored nor used.
    if (FSession->State() != psPlainConsent) return;
    FTrust.AllowPlainText(FMailbox.Host, FMailbox.User);
    FSession->AllowPlainText();
}

void TSessionRules::TlsRequired() {
    // A release counts from the next Prepare; this session ends either way.
    if (FDecider.ReleaseHost(FMailbox.Host)) FTrust.ReleaseHost(FMailbox.Host);
    Refuse();
}

void TSessionRules::Refuse() {
    FSession->Disconnect();
    if (OnRefused) OnRefused();
}

void TSessionRules::ProtectionChanged() {
    if (OnProtection) OnProtection();
}
