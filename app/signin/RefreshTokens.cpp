/*
 * Keeps each mailbox's refresh token as an encrypted entry in the settings file. Save protects the
 * token for its host and user before writing, and Load must name the same owner to open it again;
 * OwnerOf and KeyOf both normalise the host, so different spellings of it lead to one entry.
 */
#include "RefreshTokens.h"

#include <QUrl>

namespace {

const QString Section = QStringLiteral("oauth2-tokens");

platform::PasswordOwner OwnerOf(const MailboxId& Mailbox)
{
    return {NormalHostName(Mailbox.Host), Mailbox.User};
}

}  // namespace

RefreshTokens::RefreshTokens(SettingsStore Store, platform::PasswordProtection Protection)
    : Store(std::move(Store)), Protection(std::move(Protection))
{
}

QString RefreshTokens::KeyOf(const MailboxId& Mailbox)
{
    // Percent-encoding leaves no '=', blank or bracket that would change the line.
    return QString::fromLatin1(QUrl::toPercentEncoding(Mailbox.User)) + QLatin1Char('@') +
           QString::fromLatin1(QUrl::toPercentEncoding(NormalHostName(Mailbox.Host)));
}

std::optional<QString> RefreshTokens::Load(const MailboxId& Mailbox) const
{
    const std::optional<IniDocument> Document = Store.Read(true);
    if (!Document)
        return std::nullopt;
    const std::optional<QString> Stored = Document->Value(Section, KeyOf(Mailbox));
    // Only a protected value counts: a token in clear is no token of ours.
    if (!Stored || !platform::PasswordProtection::IsProtected(*Stored))
        return std::nullopt;
    std::optional<QString> Token = Protection.Unprotect(*Stored, OwnerOf(Mailbox));
    if (Token && Token->isEmpty())
        return std::nullopt;
    return Token;
}

bool RefreshTokens::Save(const MailboxId& Mailbox, const QString& Token) const
{
    // Storing an empty token means removing the entry, so callers must not pass one by accident.
    if (Token.isEmpty())
        return Forget(Mailbox);
    const std::optional<QString> Protected = Protection.Protect(Token, OwnerOf(Mailbox));
    if (!Protected)
        return false;
    return Store.Write(SettingsChange().Set(Section, KeyOf(Mailbox), *Protected));
}

bool RefreshTokens::Forget(const MailboxId& Mailbox) const
{
    return Store.Write(SettingsChange().Remove(Section, KeyOf(Mailbox)));
}
