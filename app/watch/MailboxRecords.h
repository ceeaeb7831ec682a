#pragma once
// Forgetting a mailbox whole: everything the program keeps of it, wherever
// it is kept, goes in one call. That is its section in the settings file
// with its password (Mailboxes.h), the answer about logins in clear for its
// user, its OAuth 2.0 refresh token (RefreshTokens.h), the ids seen and
// listed (UidStore.h), and, where no other kept mailbox is on the same
// server, the server's TLS records and pin (TlsTrustStore.h).

#include "Mailboxes.h"
#include "Settings.h"
#include "UidStore.h"

// True when every part is gone.
bool ForgetMailbox(const MailboxBook& Book, const SettingsValues& Values, const TUidStore& Store);
