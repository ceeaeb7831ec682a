#pragma once
// Everything watching reads from or writes to the settings file, in one
// place: the check interval (section [watch], key "interval", in minutes)
// and the account a check logs in to (whose session's rules honour the TLS
// records and the answers about logins in clear kept in the same file).

#include <QString>

#include "CheckSession.h"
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
