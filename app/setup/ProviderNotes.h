#pragma once
// What a user should know about a provider before the first login: POP has
// to be switched on, an app password or OAuth 2.0 sign-in is needed, there is
// no POP at all, or the password would go in clear. One place for these
// sentences; they go through tr().

#include <QString>

#include "ClientConfig.h"

// The note for a provider and the server chosen from its file (null when it
// names no POP3 server). Empty when there is nothing to say.
QString ProviderNote(const TClientConfig& Config, const TPopServer* Chosen);

// Said whenever the settings found have no TLS at all.
QString PlainTextNote();
