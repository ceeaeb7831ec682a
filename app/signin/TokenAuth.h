#pragma once
// Sends AUTH with an OAuth 2.0 access token in the provider's mechanism
// (XOAUTH2 or OAUTHBEARER), the same for the window and the background
// check. The response carrying the token is wiped once it is handed over.

#include "KrPop3List.h"

#include <QString>

void SendTokenAuth(TKrPop3List& Session, const QString& Mechanism, const QString& User, const QString& Token);
