/*
 * Answers no to every question the session's rules put to a background check, and stores the
 * reason in FReason, where the next refusal replaces it.
 */
#include "CheckDecider.h"
#include "WatchWords.h"

#include "CodePage.h"

QString ConnectFromWindow() { return WatchWords::tr(kConnectFromWindow); }

bool TCheckDecider::TrustCertificate(const QString& Host, const platform::TlsInfo& Info) {
    FReason = WatchWords::tr("the certificate of %1 is not trusted (%2); %3")
                  .arg(Host, platform::FromWin1251(Info.VerifyError), ConnectFromWindow());
    return false;
}

bool TCheckDecider::AllowPlainText(const QString& Host, const QString&) {
    FReason = WatchWords::tr("%1 offers no TLS and has not been allowed the password in plain text; %2")
                  .arg(Host, ConnectFromWindow());
    return false;
}

// Unlike the other two, this reason does not send the user to the window.
bool TCheckDecider::ReleaseHost(const QString& Host) {
    FReason = WatchWords::tr("%1 has spoken TLS before but offers no STLS now; the password was not sent").arg(Host);
    return false;
}
