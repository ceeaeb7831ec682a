// TMainForm: the handlers of a session being secured. They log CAPA, STLS,
// the TLS session and a session that goes on in plain text, put a certificate
// that failed its checks and a login in clear to the user, keep what the
// program remembers about each host (TlsTrustStore) in the settings file,
// and show in the status bar how the session is protected.

#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>

#include "CodePage.h"
#include "Desktop.h"
#include "MainF.h"
#include "ReplyParsing.h"
#include "LoopbackRule.h"
#include "SecurityBoxes.h"

void TMainForm::BindTlsEvents() {
    TKrPop3List* pop = KrPop3List1.get();
    pop->OnCapaRecv = [this](TKrPop3List* S, std::string A, bool I) { KrPop3List1CapaRecv(S, A, I); };
    pop->OnStlsRecv = [this](TKrPop3List* S, std::string A, bool I) { KrPop3List1StlsRecv(S, A, I); };
    pop->OnTlsConnected = [this](TKrPop3List* S, std::string D) { KrPop3List1TlsConnected(S, D); };
    pop->OnTlsUntrusted = [this](TKrPop3List* S, std::string R, std::string F) { KrPop3List1TlsUntrusted(S, R, F); };
    pop->OnPlainText = [this](TKrPop3List* S) { KrPop3List1PlainText(S); };
    pop->OnTlsRequired = [this](TKrPop3List* S) { KrPop3List1TlsRequired(S); };
    // The host is held to TLS from the moment it shows it speaks it, before
    // anything of the TLS step can fail.
    pop->OnTlsOffered = [this](TKrPop3List*) { FTrust.NoteTls(SessionHost()); };
    pop->SetAskBeforePlainText(true);

    FProtectionLabel = new QLabel(StatusBar1);
    FProtectionLabel->setObjectName(QStringLiteral("ProtectionLabel"));
    FProtectionLabel->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(FProtectionLabel, 1);
}

QString TMainForm::SessionHost() const { return platform::FromWin1251(KrPop3List1->HostName()); }

QString TMainForm::SessionUser() const { return FSessionUser.trimmed(); }

// What is remembered about the host goes to the component before Connect;
// the file is read again, for what another copy of the program noted since.
void TMainForm::PrepareTls() {
    FTrust.Load();
    const QString host = SessionHost();
    KrPop3List1->SetTlsPin(platform::ToWin1251(FTrust.Pin(host)));
    KrPop3List1->SetRequireTls(FTrust.SpokeTls(host));
    FProtection.Begin();
    ShowProtection();
}

void TMainForm::ShowProtection() { FProtectionLabel->setText(FProtection.Text()); }

void TMainForm::NotePasswordSent() {
    FProtection.PasswordSent();
    ShowProtection();
}

void TMainForm::EndProtection() {
    FProtection.End();
    ShowProtection();
}

// Only the answer is logged; bytes that came behind it were dropped, and are
// only counted (they may be text meant to pass for the server's).
void TMainForm::LogAnswer(const char* Command, const std::string& Answer) {
    AppendLog(Command + std::string("\r\n") + Answer + "\r\n");
    if (const std::size_t dropped = KrPop3List1->Discarded(); dropped != 0) {
        AppendLog("POP3 - " + pop3::IntToStr(static_cast<std::int32_t>(dropped)) +
                  " bytes after the answer discarded\r\n");
    }
}

void TMainForm::KrPop3List1CapaRecv(TKrPop3List*, const std::string& Answer, bool) { LogAnswer("CAPA", Answer); }

void TMainForm::KrPop3List1StlsRecv(TKrPop3List*, const std::string& Answer, bool) { LogAnswer("STLS", Answer); }

void TMainForm::KrPop3List1TlsConnected(TKrPop3List*, const std::string& Description) {
    AppendLog("TLS\r\n" + Description + "\r\n");
    FTrust.NoteTls(SessionHost());
    const platform::TlsInfo& tls = KrPop3List1->TlsDetails();
    FProtection.Tls(QString::fromStdString(tls.Protocol), tls.Verified);
    ShowProtection();
}

void TMainForm::KrPop3List1TlsUntrusted(TKrPop3List*, const std::string&, const std::string&) {
    platform::Beep();
    const QString host = SessionHost();
    const platform::TlsInfo tls = KrPop3List1->TlsDetails();
    if (AskTrust(this, TrustQuestionText(host, tls))) {
        FTrust.SetPin(host, QString::fromStdString(tls.Fingerprint));
        KrPop3List1->TrustCertificate();
    } else {
        ResetSession();
    }
}

// No TLS: the login waits for the user's word, unless it never leaves this
// machine or the user agreed before for this host and user.
void TMainForm::KrPop3List1PlainText(TKrPop3List* Sender) {
    AppendLog("POP3 - No STLS offered, plain text\r\n");
    FProtection.Plain();
    ShowProtection();
    if (Sender->State() != psPlainConsent) return;
    const QString host = SessionHost();
    const QString user = SessionUser();
    if (LoginStaysOnThisMachine(*Sender) || FTrust.PlainTextAllowed(host, user)) {
        Sender->AllowPlainText();
        return;
    }
    platform::Beep();
    if (!AskPlainText(this, host, user)) {
        ResetSession();
        return;
    }
    // The box ran the event loop: the session may have ended meanwhile.
    if (Sender->State() != psPlainConsent) return;
    FTrust.AllowPlainText(host, user);
    Sender->AllowPlainText();
}

void TMainForm::KrPop3List1TlsRequired(TKrPop3List*) {
    const QString host = SessionHost();
    StopListing = true;
    FExchanges.Halt();
    platform::Beep();
    if (ShowTlsMissing(this, host)) FTrust.ReleaseHost(host);
    ResetSession();
}
