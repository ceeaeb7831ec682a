// A background check of a mailbox that signs in with OAuth 2.0, as
// `birchlow --check` and the tray run it: the refresh token the window's
// sign-in kept renews the short-lived access token by itself, AUTH goes out
// over TLS instead of USER and PASS, and a revoked refresh token ends the
// check with the words that send the user to the window, forgetting it.
// Against the tests' own authorization server and a real Dovecot that
// validates the tokens.

#include "CheckSession.h"
#include "OAuthClient.h"
#include "StandInBrowser.h"
#include "TestAuthServer.h"
#include "WatchSettings.h"

#include "DovecotServer.h"
#include "EventLoop.h"
#include "TestJwt.h"
#include "TestPki.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using testsupport::DovecotServer;

const std::string kIssuer = "https://issuer.test";
const std::string kKey = "0123456789abcdef0123456789abcdef";
const QString kUser = QStringLiteral("alice@example.test");

class CheckSignIn : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override
    {
        std::string why;
        if (!DovecotServer::Available(&why))
            GTEST_SKIP() << why;
        ASSERT_TRUE(Pki.Make(&why)) << why;
        ASSERT_TRUE(Dir.isValid());
        QFile Machine(Dir.filePath(QStringLiteral("machine-id")));
        ASSERT_TRUE(Machine.open(QIODevice::WriteOnly));
        Machine.write("00112233445566778899aabbccddeeff\n");
        Machine.close();
        Protection.emplace(Dir.filePath(QStringLiteral("password.key")), Machine.fileName());

        Server = std::make_unique<DovecotServer>(
            std::vector<std::string>{"From: Bob <bob@example.org>\nSubject: First\n\nHi\n",
                                     "From: Cy <cy@example.org>\nSubject: Second\n\nHo\n"},
            kUser.toStdString());
        Server->EnableTls(Pki.CertificateFile(), Pki.KeyFile());
        Server->EnableOAuth2(kIssuer, kKey);
        ASSERT_TRUE(Server->Start(&why)) << why;

        // Tokens Dovecot takes for an hour, that the program is told end in
        // a second: every later check finds its token stale, as a day later.
        Auth.ExpiresIn = 1;
        Auth.MintAccess = [] {
            const std::int64_t now = testsupport::UnixNow();
            return QString::fromStdString(testsupport::SignedJwt(kKey, {kIssuer, kUser.toStdString(), now - 10, now + 3600}));
        };
        QFile Ini(SettingsPath());
        ASSERT_TRUE(Ini.open(QIODevice::WriteOnly));
        Ini.write(QStringLiteral("[oauth2-provider Test]\nauthorization_endpoint=%1/authorize\ntoken_endpoint=%1/token\n"
                                 "client_id=%2\nscope=mail offline_access\nhosts=localhost\nmechanism=%3\n")
                      .arg(Auth.Base(), Auth.ClientId, QString::fromLatin1(GetParam()).toLower())
                      .toUtf8());
    }

    QString SettingsPath() const { return Dir.filePath(QStringLiteral("birchlow.ini")); }
    RefreshTokens Tokens() const { return RefreshTokens(SettingsStore(SettingsPath()), *Protection); }
    TCheckAccount Account() const
    {
        SettingsValues Values;
        Values.Host = QStringLiteral("localhost");
        Values.User = kUser;
        Values.Port = QString::number(Server->Port());
        return CheckAccountFor(Values, SettingsPath(), &*Protection);
    }

    // The window's sign-in, once: the page approves, the refresh token is kept.
    void SignInOnce()
    {
        TCheckAccount Account = this->Account();
        ASSERT_FALSE(Account.Provider) << "no refresh token is kept yet";
        std::vector<OAuthProvider> Providers = ProvidersFrom(*SettingsStore(SettingsPath()).Read(true));
        const std::optional<OAuthProvider> Provider = ProviderForHost(Providers, QStringLiteral("localhost"));
        ASSERT_TRUE(Provider);
        RefreshTokens Kept = Tokens();
        OAuthClient Client(*Provider, MailboxId{QStringLiteral("localhost"), kUser}, Kept);
        bool Ended = false;
        QObject::connect(&Client, &OAuthClient::Finished, [&](const AccessToken&) { Ended = true; });
        QObject::connect(&Client, &OAuthClient::Failed, [&](OAuthClient::Failure, const QString&) { Ended = true; });
        Client.SignIn();
        ASSERT_TRUE(WaitUntil([&] { return Ended; }, 10000));
        ASSERT_TRUE(Tokens().Load({QStringLiteral("localhost"), kUser}).has_value());
    }

    TCheckResult Check()
    {
        TCheckSession Session(Account(), TUidStore(Dir.filePath(QStringLiteral("state"))), TRawTextConversion{});
        std::optional<TCheckResult> Result;
        QObject::connect(&Session, &TCheckSession::Finished, [&](const TCheckResult& R) { Result = R; });
        Session.Start();
        EXPECT_TRUE(WaitUntil([&] { return Result.has_value(); }, 30000)) << "the check never ended";
        return Result.value_or(TCheckResult{});
    }

    testsupport::TestPki Pki;
    QTemporaryDir Dir;
    std::optional<platform::PasswordProtection> Protection;
    std::unique_ptr<DovecotServer> Server;
    TestAuthServer Auth;
    StandInBrowser Browser;
};

TEST_P(CheckSignIn, RenewsItsTokenAloneAndSendsTheUserToTheWindowWhenRevoked)
{
    testsupport::TrustedAuthority Trust(Pki.CaFile());
    ASSERT_NO_FATAL_FAILURE(SignInOnce());
    ASSERT_EQ(Browser.Visited.size(), 2) << "the page, then its redirect";
    const QString Mechanism = QString::fromLatin1(GetParam());
    const QStringList Login{QStringLiteral("CAPA"), QStringLiteral("STLS"), QStringLiteral("CAPA"),
                            QStringLiteral("AUTH ") + Mechanism, QStringLiteral("STAT"), QStringLiteral("UIDL")};

    // The first check: the token of the sign-in has ended; the check renews it.
    const QString Signed = *Tokens().Load({QStringLiteral("localhost"), kUser});
    TCheckResult First = Check();
    ASSERT_EQ(First.Outcome, TCheckResult::TOutcome::NewMail) << First.Reason.toStdString();
    ASSERT_EQ(First.Messages.size(), 2u);
    EXPECT_EQ(First.Messages[1].Subject, QStringLiteral("Second"));
    EXPECT_EQ(First.Commands.mid(0, Login.size()), Login) << First.Commands.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(Auth.Grants, (QStringList{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}));
    const QString Rotated = *Tokens().Load({QStringLiteral("localhost"), kUser});
    EXPECT_NE(Rotated, Signed);
    EXPECT_EQ(Rotated, Auth.CurrentRefresh) << "the rotated refresh token is kept";
    EXPECT_EQ(Browser.Visited.size(), 2) << "a check never opens a page";

    // A day later: renewed again, nothing new.
    TCheckResult Later = Check();
    EXPECT_EQ(Later.Outcome, TCheckResult::TOutcome::NoNewMail) << Later.Reason.toStdString();
    EXPECT_EQ(Auth.Grants.size(), 3);
    EXPECT_FALSE(Later.Commands.contains(QStringLiteral("USER")));

    // The user revoked the program: the check says where to go, and forgets the token.
    Auth.Revoke();
    TCheckResult Revoked = Check();
    EXPECT_EQ(Revoked.Outcome, TCheckResult::TOutcome::Failed);
    EXPECT_TRUE(Revoked.Reason.startsWith(QStringLiteral("sign in again from the window")))
        << Revoked.Reason.toStdString();
    EXPECT_TRUE(Revoked.Commands.isEmpty()) << "nothing reached the mail server";
    EXPECT_FALSE(Tokens().Load({QStringLiteral("localhost"), kUser}).has_value());
    EXPECT_EQ(Browser.Visited.size(), 2);
    // With no token and no password, the next check says what is missing.
    TCheckResult After = Check();
    EXPECT_EQ(After.Outcome, TCheckResult::TOutcome::Failed);
    EXPECT_TRUE(After.Reason.startsWith(QStringLiteral("no password is saved"))) << After.Reason.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, CheckSignIn, ::testing::Values("XOAUTH2", "OAUTHBEARER"),
                         [](const auto& Info) { return std::string(Info.param); });

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication Application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
