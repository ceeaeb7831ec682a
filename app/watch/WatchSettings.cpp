/*
 * Turns the saved settings into what a round of checks needs: how often to check, which mailboxes,
 * and the account to log in with for each. MailboxesToCheck works only on the values it is given,
 * while the other functions go to the settings file on each call and keep nothing between calls.
 * CheckAccountFor reports a mailbox it cannot use through the text in Unusable, so a caller has to
 * look at that before using the account.
 */
#include "WatchSettings.h"
#include "WatchWords.h"

#include <algorithm>
#include <optional>

#include "CodePage.h"
#include "IniDocument.h"
#include "ReplyParsing.h"
#include "SettingsStore.h"

namespace {

const QString kSection = QStringLiteral("watch");
const QString kInterval = QStringLiteral("interval");

}  // namespace

int LoadCheckInterval(const QString& SettingsPath) {
    const std::optional<IniDocument> document = SettingsStore(SettingsPath).Read(true);
    const auto value = document ? document->Value(kSection, kInterval) : std::nullopt;
    if (!value) return 0;
    bool ok = false;
    const int minutes = value->trimmed().toInt(&ok);
    // A number alone is not enough: "30" gives 30, but "20" is not among the intervals offered and
    // gives 0.
    if (!ok || std::find(std::begin(CHECK_INTERVALS), std::end(CHECK_INTERVALS), minutes) == std::end(CHECK_INTERVALS)) {
        return 0;
    }
    return minutes;
}

bool SaveCheckInterval(const QString& SettingsPath, int Minutes) {
    // Minutes is written unchecked; a value outside CHECK_INTERVALS would be read back as 0.
    return SettingsStore(SettingsPath).Write(SettingsChange().Set(kSection, kInterval, QString::number(Minutes)));
}

TCheckAccount CheckAccountFor(const SettingsValues& Values, const QString& SettingsPath,
                              const platform::PasswordProtection* Protection) {
    TCheckAccount account;
    account.Host = Values.Host.trimmed();
    account.User = Values.User.trimmed();
    account.Password = Values.Pass;
    const auto port = pop3::StrToInt(pop3::Trim(platform::ToWin1251(Values.Port)));
    if (Protection != nullptr && !account.Host.isEmpty() && !account.User.isEmpty()) {
        const std::optional<IniDocument> document = SettingsStore(SettingsPath).Read(true);
        // A settings file that cannot be read counts as an empty one, so the search for a provider
        // still runs.
        const std::optional<OAuthProvider> provider =
            ProviderForHost(ProvidersFrom(document.value_or(IniDocument::Parse(QString()))), account.Host);
        auto tokens = std::make_shared<RefreshTokens>(SettingsStore(SettingsPath), *Protection);
        // Provider and Tokens are set together or not at all, so the test of Provider below also
        // vouches for loaded tokens.
        if (provider && !provider->ClientId.isEmpty() && tokens->Load({account.Host, account.User})) {
            account.Provider = provider;
            account.Tokens = std::move(tokens);
        }
    }
    // The first reason that fits is the one reported. The provider branch has to stay ahead of the
    // password tests, or a mailbox that signs in with a token would be refused for lacking a
    // password.
    if (account.Host.isEmpty() || account.User.isEmpty()) {
        account.Unusable = WatchWords::tr("no account is saved; %1").arg(ConnectFromWindow());
    } else if (!port || *port < 1 || *port > 65535) {
        account.Unusable = WatchWords::tr("the saved port '%1' is not a port number").arg(Values.Port.trimmed());
    } else if (account.Provider) {
        // Signs in with its kept refresh token; no password is asked for.
    } else if (Values.KeepStoredPass) {
        account.Unusable = WatchWords::tr("the saved password cannot be restored here; %1").arg(ConnectFromWindow());
    } else if (pop3::Trim(platform::ToWireText(Values.Pass)).empty()) {
        account.Unusable = WatchWords::tr("no password is saved; %1").arg(ConnectFromWindow());
    }
    // Text that is no number leaves the default port. A number out of range, such as 70000, is
    // copied, but Unusable is set by then.
    if (port) account.Port = *port;
    // The session's rules read the TLS records and the answers about logins
    // in clear from here, as the window's do.
    account.SettingsPath = SettingsPath;
    return account;
}

std::vector<TWatchedMailbox> MailboxesToCheck(const SettingsValues* Current, const MailboxList& List) {
    std::vector<TWatchedMailbox> round;
    QString current;
    if (Current != nullptr) {
        current = MailboxIdentity(*Current);
        // The values come from the window, perhaps edited since they were saved; a kept mailbox of
        // the same identity lends only its name and its watched flag.
        TWatchedMailbox mine{DefaultMailboxName(*Current), *Current};
        bool watched = true;
        for (const KeptMailbox& kept : List.Usable) {
            if (MailboxIdentity(kept.Values) != current) continue;
            mine.Name = kept.Name;
            watched = kept.Watched;
        }
        if (watched) round.push_back(std::move(mine));
    }
    for (const KeptMailbox& kept : List.Usable) {
        // Without sections, [main] stands for the list: the window's boxes are it.
        if (Current != nullptr && kept.Section.isEmpty()) continue;
        // The window's mailbox is skipped here even when it is unwatched, since the block above
        // has already decided about it.
        if (!kept.Watched || (Current != nullptr && MailboxIdentity(kept.Values) == current)) continue;
        round.push_back({kept.Name, kept.Values});
    }
    if (Current != nullptr && round.size() > 1 && round.front().Values.Host.trimmed().isEmpty()) {
        round.erase(round.begin());
    }
    return round;
}
