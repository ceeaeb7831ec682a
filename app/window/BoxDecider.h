#pragma once
// The window's decider for a session's rules: every question goes to the
// user in a box (SecurityBoxes.h), after the system's beep.

#include "SessionRules.h"

class QWidget;

class TBoxDecider : public TSessionDecider {
public:
    explicit TBoxDecider(QWidget* Parent) : FParent(Parent) {}

    bool TrustCertificate(const QString& Host, const platform::TlsInfo& Info) override;
    bool AllowPlainText(const QString& Host, const QString& User) override;
    bool ReleaseHost(const QString& Host) override;

private:
    QWidget* FParent;
};
