#pragma once
// An OAuth 2.0 authorization server of the tests' own, on 127.0.0.1 and a
// port of the system's choosing, plain http, run by the test's event loop:
//
//   GET  /authorize  the sign-in page: answers at once with a redirect to
//                    redirect_uri carrying a code and the state (or, as the
//                    test sets it, access_denied, or another state)
//   POST /token      authorization_code with the PKCE verifier (S256 checked
//                    against the challenge of the page), or refresh_token:
//                    each refresh rotates the refresh token, and an old or
//                    revoked one gets invalid_grant
//
// The access tokens come from MintAccess, so that a test can hand out
// tokens a Dovecot takes or refuses.

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QTcpServer;
class QTcpSocket;

class TestAuthServer : public QObject {
    Q_OBJECT
public:
    enum class Page { Approve, Deny, OtherState };

    explicit TestAuthServer(QObject* Parent = nullptr);
    quint16 Port() const;
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(Port()); }

    Page Answer = Page::Approve;
    QString ClientId = QStringLiteral("birchlow-test");
    int ExpiresIn = 3600;
    std::function<QString()> MintAccess = [] { return QStringLiteral("access-token"); };

    // Voids the refresh token now current (the user revoked the app).
    void Revoke() { CurrentRefresh.clear(); }
    QString CurrentRefresh;

    // What it saw.
    QStringList Grants;          // grant_type of every token request, in order
    QStringList Problems;        // requests it refused, and why
    QString ChallengeMethod;     // of the latest page request
    QString LoginHint;

signals:
    // Every token request, as it is answered: its grant_type, and why it was
    // refused (empty when tokens were issued).
    void TokenRequested(const QString& Grant, const QString& Refusal);

private:
    void Serve(QTcpSocket* Socket);
    QByteArray TokenAnswer(const QMap<QString, QString>& Form, int& Status);
    QString NewRefresh();

    QTcpServer* Listener;
    QMap<QString, QString> Codes;  // code -> challenge
    QString RedirectUri;
    int Issued = 0;
};
