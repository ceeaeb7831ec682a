// TMainForm: its part in securing a session. The session's rules
// (SessionRules.h) decide, asking the user through the window's boxes where
// a rule needs an answer; the window logs CAPA, STLS, the TLS session and a
// session that goes on in plain text, and shows in the status bar how the
// session is protected.

#include <QLabel>
#include <QStatusBar>

#include "CodePage.h"
#include "MainF.h"
#include "ReplyParsing.h"

void TMainForm::BindTlsEvents() {
    TKrPop3List* pop = KrPop3List1.get();
    pop->OnCapaRecv = [this](TKrPop3List* S, std::string A, bool I) { KrPop3List1CapaRecv(S, A, I); };
    pop->OnStlsRecv = [this](TKrPop3List* S, std::string A, bool I) { KrPop3List1StlsRecv(S, A, I); };
    FRules.Attach(*pop);
    FRules.OnSecured = [this](const std::string& Description) { AppendLog("TLS\r\n" + Description + "\r\n"); };
    FRules.OnPlain = [this] { AppendLog("POP3 - No STLS offered, plain text\r\n"); };
    FRules.OnRefused = [this] { ResetSession(); };
    FRules.OnProtection = [this] { ShowProtection(); };

    FProtectionLabel = new QLabel(StatusBar1);
    FProtectionLabel->setObjectName(QStringLiteral("ProtectionLabel"));
    FProtectionLabel->setTextFormat(Qt::PlainText);
    StatusBar1->addWidget(FProtectionLabel, 1);
}

QString TMainForm::SessionHost() const { return platform::FromWin1251(KrPop3List1->HostName()); }

QString TMainForm::SessionUser() const { return FSessionUser.trimmed(); }

// The session's rules take the mailbox before Connect.
void TMainForm::PrepareTls() { FRules.Prepare(TMailbox{SessionHost(), KrPop3List1->Port(), SessionUser()}); }

void TMainForm::ShowProtection() {
    if (FProtectionLabel != nullptr) FProtectionLabel->setText(FRules.ProtectionText());
}

void TMainForm::NotePasswordSent() { FRules.PasswordSent(); }

void TMainForm::EndProtection() { FRules.Ended(); }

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
