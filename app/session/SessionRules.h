#pragma once
// The rules every session of a mailbox follows, whoever runs it: the window's
// Connect, a check from the tray, or `birchlow --check`.
//
// Theory of operation
// -------------------
// A session is a TKrPop3List with one TSessionRules attached. The rules own
// the component's security events and apply each rule in one place:
//
//   Prepare(mailbox)   read the records again (another copy may have added
//                      some); hand the host's pin and its TLS record to the
//                      component; every login waits in psPlainConsent before
//                      it may go out in clear
//   OnTlsOffered       the host showed it speaks TLS (CAPA in clear listed
//                      STLS, or a TCP connection to the POP3S port was
//                      made): it is held to TLS from now on, before anything
//                      of the TLS step can fail
//   OnTlsConnected     TLS protects the session: held to TLS (again)
//   OnTlsUntrusted     the decider is asked; yes pins the certificate
//   OnPlainText        no TLS: a login that stays on this machine (judged by
//                      the address connected to) or that the user allowed
//                      before goes on; any other asks the decider; yes is
//                      remembered for host and user
//   OnTlsRequired      the host spoke TLS before and offers none now: the
//                      decider may release it (TLS record, pin and every
//                      answer about logins in clear to it, together)
//
// Where a rule needs the user it asks a TSessionDecider: the window's shows
// a box, a background check's refuses (the user is not there to ask). A
// refusal ends the session (Disconnect) and is reported through OnRefused;
// nothing of the login has gone out then.
//
// What the records are and how they are kept in the settings file:
// TlsTrustStore.h. How the protection is put into words: ProtectionStatus.h.
// Which addresses count as this machine: LoopbackRule.h.
//
// The folder's other rule is one session per mailbox at a time: the window
// ends a running check before it connects, and a check never starts while
// the window's session is open (TrayWatch.h, MainF.h).

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

#include "ProtectionStatus.h"
#include "SocketLayer.h"
#include "TlsTrustStore.h"

class TKrPop3List;

// The mailbox a session belongs to.
struct TMailbox {
    QString Host;  // as typed, trimmed
    std::int32_t Port = 110;
    QString User;  // trimmed
};

// Settles what the rules cannot settle alone. Each answer may take a nested
// event loop (a box); the rules look at the session again afterwards.
class TSessionDecider {
public:
    virtual ~TSessionDecider() = default;
    // Host's certificate failed its checks: true to accept it (it is pinned).
    virtual bool TrustCertificate(const QString& Host, const platform::TlsInfo& Info) = 0;
    // User's password would go to Host unencrypted: true to allow it (it is
    // remembered for Host and User).
    virtual bool AllowPlainText(const QString& Host, const QString& User) = 0;
    // Host spoke TLS before and offers none now; the session is over and
    // nothing of the login went out. True when the user chose, on purpose,
    // to release the host.
    virtual bool ReleaseHost(const QString& Host) = 0;
};

class TSessionRules {
public:
    // The records live in the settings file at SettingsPath.
    TSessionRules(QString SettingsPath, TSessionDecider& Decider);
    TSessionRules(const TSessionRules&) = delete;
    TSessionRules& operator=(const TSessionRules&) = delete;

    // Takes over Session's security events (OnTlsOffered, OnTlsConnected,
    // OnTlsUntrusted, OnPlainText, OnTlsRequired). Session must outlive the
    // rules' use of it; attach once, before the first Prepare.
    void Attach(TKrPop3List& Session);
    // Before each Connect: the session is Mailbox's.
    void Prepare(const TMailbox& Mailbox);
    // The password went out (in clear unless TLS protects the session).
    void PasswordSent();
    // The session is over, however it ended.
    void Ended();

    const TMailbox& Mailbox() const { return FMailbox; }
    // How this session and the last one are protected, for the status bar.
    QString ProtectionText() const { return FProtection.Text(); }

    // TLS protects the session (Description: protocol and cipher).
    std::function<void(const std::string& Description)> OnSecured;
    // No TLS was offered: the session goes on in clear once a rule lets it.
    std::function<void()> OnPlain;
    // A rule ended the session: the decider refused, or the host is held to
    // TLS and offered none.
    std::function<void()> OnRefused;
    // ProtectionText has changed.
    std::function<void()> OnProtection;

private:
    void TlsOffered();
    void TlsConnected(const std::string& Description);
    void TlsUntrusted();
    void PlainText();
    void TlsRequired();
    void Refuse();
    void ProtectionChanged();

    TlsTrustStore FTrust;
    TSessionDecider& FDecider;
    TKrPop3List* FSession = nullptr;
    TMailbox FMailbox;
    ProtectionStatus FProtection;
};
