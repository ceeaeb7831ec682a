#pragma once
// The boxes that put a session's protection to the user: a certificate that
// failed its checks, a login that would go out unencrypted, and a server that
// no longer offers the TLS it offered before. Every one shows plain text
// (nothing a server sends is read as markup), keeps long names short so the
// box stays of normal size, and has the safe answer as its default button.

#include <QString>

#include "SocketLayer.h"

class QWidget;
class TKrPop3List;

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

// Text as one short line: control characters become blanks, and what is
// longer than Limit characters is cut, "…" marking the cut.
QString ShortLine(const QString& Text, int Limit);

// Whether Session is connected to a server on this machine (127.0.0.0/8, by
// the address actually connected to, whatever name was typed): its login
// never leaves the machine, so it may go in clear without the user's word.
// The window and the background check both decide by this.
bool LoginStaysOnThisMachine(const TKrPop3List& Session);
// For tests only: makes loopback servers count as remote ones, so that a test
// server on this machine can stand in for a server elsewhere.
void CountLoopbackAsRemoteForTests(bool On);
