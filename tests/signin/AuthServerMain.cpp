// The tests' authorization server (TestAuthServer) on its own, for scripts
// and trials by hand such as scripts/signin-demo:
//
//   birchlow-test-authserver --issuer ISSUER --key-file KEYFILE --user EMAIL
//                            [--lifetime SECONDS] [--client-id ID]
//
// Listens on 127.0.0.1 at a port of the system's choosing and prints that
// port on a line of its own on standard output. Its access tokens are JWTs
// signed with HS256 under the key whose base64 text is in KEYFILE, issued by
// ISSUER for EMAIL, as `scripts/dovecot-pop3 --oauth2 ISSUER KEYFILE` takes
// them; they end LIFETIME seconds after they are issued (default 3600), and
// the token answer says so in expires_in. Every token request goes to
// standard error as one line, "grant <grant_type> issued" or "grant
// <grant_type> refused: <why>"; no token is ever written out. Runs until a
// signal ends it (SIGTERM, SIGINT).

#include "TestAuthServer.h"
#include "TestJwt.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: birchlow-test-authserver --issuer ISSUER --key-file KEYFILE --user EMAIL "
                 "[--lifetime SECONDS] [--client-id ID]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication Application(argc, argv);
    QString Issuer, KeyFile, User, ClientId;
    int Lifetime = 3600;
    const QStringList Arguments = QCoreApplication::arguments().mid(1);
    for (qsizetype I = 0; I < Arguments.size(); I += 2) {
        if (I + 1 >= Arguments.size())
            return Usage();
        const QString& Name = Arguments[I];
        const QString& Value = Arguments[I + 1];
        if (Name == QStringLiteral("--issuer"))
            Issuer = Value;
        else if (Name == QStringLiteral("--key-file"))
            KeyFile = Value;
        else if (Name == QStringLiteral("--user"))
            User = Value;
        else if (Name == QStringLiteral("--client-id"))
            ClientId = Value;
        else if (Name == QStringLiteral("--lifetime")) {
            bool Ok = false;
            Lifetime = Value.toInt(&Ok);
            if (!Ok || Lifetime < 1)
                return Usage();
        } else
            return Usage();
    }
    if (Issuer.isEmpty() || KeyFile.isEmpty() || User.isEmpty())
        return Usage();

    QFile Keys(KeyFile);
    if (!Keys.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "birchlow-test-authserver: cannot read %s\n", qPrintable(KeyFile));
        return 1;
    }
    const QByteArray::FromBase64Result Decoded =
        QByteArray::fromBase64Encoding(Keys.readAll().trimmed(), QByteArray::AbortOnBase64DecodingErrors);
    if (!Decoded || Decoded.decoded.isEmpty()) {
        std::fprintf(stderr, "birchlow-test-authserver: %s holds no base64 key\n", qPrintable(KeyFile));
        return 1;
    }
    const std::string Key = Decoded.decoded.toStdString();

    TestAuthServer Server;
    if (Server.Port() == 0) {
        std::fprintf(stderr, "birchlow-test-authserver: cannot listen on 127.0.0.1\n");
        return 1;
    }
    if (!ClientId.isEmpty())
        Server.ClientId = ClientId;
    Server.ExpiresIn = Lifetime;
    const std::string IssuerText = Issuer.toStdString(), UserText = User.toStdString();
    Server.MintAccess = [Key, IssuerText, UserText, Lifetime] {
        // Issued a little in the past, so that a clock a second behind still takes it.
        const std::int64_t Now = testsupport::UnixNow();
        return QString::fromStdString(testsupport::SignedJwt(Key, {IssuerText, UserText, Now - 5, Now + Lifetime}));
    };
    QObject::connect(&Server, &TestAuthServer::TokenRequested, [](const QString& Grant, const QString& Refusal) {
        if (Refusal.isEmpty())
            std::fprintf(stderr, "grant %s issued\n", qPrintable(Grant));
        else
            std::fprintf(stderr, "grant %s refused: %s\n", qPrintable(Grant), qPrintable(Refusal));
        std::fflush(stderr);
    });

    std::printf("%u\n", unsigned(Server.Port()));
    std::fflush(stdout);
    return Application.exec();
}
