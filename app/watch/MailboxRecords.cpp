/*
 * Removes what is kept of one mailbox from several stores in turn, going on past a failure and
 * returning one combined result.
 */
#include "MailboxRecords.h"

#include "RefreshTokens.h"
#include "TlsTrustStore.h"

bool ForgetMailbox(const MailboxBook& Book, const SettingsValues& Values, const TUidStore& Store) {
    const QString host = Values.Host.trimmed();
    const QString user = Values.User.trimmed();
    bool done = Book.Forget(Values);

    TlsTrustStore trust(Book.Store().Path());
    trust.Load();
    // The call stands left of && so that it runs even after an earlier step failed.
    done = trust.ForgetLogin(host, user) && done;
    bool hostShared = false;
    // Read after Book.Forget, so a mailbox already removed does not count as sharing its own host.
    for (const KeptMailbox& other : Book.Load(true).Usable) {
        if (NormalHostName(other.Values.Host) == NormalHostName(host)) hostShared = true;
    }
    if (!hostShared) done = trust.ReleaseHost(host) && done;

    const RefreshTokens tokens(Book.Store(), Book.Protection());
    if (tokens.Load({host, user})) done = tokens.Forget({host, user}) && done;

    bool number = false;
    const int port = Values.Port.trimmed().toInt(&number);
    if (number) done = Store.Forget(host, port, user) && done;
    return done;
}
