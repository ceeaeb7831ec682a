/*
 * Plays a small OAuth 2.0 authorization server over plain HTTP on loopback, one request per
 * connection. Serve collects a request until it is complete and answers the sign-in page itself
 * with a redirect, while token requests go through ParseForm to TokenAnswer. The two halves share
 * state: the page stores each code with its PKCE challenge and the redirect address, and the token
 * side checks the later exchange against them. Refusals are collected in Problems and token
 * requests in Grants, where the tests can look at them.
 */
#include "TestAuthServer.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

namespace {

// Splits at the first "=", so later ones stay in the value. A pair without "=" is skipped, and of
// repeated keys the last one wins.
QMap<QString, QString> ParseForm(const QByteArray& Body)
{
    QMap<QString, QString> Form;
    for (const QByteArray& Pair : Body.split('&')) {
        const qsizetype Eq = Pair.indexOf('=');
        if (Eq < 0)
            continue;
        QByteArray Key = Pair.left(Eq), Value = Pair.mid(Eq + 1);
        // Before percent-decoding, or an encoded plus would become a space as well: "a%2Bb+c" has
        // to give "a+b c".
        Key.replace('+', ' ');
        Value.replace('+', ' ');
        Form.insert(QUrl::fromPercentEncoding(Key), QUrl::fromPercentEncoding(Value));
    }
    return Form;
}

QByteArray Json(const QJsonObject& Object) { return QJsonDocument(Object).toJson(QJsonDocument::Compact); }

}  // namespace

TestAuthServer::TestAuthServer(QObject* Parent) : QObject(Parent), Listener(new QTcpServer(this))
{
    // Port 0 lets the system choose a free one, so several servers can run side by side; Port()
    // tells which it was.
    Listener->listen(QHostAddress::LocalHost, 0);
    connect(Listener, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so all of them are taken.
        while (Listener->hasPendingConnections()) {
            QTcpSocket* Socket = Listener->nextPendingConnection();
            connect(Socket, &QTcpSocket::readyRead, this, [this, Socket] { Serve(Socket); });
            connect(Socket, &QTcpSocket::disconnected, Socket, &QObject::deleteLater);
        }
    });
}

quint16 TestAuthServer::Port() const { return Listener->serverPort(); }

// Overwrites the current token, so just one refresh token is valid at a time and issuing a new one
// retires the old. The counter keeps the tokens of one server distinct.
QString TestAuthServer::NewRefresh()
{
    CurrentRefresh = QStringLiteral("refresh-%1-%2").arg(++Issued).arg(QString::number(quintptr(this), 16));
    return CurrentRefresh;
}

void TestAuthServer::Serve(QTcpSocket* Socket)
{
    // Peeks and does not read: while the request is incomplete, its bytes stay in the socket and
    // the next readyRead sees it again from the start.
    const QByteArray Seen = Socket->peek(1 << 20);
    const qsizetype HeadEnd = Seen.indexOf("\r\n\r\n");
    if (HeadEnd < 0)
        return;
    const QByteArray Head = Seen.left(HeadEnd);
    qsizetype Length = 0;
    for (const QByteArray& Line : Head.split('\n')) {
        // The header's name is matched in any case. 15 is the length of "content-length:", and
        // trimming also removes the carriage return left by splitting at line feeds.
        if (Line.toLower().startsWith("content-length:"))
            Length = Line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line after the head. With the head ending at 200 and a length of 50, 254
    // bytes must have arrived.
    if (Seen.size() < HeadEnd + 4 + Length)
        return;
    // Consumes the request now that it is complete, so a further readyRead does not serve it
    // twice.
    Socket->read(HeadEnd + 4 + Length);
    const QByteArray Body = Seen.mid(HeadEnd + 4, Length);
    const QList<QByteArray> Request = Head.left(Head.indexOf("\r\n")).split(' ');
    const QUrl Target(QString::fromLatin1(Request.value(1)));

    int Status = 200;
    QByteArray Extra;
    QByteArray Content;
    if (Request.value(0) == "GET" && Target.path() == QStringLiteral("/authorize")) {
        const QUrlQuery Query(Target);
        auto Item = [&](const char* Name) { return Query.queryItemValue(QString::fromLatin1(Name), QUrl::FullyDecoded); };
        // Kept beyond this request: the token exchange must name the same address again.
        RedirectUri = Item("redirect_uri");
        ChallengeMethod = Item("code_challenge_method");
        LoginHint = Item("login_hint");
        QUrl Back(RedirectUri);
        QUrlQuery Sent;
        QString State = Item("state");
        // A bad client, response type or redirect gets a plain 400 and no redirect. The host must
        // be the IPv4 loopback address itself; a name does not parse as an address and is refused.
        if (Item("client_id") != ClientId || Item("response_type") != QStringLiteral("code") ||
            QHostAddress(Back.host()) != QHostAddress::LocalHost) {
            Problems.append(QStringLiteral("page: bad request ") + Target.toString());
            Status = 400;
        } else if (Answer == Page::Deny) {
            Sent.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            const QString Code = QStringLiteral("code-%1").arg(Codes.size() + 1);
            // Stores the challenge under the code; TokenAnswer needs it to check the verifier.
            Codes.insert(Code, Item("code_challenge"));
            Sent.addQueryItem(QStringLiteral("code"), Code);
            // The code stays valid and only the state is altered, so a client that stops here does
            // so because of the state.
            if (Answer == Page::OtherState)
                State = QStringLiteral("forged") + State;
        }
        if (Status == 200) {
            Sent.addQueryItem(QStringLiteral("state"), State);
            Back.setQuery(Sent);
            Status = 302;
            Extra = "Location: " + Back.toEncoded() + "\r\n";
        }
    } else if (Request.value(0) == "POST" && Target.path() == QStringLiteral("/token")) {
        // Status is passed by reference and stays 200 unless TokenAnswer refuses.
        Content = TokenAnswer(ParseForm(Body), Status);
        Extra = "Content-Type: application/json\r\nCache-Control: no-store\r\n";
    } else {
        Status = 404;
    }
    const QByteArray Reason = Status == 200 ? "OK" : Status == 302 ? "Found" : Status == 400 ? "Bad Request" : "Not Found";
    Socket->write("HTTP/1.1 " + QByteArray::number(Status) + " " + Reason + "\r\n" + Extra +
                  "Content-Length: " + QByteArray::number(Content.size()) + "\r\nConnection: close\r\n\r\n" + Content);
    // Closes only after the written bytes have gone out, so the answer is not cut off.
    Socket->disconnectFromHost();
}

QByteArray TestAuthServer::TokenAnswer(const QMap<QString, QString>& Form, int& Status)
{
    const QString Grant = Form.value(QStringLiteral("grant_type"));
    // Noted before any check, so refused requests are listed too.
    Grants.append(Grant);
    // Every refusal takes this path, which records the reason, sets 400, emits the signal and
    // builds the error body.
    auto Refuse = [&](const char* Error, const QString& Why) {
        Problems.append(Grant + QStringLiteral(": ") + Why);
        Status = 400;
        emit TokenRequested(Grant, Why);
        return Json({{QStringLiteral("error"), QString::fromLatin1(Error)}});
    };
    if (Form.value(QStringLiteral("client_id")) != ClientId)
        return Refuse("invalid_client", QStringLiteral("client id"));
    if (Grant == QStringLiteral("authorization_code")) {
        const QString Code = Form.value(QStringLiteral("code"));
        if (!Codes.contains(Code))
            return Refuse("invalid_grant", QStringLiteral("unknown or used code"));
        // Taking the code removes it before the verifier is checked, so it works for one attempt
        // only, even if that attempt fails.
        const QString Challenge = Codes.take(Code);
        const QByteArray Verifier = Form.value(QStringLiteral("code_verifier")).toLatin1();
        // The S256 transformation: SHA-256 of the verifier in URL-style base64 without padding,
        // which turns 32 bytes into 43 characters.
        const QString Expected = QString::fromLatin1(QCryptographicHash::hash(Verifier, QCryptographicHash::Sha256)
                                                         .toBase64(QByteArray::Base64UrlEncoding |
                                                                   QByteArray::OmitTrailingEquals));
        // PKCE allows verifiers of 43 to 128 characters, so the length is checked as well as the
        // hash.
        if (Verifier.size() < 43 || Verifier.size() > 128 || Expected != Challenge)
            return Refuse("invalid_grant", QStringLiteral("code verifier"));
        if (Form.value(QStringLiteral("redirect_uri")) != RedirectUri)
            return Refuse("invalid_grant", QStringLiteral("redirect uri"));
    } else if (Grant == QStringLiteral("refresh_token")) {
        const QString Given = Form.value(QStringLiteral("refresh_token"));
        // The check for empty matters while no token is current: a request without a refresh token
        // would otherwise equal the empty value and pass.
        if (CurrentRefresh.isEmpty() || Given != CurrentRefresh)
            return Refuse("invalid_grant", QStringLiteral("refresh token"));
    } else {
        return Refuse("unsupported_grant_type", Grant);
    }
    emit TokenRequested(Grant, QString());
    // Reached only after all checks, so a refused request leaves the current refresh token alone.
    // A successful one gets a new token for either grant, and that is the rotation.
    return Json({{QStringLiteral("access_token"), MintAccess()},
                 {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                 {QStringLiteral("expires_in"), ExpiresIn},
                 {QStringLiteral("refresh_token"), NewRefresh()}});
}
