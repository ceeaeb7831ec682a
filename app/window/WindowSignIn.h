#pragma once
// The window's part of signing in with OAuth 2.0. On Connect it decides how
// the mailbox logs in: a mailbox whose host a provider serves signs in with
// the provider (a fresh access token in memory, else a refresh with the
// kept refresh token, else the sign-in in the web browser, offered first);
// every other mailbox, and one whose provider has no client id while a
// password is typed, keeps USER and PASS. After the greeting it sends AUTH
// with the token; the token itself never reaches the log.

#include "KrPop3List.h"
#include "OAuthClient.h"
#include "OAuthProviders.h"
#include "RefreshTokens.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QWidget;

class TWindowSignIn : public QObject {
    Q_OBJECT
public:
    TWindowSignIn(QWidget* Window, QString SettingsPath, platform::PasswordProtection Protection);

    enum class Route {
        Password,  // USER and PASS, as ever
        Token,     // an access token is at hand: AUTH after the greeting
        Waiting,   // a refresh or sign-in is under way; Ready follows
        Stopped,   // the user declined, or was told what is missing
    };
    // Called by Connect before the connection is made.
    Route BeforeConnect(const QString& Host, const QString& User, bool PasswordTyped);
    // The session being made signs in with a token.
    bool Active() const { return FActive.has_value(); }
    // After a positive greeting: sends AUTH with the token; false when the
    // session logs in with a password.
    bool Authenticate(TKrPop3List& Session);
    // The mechanism of the session's provider, for the log.
    std::string Mechanism() const;
    // The server refused the token: the next Connect gets a new one.
    void TokenRefused();

    // The token has come: Connect may go on.
    std::function<void()> Ready;
    // No token: why, in words (a box has not been shown).
    std::function<void(const QString&)> Failed;
    // Something to show while waiting (empty: nothing).
    std::function<void(const QString&)> Status;

private:
    void Start(bool Interactive);
    QString Key(const MailboxId& Mailbox) const;

    QWidget* FWindow;
    SettingsStore FStore;
    RefreshTokens FTokens;
    std::optional<OAuthProvider> FProvider;
    MailboxId FMailbox;
    std::optional<std::pair<OAuthProvider, MailboxId>> FActive;
    std::unique_ptr<OAuthClient> FClient;
    std::map<QString, AccessToken> FAccess;  // by mailbox: in memory only
    // The mailbox whose token has just come, for the Connect that Ready
    // starts: it is used even when it ends within the refresh margin (a
    // provider's short-lived tokens would otherwise be renewed for ever).
    QString FHandedOver;
};
