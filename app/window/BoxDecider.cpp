/*
 * Beeps, then passes a session's question to the matching box function with FParent, which it does
 * not own, and returns that function's answer.
 */
#include "BoxDecider.h"

#include "Desktop.h"
#include "SecurityBoxes.h"

bool TBoxDecider::TrustCertificate(const QString& Host, const platform::TlsInfo& Info) {
    platform::Beep();
    return AskTrust(FParent, TrustQuestionText(Host, Info));
}

bool TBoxDecider::AllowPlainText(const QString& Host, const QString& User) {
    platform::Beep();
    return AskPlainText(FParent, Host, User);
}

bool TBoxDecider::ReleaseHost(const QString& Host) {
    platform::Beep();
    return ShowTlsMissing(FParent, Host);
}
