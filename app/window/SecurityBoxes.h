#pragma once
// The boxes that put a session's protection to the user: a certificate that
// failed its checks, a login that would go out unencrypted, and a server that
// no longer offers the TLS it offered before. Every one shows plain text
// (nothing a server sends is read as markup), keeps long names short so the
// box stays of normal size, and has the safe answer as its default button.

#include <QString>

#include "ShortLine.h"
#include "SocketLayer.h"

class QWidget;

// The text of the question about a certificate that failed its checks: every
// failure, the names it is for, its issuer, validity and SHA-256 fingerprint.
QString TrustQuestionText(const QString& Host, const platform::TlsInfo& Info);

// Puts Text (from TrustQuestionText) to the user; true for Yes.
bool AskTrust(QWidget* Parent, const QString& Text);

// Asks whether User's password may go to Host unencrypted; true for Yes.
bool AskPlainText(QWidget* Parent, const QString& Host, const QString& User);

// Says that Host offered TLS before and now does not, and that nothing of the
// login went out. True when the user chose, on purpose, to forget that Host
// speaks TLS.
bool ShowTlsMissing(QWidget* Parent, const QString& Host);
