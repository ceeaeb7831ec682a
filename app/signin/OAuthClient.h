#pragma once
// The OAuth 2.0 client of a native app (RFC 8252): the authorization code
// grant with PKCE (S256, RFC 7636) and a redirect to a listener on
// 127.0.0.1 at a port of the system's choosing, the provider's page opened
// in the user's browser; and the refresh of an access token with a kept
// refresh token.
//
//   SignIn  -> listener on 127.0.0.1:<port> -> browser opens the provider's
//              page -> the redirect brings ?code&state (state must match)
//           -> token endpoint (code + verifier) -> tokens
//   Refresh -> token endpoint (refresh_token) -> tokens
//
// A refresh token in the answer (a new one, or a rotated one) is kept
// (RefreshTokens) before Finished hands out the access token. A refresh the
// provider refuses with invalid_grant forgets the kept token: the user must
// sign in again from the window (SignInNeeded).
//
// The token endpoint is asked over https (plain http only on this machine),
// its certificate checked against the system's store and the authorities
// SSL_CERT_FILE names, as for the mail server.

#include "OAuthProviders.h"
#include "RefreshTokens.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QTcpServer;
class QTcpSocket;

class OAuthClient : public QObject {
    Q_OBJECT
public:
    enum class Failure {
        None,
        SignInNeeded,   // no kept token, or the provider refused it (invalid_grant)
        Denied,         // the user (or the provider) said no on the sign-in page
        StateMismatch,  // the redirect did not answer this sign-in
        NoClientId,     // the provider has no client id in this build or the settings
        Network,        // the token endpoint could not be reached or gave no tokens
        TimedOut,       // no redirect came within the time limit
    };
    Q_ENUM(Failure)

    OAuthClient(OAuthProvider Provider, MailboxId Mailbox, RefreshTokens& Tokens, QObject* Parent = nullptr);
    ~OAuthClient() override;

    // The interactive sign-in: opens the provider's page in the browser and
    // waits (up to SignInLimitMs) for the redirect.
    void SignIn();
    // A new access token from the kept refresh token; never opens a page.
    void Refresh();
    // Ends whatever is under way without a signal.
    void Cancel();

    // The redirect address of the sign-in under way (empty when none).
    QString RedirectUri() const { return FRedirectUri; }
    // The authorization address the browser was sent to (for tests).
    QUrl AuthorizationUrl() const { return FAuthorizationUrl; }

    int SignInLimitMs = 5 * 60 * 1000;

    // What a failure means for the user, in words.
    static QString Describe(Failure Why, const QString& Detail = QString());

signals:
    // Access token and its lifetime in seconds from now.
    void Finished(const AccessToken& Token);
    void Failed(OAuthClient::Failure Why, const QString& Detail);

private:
    void Accept();
    void ReadRedirect(QTcpSocket* Socket);
    void RequestTokens(const QList<std::pair<QString, QString>>& Form);
    void TokensArrived(QNetworkReply* Reply);
    void Fail(Failure Why, const QString& Detail = QString());
    void StopListening();

    OAuthProvider FProvider;
    MailboxId FMailbox;
    RefreshTokens& FTokens;
    QNetworkAccessManager* FNetwork;
    QTcpServer* FListener = nullptr;
    QPointer<QNetworkReply> FReply;
    QByteArray FVerifier;
    QString FState;
    QString FRedirectUri;
    QUrl FAuthorizationUrl;
    int FLimitTimer = 0;
    bool FRefreshing = false;

protected:
    void timerEvent(QTimerEvent* Event) override;
};
