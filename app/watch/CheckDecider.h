#pragma once
// A background check's decider for the session's rules: nobody is there to
// ask, so every question is refused, and the reason says what the user can
// do about it (mostly: connect once from the window, which asks).

#include <QString>

#include "SessionRules.h"

// Ends the reason of every failure that only the window can settle.
inline const QString kConnectFromWindow = QStringLiteral("connect once from the Birchlow window");

class TCheckDecider : public TSessionDecider {
public:
    bool TrustCertificate(const QString& Host, const platform::TlsInfo& Info) override;
    bool AllowPlainText(const QString& Host, const QString& User) override;
    bool ReleaseHost(const QString& Host) override;

    // Why the latest question was refused, for the check's result.
    const QString& Reason() const { return FReason; }

private:
    QString FReason;
};
