// TMainForm: the handlers of a session being secured. They log CAPA, STLS,
// the TLS session and a session that goes on in plain text, put a certificate
// that failed its checks to the user, and keep what the program remembers
// about each host (TlsTrustStore) in the settings file.

#include <QAbstractButton>
#include <QMessageBox>

#include "CodePage.h"
#include "Desktop.h"
#include "MainF.h"

namespace {

// "The certificate of server %1 failed its check: %2. SHA-256 fingerprint:
// %3. Trust this certificate for this server?"
const QString kTrustQuestion = QStringLiteral(
    "Сертификат сервера %1 не прошёл проверку: %2.\n\n"
    "Отпечаток SHA-256:\n%3\n\n"
    "Доверять этому сертификату для этого сервера?");
// "Server %1 has worked over TLS before but now offers no STLS. The session
// is ended; the password was not sent."
const QString kTlsMissing = QStringLiteral(
    "Сервер %1 раньше работал через TLS, а теперь не предлагает STLS. "
    "Сеанс прерван, пароль не отправлен.");

// A modal Yes/No box centred on the screen; No is the default. True for Yes.
bool AskYesNo(QWidget* Parent, const QString& Text) {
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle, Text, QMessageBox::Yes | QMessageBox::No, Parent);
    box.setObjectName(QStringLiteral("TrustBox"));
    box.setDefaultButton(QMessageBox::No);
    box.setWindowModality(Qt::ApplicationModal);
    box.adjustSize();
    platform::CentreOnScreen(box);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace

void TMainForm::BindTlsEvents() {
    TKrPop3List* pop = KrPop3List1.get();
    pop->OnCapaRecv = [this](TKrPop3List* S, std::string A, bool I) { KrPop3List1CapaRecv(S, A, I); };
    pop->OnStlsRecv = [this](TKrPop3List* S, std::string A, bool I) { KrPop3List1StlsRecv(S, A, I); };
    pop->OnTlsConnected = [this](TKrPop3List* S, std::string D) { KrPop3List1TlsConnected(S, D); };
    pop->OnTlsUntrusted = [this](TKrPop3List* S, std::string R, std::string F) { KrPop3List1TlsUntrusted(S, R, F); };
    pop->OnPlainText = [this](TKrPop3List* S) { KrPop3List1PlainText(S); };
    pop->OnTlsRequired = [this](TKrPop3List* S) { KrPop3List1TlsRequired(S); };
}

QString TMainForm::SessionHost() const { return platform::FromWin1251(KrPop3List1->HostName()); }

// What is remembered about the host goes to the component before Connect.
void TMainForm::PrepareTls() {
    const QString host = SessionHost();
    KrPop3List1->SetTlsPin(platform::ToWin1251(FTrust.Pin(host)));
    KrPop3List1->SetRequireTls(FTrust.SpokeTls(host));
}

void TMainForm::KrPop3List1CapaRecv(TKrPop3List*, const std::string& Answer, bool) {
    AppendLog("CAPA\r\n" + Answer + "\r\n");
}

void TMainForm::KrPop3List1StlsRecv(TKrPop3List*, const std::string& Answer, bool) {
    AppendLog("STLS\r\n" + Answer + "\r\n");
}

void TMainForm::KrPop3List1TlsConnected(TKrPop3List*, const std::string& Description) {
    AppendLog("TLS\r\n" + Description + "\r\n");
    FTrust.NoteTls(SessionHost());
}

void TMainForm::KrPop3List1TlsUntrusted(TKrPop3List*, const std::string& Reason, const std::string& Fingerprint) {
    platform::Beep();
    const QString host = SessionHost();
    const QString fingerprint = platform::FromWin1251(Fingerprint);
    if (AskYesNo(this, kTrustQuestion.arg(host, platform::FromWin1251(Reason), fingerprint))) {
        FTrust.SetPin(host, fingerprint);
        KrPop3List1->TrustCertificate();
    } else {
        ResetSession();
    }
}

void TMainForm::KrPop3List1PlainText(TKrPop3List*) { AppendLog("POP3 - No STLS offered, plain text\r\n"); }

void TMainForm::KrPop3List1TlsRequired(TKrPop3List*) { ReportFailure(kTlsMissing.arg(SessionHost())); }
