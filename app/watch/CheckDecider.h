#pragma once
// A background check's decider for the session's rules: nobody is there to
// ask, so every question is refused, and the reason says what the user can
// do about it (mostly: connect once from the window, which asks).

#include <QCoreApplication>
#include <QString>

#include "SessionRules.h"

// Ends the reason of every failure that only the window can settle: as
// written, and in the language in force.
inline constexpr const char* kConnectFromWindow = QT_TRANSLATE_NOOP("watch", "connect once from the Birchlow window");
QString ConnectFromWindow();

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
