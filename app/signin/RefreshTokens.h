#pragma once
// Where a mailbox's OAuth 2.0 refresh token is kept between runs, keyed by
// the mailbox (host and user), so that any number of mailboxes fit.
//
// The token is kept as the password is: protected (encrypted and bound to
// the host and user, see platform::PasswordProtection, whose key lives in
// the desktop's keyring or a private key file) in the settings file's
// section [oauth2-tokens], under the key "<user, percent-encoded>@<host>".
// It is never kept in clear: when it cannot be protected it is not kept at
// all, and the user signs in again next time.
//
// The access token is never stored; it lives in memory only (AccessToken).

#include "PasswordProtection.h"
#include "SettingsStore.h"

#include <QDateTime>
#include <QString>

#include <optional>

struct MailboxId {
    QString Host;  // as typed; compared as NormalHostName gives it
    QString User;
};

// An access token and the moment it stops working.
struct AccessToken {
    QString Value;
    QDateTime Expires;  // UTC

    // Usable for at least Margin seconds more.
    bool FreshFor(qint64 Margin, const QDateTime& Now = QDateTime::currentDateTimeUtc()) const
    {
        return !Value.isEmpty() && Expires.isValid() && Now.secsTo(Expires) > Margin;
    }
};

class RefreshTokens {
public:
    RefreshTokens(SettingsStore Store, platform::PasswordProtection Protection);

    // The token kept for Mailbox; nothing when none is kept or it cannot be
    // opened here (another key, machine or mailbox).
    std::optional<QString> Load(const MailboxId& Mailbox) const;
    // Keeps Token for Mailbox, replacing the one kept before. False when it
    // could not be protected or written; nothing is kept in clear.
    bool Save(const MailboxId& Mailbox, const QString& Token) const;
    // Forgets the token of Mailbox (a refused refresh, the user signing out).
    bool Forget(const MailboxId& Mailbox) const;

    // The settings key of Mailbox's token.
    static QString KeyOf(const MailboxId& Mailbox);

private:
    SettingsStore Store;
    platform::PasswordProtection Protection;
};
