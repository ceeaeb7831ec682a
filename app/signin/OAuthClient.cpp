/*
 * Obtains OAuth 2.0 access tokens for one mailbox, by a sign-in in the user's browser or from a
 * kept refresh token. SignIn listens on a local port and opens the provider's page; Accept and
 * ReadRedirect take the code from the redirect, and Refresh loads the kept token instead. Both
 * paths meet in RequestTokens and end in TokensArrived, which emits Finished, or in Fail, which
 * emits Failed. One attempt runs at a time: the listener, limit timer and reply are shared
 * members, and SignIn and Refresh begin by cancelling what is under way.
 */
#include "OAuthClient.h"
#include "SigninWords.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimerEvent>
#include <QUrlQuery>

namespace {

// A request line and its headers longer than this are no redirect of ours.
constexpr qsizetype MaxRedirectRequest = 16 * 1024;
// Token answers are small; a larger one is not read whole.
constexpr qint64 MaxTokenAnswer = 256 * 1024;
// An access token whose answer names no lifetime is taken to last an hour.
constexpr qint64 DefaultLifetime = 3600;

// Bytes must be a multiple of 4, because the generator fills the buffer as whole 32-bit words. The
// callers' 48 and 24 bytes become 64 and 32 characters of URL-safe Base64 without padding, so the
// text can stand in a query as it is.
QByteArray RandomText(int Bytes)
{
    QByteArray Raw(Bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(Raw.data()),
                                         reinterpret_cast<quint32*>(Raw.data() + Raw.size()));
    return Raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// Keys and values are encoded one by one, so a '&' or '=' inside a value cannot split a field: the
// pair scope, "a b&c" becomes scope=a%20b%26c. SignIn uses it for the page's query too.
QByteArray FormBody(const QList<std::pair<QString, QString>>& Form)
{
    QByteArray Body;
    for (const auto& [Key, Value] : Form) {
        if (!Body.isEmpty())
            Body += '&';
        Body += QUrl::toPercentEncoding(Key) + '=' + QUrl::toPercentEncoding(Value);
    }
    return Body;
}

// The system's authorities, and those of SSL_CERT_FILE where it names some
// (as OpenSSL takes it for the mail server's certificate).
QSslConfiguration TokenTls()
{
    QSslConfiguration Config = QSslConfiguration::defaultConfiguration();
    const QString Extra = qEnvironmentVariable("SSL_CERT_FILE");
    if (!Extra.isEmpty()) {
        // The extra authorities are added to the system's list and do not replace it, so public
        // servers still verify when the variable is set.
        QList<QSslCertificate> Authorities = Config.caCertificates();
        Authorities += QSslCertificate::fromPath(Extra, QSsl::Pem);
        Config.setCaCertificates(Authorities);
    }
    Config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    return Config;
}


}  // namespace

// Tokens is held by reference and must outlive this client.
OAuthClient::OAuthClient(OAuthProvider Provider, MailboxId Mailbox, RefreshTokens& Tokens, QObject* Parent)
    : QObject(Parent),
      FProvider(std::move(Provider)),
      FMailbox(std::move(Mailbox)),
      FTokens(Tokens),
      FNetwork(new QNetworkAccessManager(this))
{
}

// Cancel emits nothing, so no listener hears from a client that is being destroyed.
OAuthClient::~OAuthClient() { Cancel(); }

QString OAuthClient::Describe(Failure Why, const QString& Detail)
{
    QString Text;
    switch (Why) {
    case Failure::None: return QString();
    case Failure::SignInNeeded: Text = SigninWords::tr("sign in again from the window"); break;
    case Failure::Denied: Text = SigninWords::tr("the sign-in was declined"); break;
    case Failure::StateMismatch: Text = SigninWords::tr("the sign-in page answered another request; try again"); break;
    case Failure::NoClientId: Text = SigninWords::tr("this program has no client id for %1"); break;
    case Failure::Network: Text = SigninWords::tr("the sign-in server gave no tokens"); break;
    case Failure::TimedOut: Text = SigninWords::tr("no answer came from the sign-in page in time"); break;
    }
    // Here Detail is the provider's name and fills the %1. For the other failures it is a
    // technical reason put in brackets, as in "the sign-in was declined (access_denied)".
    if (Why == Failure::NoClientId)
        return Text.arg(Detail);
    return Detail.isEmpty() ? Text : Text + QStringLiteral(" (") + Detail + QLatin1Char(')');
}

void OAuthClient::Cancel()
{
    StopListening();
    if (FReply) {
        // Disconnected first, because abort emits finished at once and TokensArrived would report
        // a failure for a request that was dropped on purpose.
        FReply->disconnect(this);
        FReply->abort();
        FReply->deleteLater();
    }
    FReply = nullptr;
}

void OAuthClient::StopListening()
{
    // Timer id 0 stands for no timer, which lets this run any number of times and with nothing
    // started.
    if (FLimitTimer != 0)
        killTimer(FLimitTimer);
    FLimitTimer = 0;
    if (FListener != nullptr) {
        FListener->close();
        // Deleted later and not here, since this can be reached from a slot while the event loop
        // is still working with the listener or its sockets.
        FListener->deleteLater();
    }
    FListener = nullptr;
}

void OAuthClient::Fail(Failure Why, const QString& Detail)
{
    // Everything is torn down before the signal goes out, so a slot may call SignIn or Refresh
    // straight away without its new attempt being cancelled here.
    Cancel();
    emit Failed(Why, Detail);
}

void OAuthClient::timerEvent(QTimerEvent* Event)
{
    if (Event->timerId() == FLimitTimer)
        Fail(Failure::TimedOut);
}

void OAuthClient::SignIn()
{
    Cancel();
    FRefreshing = false;
    if (FProvider.ClientId.isEmpty()) {
        Fail(Failure::NoClientId, FProvider.Name);
        return;
    }
    FListener = new QTcpServer(this);
    // Port 0 lets the system pick a free one, and LocalHost keeps the listener out of reach of
    // other machines.
    if (!FListener->listen(QHostAddress::LocalHost, 0)) {
        Fail(Failure::Network, FListener->errorString());
        return;
    }
    connect(FListener, &QTcpServer::newConnection, this, &OAuthClient::Accept);
    // The verifier stays in this object until the code is exchanged; the browser sees only its
    // hash. Its 64 characters lie within the 43 to 128 that PKCE allows.
    FVerifier = RandomText(48);
    FState = QString::fromLatin1(RandomText(24));
    // The port is known only once listen has succeeded. The address is kept because the token
    // request must repeat the very one sent to the page.
    FRedirectUri = QStringLiteral("http://127.0.0.1:%1/").arg(FListener->serverPort());
    // The hash is taken over the verifier's text, not over the random bytes behind it, as the
    // provider will compute it from code_verifier. Its 32 bytes give 43 characters.
    const QByteArray Challenge = QCryptographicHash::hash(FVerifier, QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QUrl Page = FProvider.AuthorizationEndpoint;
    QList<std::pair<QString, QString>> Fields = {
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), FProvider.ClientId},
        {QStringLiteral("redirect_uri"), FRedirectUri},
        {QStringLiteral("scope"), FProvider.Scopes.join(QLatin1Char(' '))},
        {QStringLiteral("state"), FState},
        {QStringLiteral("code_challenge"), QString::fromLatin1(Challenge)},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")}};
    if (!FMailbox.User.isEmpty())
        Fields.append({QStringLiteral("login_hint"), FMailbox.User});
    // An endpoint from the settings may carry a query of its own, which is kept in front of the
    // added fields. Both parts are already encoded, hence StrictMode, which leaves them as they
    // are.
    const QString Own = Page.query(QUrl::FullyEncoded);
    const QString Added = QString::fromLatin1(FormBody(Fields));
    Page.setQuery(Own.isEmpty() ? Added : Own + QLatin1Char('&') + Added, QUrl::StrictMode);
    FAuthorizationUrl = Page;
    // The limit covers the wait for the browser only: StopListening ends it once a valid code has
    // arrived, and the token request has its own timeout.
    FLimitTimer = startTimer(SignInLimitMs);
    if (!QDesktopServices::openUrl(Page))
        Fail(Failure::Network, SigninWords::tr("no web browser could be opened"));
}

void OAuthClient::Accept()
{
    // One signal may stand for several waiting connections, and browsers often open more than one,
    // so the queue is emptied.
    while (FListener != nullptr && FListener->hasPendingConnections()) {
        QTcpSocket* Socket = FListener->nextPendingConnection();
        // Outlives the listener, so the answer to the browser goes out whole.
        Socket->setParent(this);
        connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
        connect(Socket, &QTcpSocket::readyRead, this, [this, Socket] { ReadRedirect(Socket); });
    }
}

void OAuthClient::ReadRedirect(QTcpSocket* Socket)
{
    if (Socket->bytesAvailable() > MaxRedirectRequest) {
        Socket->abort();
        return;
    }
    // Peeking leaves the bytes in the socket. A request that arrives in pieces is therefore looked
    // at again from its start on the next readyRead, until the blank line that ends the headers is
    // there.
    const QByteArray Head = Socket->peek(MaxRedirectRequest);
    if (!Head.contains("\r\n\r\n"))
        return;
    const QByteArray Line = Head.left(Head.indexOf("\r\n"));
    const QList<QByteArray> Parts = Line.split(' ');
    // "GET /?code=abc&state=xyz HTTP/1.1" gives three parts and the path "/". Any other method or
    // shape gives an empty address, whose path is not "/", and is answered with 404 below.
    const QUrl Target = Parts.size() == 3 && Parts[0] == "GET" ? QUrl(QString::fromLatin1(Parts[1])) : QUrl();
    if (Target.path() != QStringLiteral("/")) {
        // A browser's other requests (an icon, say) are not the redirect.
        Socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        Socket->disconnectFromHost();
        return;
    }
    const QUrlQuery Query(Target);
    const QString Page = SigninWords::tr("Birchlow: you may close this page and go back to the program.");
    const QByteArray Body = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Birchlow</title></head><body><p>" +
                            Page.toHtmlEscaped().toUtf8() + "</p></body></html>";
    // The browser gets the same page whatever the outcome; success or failure is shown by the
    // program through its signals.
    Socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\nContent-Length: " +
                  QByteArray::number(Body.size()) + "\r\n\r\n" + Body);
    Socket->disconnectFromHost();

    const QString State = Query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded);
    // The state is compared before error or code is read, so an answer that does not belong to
    // this sign-in is not acted on, not even as a refusal.
    if (State != FState) {
        Fail(Failure::StateMismatch);
        return;
    }
    const QString Error = Query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded);
    const QString Code = Query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    // An answer without a code counts as declined even when it names no error; Detail is then
    // empty.
    if (!Error.isEmpty() || Code.isEmpty()) {
        Fail(Failure::Denied, Error);
        return;
    }
    StopListening();
    QList<std::pair<QString, QString>> Form = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                               {QStringLiteral("code"), Code},
                                               {QStringLiteral("redirect_uri"), FRedirectUri},
                                               {QStringLiteral("client_id"), FProvider.ClientId},
                                               {QStringLiteral("code_verifier"), QString::fromLatin1(FVerifier)}};
    RequestTokens(Form);
}

void OAuthClient::Refresh()
{
    // Cancel also ends a sign-in still waiting for its redirect, so a refresh must not be started
    // while the user is at the provider's page.
    Cancel();
    // TokensArrived needs this to tell a dead kept token from a rejected authorization code, for
    // which the provider may also say invalid_grant.
    FRefreshing = true;
    if (FProvider.ClientId.isEmpty()) {
        Fail(Failure::NoClientId, FProvider.Name);
        return;
    }
    const std::optional<QString> Kept = FTokens.Load(FMailbox);
    if (!Kept) {
        Fail(Failure::SignInNeeded);
        return;
    }
    RequestTokens({{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                   {QStringLiteral("refresh_token"), *Kept},
                   {QStringLiteral("client_id"), FProvider.ClientId}});
}

void OAuthClient::RequestTokens(const QList<std::pair<QString, QString>>& Form)
{
    // Checked here, where both grants pass, before any code, token or secret is put into a
    // request.
    if (!IsSafeTokenUrl(FProvider.TokenEndpoint)) {
        Fail(Failure::Network, SigninWords::tr("the token address is not https"));
        return;
    }
    QList<std::pair<QString, QString>> Fields = Form;
    if (!FProvider.ClientSecret.isEmpty())
        Fields.append({QStringLiteral("client_secret"), FProvider.ClientSecret});
    QNetworkRequest Request(FProvider.TokenEndpoint);
    Request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    Request.setRawHeader("Accept", "application/json");
    // The tokens go to this address and no other.
    Request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    Request.setTransferTimeout(30000);
    if (FProvider.TokenEndpoint.scheme().compare(QStringLiteral("https"), Qt::CaseInsensitive) == 0)
        Request.setSslConfiguration(TokenTls());
    QByteArray Body = FormBody(Fields);
    FReply = FNetwork->post(Request, Body);
    Body.fill('\0');
    // The lambda holds the plain pointer so that TokensArrived can compare the reply that finished
    // with the one that is current.
    QNetworkReply* Reply = FReply;
    connect(Reply, &QNetworkReply::finished, this, [this, Reply] { TokensArrived(Reply); });
}

void OAuthClient::TokensArrived(QNetworkReply* Reply)
{
    // The reply is still emitting its signal, so it can be released only once control is back in
    // the event loop.
    Reply->deleteLater();
    if (Reply != FReply)
        return;
    FReply = nullptr;
    const QByteArray Bytes = Reply->read(MaxTokenAnswer);
    // An answer cut off at the limit, or one that is not JSON, becomes an empty object and so
    // fails below for want of an access token.
    const QJsonObject Answer = QJsonDocument::fromJson(Bytes).object();
    const QString Error = Answer.value(QStringLiteral("error")).toString();
    const QString AccessText = Answer.value(QStringLiteral("access_token")).toString();
    // The body is read before the network error is judged, because a provider sends its error
    // field along with an HTTP error status.
    if (!Error.isEmpty() || AccessText.isEmpty() || Reply->error() != QNetworkReply::NoError) {
        if (FRefreshing && Error == QStringLiteral("invalid_grant")) {
            // The kept token is dead (revoked, expired, rotated elsewhere).
            FTokens.Forget(FMailbox);
            Fail(Failure::SignInNeeded, Error);
            return;
        }
        Fail(Failure::Network, !Error.isEmpty() ? Error : Reply->errorString());
        return;
    }
    // An answer without a refresh token leaves the kept one in place. The test for empty matters,
    // since RefreshTokens::Save takes an empty token as an order to forget.
    const QString Rotated = Answer.value(QStringLiteral("refresh_token")).toString();
    // A new refresh token is kept before the access token is used: the old
    // one may already be void.
    if (!Rotated.isEmpty())
        FTokens.Save(FMailbox, Rotated);
    // Going through a variant accepts both 3599 and "3599". A missing, unreadable, zero or
    // negative value ends as DefaultLifetime.
    const qint64 Lifetime = Answer.value(QStringLiteral("expires_in")).toVariant().toLongLong();
    AccessToken Token{AccessText, QDateTime::currentDateTimeUtc().addSecs(Lifetime > 0 ? Lifetime : DefaultLifetime)};
    emit Finished(Token);
}
