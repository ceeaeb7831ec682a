#pragma once
// Everything watching reads from or writes to the settings file, in one
// place: the check interval (section [watch], key "interval", in minutes)
// and the account a check logs in to (whose session's rules honour the TLS
// records and the answers about logins in clear kept in the same file).

#include <QString>

#include <vector>

#include "CheckSession.h"
#include "Mailboxes.h"
#include "Settings.h"

// The intervals offered, in minutes; 0 is off.
inline constexpr int CHECK_INTERVALS[] = {0, 5, 15, 30, 60};

// The saved interval; 0 (off) when none is saved or the value is not one of
// CHECK_INTERVALS.
int LoadCheckInterval(const QString& SettingsPath);
// Writes the interval, keeping every other line of the file.
bool SaveCheckInterval(const QString& SettingsPath, int Minutes);

// The account of Values (as loaded from, or typed for, the settings file at
// SettingsPath) as a check sees it. A mailbox whose host a provider of that
// file serves (with a client id) and whose refresh token is kept there
// (opened with Protection) signs in with OAuth 2.0, as the window's does;
// no password is needed for it. Without Protection only the mailbox's
// names and port are of use.
TCheckAccount CheckAccountFor(const SettingsValues& Values, const QString& SettingsPath,
                              const platform::PasswordProtection* Protection);

// A mailbox a round of checks covers.
struct TWatchedMailbox {
    QString Name;
    SettingsValues Values;
};

// The mailboxes one round of checks covers, one after another, in this
// order. With Current (the window's mailbox, as its boxes hold it): that one
// first, under its kept name if it is kept, unless it is kept unwatched;
// then every other kept mailbox that is watched. Boxes with no host are left
// out where another mailbox is checked (alone they are checked, to say that
// no account is saved). Without Current (no window): every watched mailbox
// of List.
std::vector<TWatchedMailbox> MailboxesToCheck(const SettingsValues* Current, const MailboxList& List);
