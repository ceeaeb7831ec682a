#include "CheckDecider.h"

#include "CodePage.h"

bool TCheckDecider::TrustCertificate(const QString& Host, const platform::TlsInfo& Info) {
    FReason = QStringLiteral("the certificate of %1 is not trusted (%2); %3")
                  .arg(Host, platform::FromWin1251(Info.VerifyError), kConnectFromWindow);
    return false;
}

bool TCheckDecider::AllowPlainText(const QString& Host, const QString&) {
    FReason = QStringLiteral("%1 offers no TLS and has not been allowed the password in plain text; %2")
                  .arg(Host, kConnectFromWindow);
    return false;
}

bool TCheckDecider::ReleaseHost(const QString& Host) {
    FReason = QStringLiteral("%1 has spoken TLS before but offers no STLS now; the password was not sent").arg(Host);
    return false;
}
