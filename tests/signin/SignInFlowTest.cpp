// The sign-in flow end to end, offline: the program's OAuth 2.0 client
// against the tests' own authorization server (code with PKCE, refresh with
// rotation, a page that declines, a revoked refresh token), the stand-in
// browser following the page's redirect, and the access token it gets
// taken or refused by a real Dovecot that validates tokens itself.

#include "OAuthClient.h"
#include "StandInBrowser.h"
#include "TestAuthServer.h"

#include "DovecotServer.h"
#include "EventLoop.h"
#include "Sasl.h"
#include "SessionRecorder.h"
#include "TestJwt.h"

#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using testsupport::DovecotServer;

// Issuer and key are shared by Mint, which signs the tokens, and StartDovecot, which tells the
// server what to accept. Change them only together, or the good cases fail as well.
const std::string kIssuer = "https://issuer.test";
const std::string kKey = "0123456789abcdef0123456789abcdef";
const QString kUser = QStringLiteral("alice@example.test");

// Good to OtherUser finish the sign-in and differ in what Dovecot makes of the token. Denied and
// StateMismatch end at the page, before a code is exchanged. Rotation and RevokedRefresh go on
// with a refresh after a good sign-in.
enum class Kind { Good, Expired, WrongKey, WrongIssuer, OtherUser, Denied, StateMismatch, Rotation, RevokedRefresh };

// One row of the table: Name is the test's suffix and must be unique, What chooses the course of
// the test, and Mechanism is the SASL mechanism used for the login.
struct FlowCase {
    const char* Name;
    Kind What;
    const char* Mechanism;
};

// Starts from a token that Dovecot accepts, issued a minute ago and valid for an hour, and spoils
// one aspect for each bad kind. Kinds without a branch, such as Rotation, get the good token.
QString Mint(Kind What)
{
    const std::int64_t now = testsupport::UnixNow();
    testsupport::JwtClaims claims{kIssuer, kUser.toStdString(), now - 60, now + 3600};
    std::string key = kKey;
    if (What == Kind::Expired) {
        // Both times move back, so the token keeps a plausible lifetime of one hour that ended an
        // hour ago. The client does not notice: it goes by expires_in from the token answer, not
        // by the claims inside.
        claims.IssuedAt = now - 7200;
        claims.Expires = now - 3600;
    } else if (What == Kind::WrongKey) {
        // As long as kKey, 32 characters, so the signature fails because of the key's content and
        // not its size.
        key = "another key of the same length!!";
    } else if (What == Kind::WrongIssuer) {
        claims.Issuer = "https://elsewhere.test";
    } else if (What == Kind::OtherUser) {
        claims.Email = "mallory@example.test";
    }
    return QString::fromStdString(testsupport::SignedJwt(key, claims));
}

// Holds the parts of one sign-in: the authorization server, the browser, the provider that points
// at that server, and the token store. Run drives the client, and LogIn then tries the token that
// Run kept.
class SignInFlow : public ::testing::TestWithParam<FlowCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Dir.isValid());
        QFile Machine(Dir.filePath(QStringLiteral("machine-id")));
        ASSERT_TRUE(Machine.open(QIODevice::WriteOnly));
        Machine.write("00112233445566778899aabbccddeeff\n");
        // Closed before the store is built, so the id is on disk by the time it may be read.
        Machine.close();
        Tokens = std::make_unique<RefreshTokens>(SettingsStore(Dir.filePath(QStringLiteral("birchlow.ini"))),
                                                 platform::PasswordProtection(Dir.filePath(QStringLiteral("password.key")),
                                                                              Machine.fileName()));
        Provider.Name = QStringLiteral("Test");
        // The server listens on a port chosen at run time, so the endpoints have to be built from
        // its base address.
        Provider.AuthorizationEndpoint = QUrl(Auth.Base() + QStringLiteral("/authorize"));
        Provider.TokenEndpoint = QUrl(Auth.Base() + QStringLiteral("/token"));
        Provider.ClientId = Auth.ClientId;
        Provider.Scopes = {QStringLiteral("mail"), QStringLiteral("offline_access")};
        Provider.Hosts = {QStringLiteral("127.0.0.1")};
        Provider.Mechanism = QString::fromLatin1(GetParam().Mechanism);
        // Called later, when the server answers a token request. What is captured by value, so the
        // function does not depend on the fixture's parameter at that time.
        Auth.MintAccess = [What = GetParam().What] { return Mint(What); };
    }

    // Runs one request of the client to its end: true when it finished with a token.
    bool Run(OAuthClient& Client, const std::function<void()>& Start, OAuthClient::Failure* Why = nullptr)
    {
        // The handlers below write to these locals by reference, which is why both connections are
        // cut before returning. Otherwise a second Run on the same client, as in the rotation
        // case, would also call handlers whose locals are gone.
        bool Ended = false;
        bool Good = false;
        // Connected before Start, because the client can report a failure from within the call
        // itself, as the SignInRules tests show.
        auto A = QObject::connect(&Client, &OAuthClient::Finished, [&](const AccessToken& T) {
            Token = T;
            Ended = Good = true;
        });
        auto B = QObject::connect(&Client, &OAuthClient::Failed, [&](OAuthClient::Failure W, const QString&) {
            // Why is written on failure only; after a success it keeps whatever the caller had in
            // it.
            if (Why != nullptr)
                *Why = W;
            Ended = true;
        });
        Start();
        // Without a signal the wait ends after 30 seconds, the test is marked as failed and Run
        // returns false.
        EXPECT_TRUE(WaitUntil([&] { return Ended; }, 30000)) << "no end";
        QObject::disconnect(A);
        QObject::disconnect(B);
        return Good;
    }

    // Logs in at Dovecot with the access token; the final AUTH answer.
    std::string LogIn(DovecotServer& Server, const QString& Access)
    {
        const std::string mechanism = GetParam().Mechanism;
        const std::string user = kUser.toStdString();
        const std::string token = Access.toStdString();
        // The two mechanisms wrap the same user and token differently, so the response must be
        // built by the function that fits the mechanism named in AUTH.
        const std::string response = mechanism == "XOAUTH2" ? *pop3::XOAuth2Response(user, token)
                                                            : *pop3::OAuthBearerResponse(user, token);
        Session s;
        // Stays empty if the "Auth|" step is never reached, and then neither of the callers'
        // comparisons can succeed.
        std::string answer;
        s.When("Connecting|", [&] { s.Pop.Auth(mechanism, response); })
            .When("Auth|", [&] {
                // Taken before Quit, while the answer to AUTH is still the newest event.
                answer = s.Events.back();
                s.Pop.Quit();
            });
        s.Start("127.0.0.1", Server.Port());
        EXPECT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error"); }, 30000))
            << ::testing::PrintToString(s.Events);
        return answer;
    }

    // Starts a server with one message for kUser. The caller has to hold the returned pointer for
    // as long as it logs in.
    std::unique_ptr<DovecotServer> StartDovecot()
    {
        auto Server = std::make_unique<DovecotServer>(std::vector<std::string>{"Subject: hi\n\nhello\n"},
                                                      kUser.toStdString());
        // Set up before Start, so the server comes up already knowing which issuer and key to
        // accept.
        Server->EnableOAuth2(kIssuer, kKey);
        std::string error;
        // EXPECT and not ASSERT, because ASSERT returns without a value and can't be used in a
        // function that returns one.
        EXPECT_TRUE(Server->Start(&error)) << error;
        return Server;
    }

    // Declared first and so destroyed last, after the store whose files live in it.
    QTemporaryDir Dir;
    TestAuthServer Auth;
    // Registers itself as the handler for http addresses when constructed and withdraws in its
    // destructor, so pages opened during a test come here and not to the desktop's browser.
    StandInBrowser Browser;
    OAuthProvider Provider;
    std::unique_ptr<RefreshTokens> Tokens;
    // The access token of the last successful Run.
    AccessToken Token;
    const MailboxId Mailbox{QStringLiteral("127.0.0.1"), kUser};
};

TEST_P(SignInFlow, EndsAsTheCaseDemands)
{
    const Kind What = GetParam().What;
    // The page's behaviour must be chosen before SignIn, since the browser asks for the page as
    // soon as the client opens it.
    if (What == Kind::Denied)
        Auth.Answer = TestAuthServer::Page::Deny;
    if (What == Kind::StateMismatch)
        Auth.Answer = TestAuthServer::Page::OtherState;
    OAuthClient Client(Provider, Mailbox, *Tokens);
    OAuthClient::Failure Why = OAuthClient::Failure::None;
    // Covers the whole round: the client opens the page, the browser follows the redirect to the
    // client's listener, and the client checks the state and exchanges the code at the token
    // endpoint.
    const bool SignedIn = Run(Client, [&] { Client.SignIn(); }, &Why);

    // The page was asked for with PKCE S256, a loopback redirect and the user as hint.
    ASSERT_FALSE(Browser.Visited.isEmpty());
    EXPECT_EQ(Auth.ChallengeMethod, QStringLiteral("S256"));
    EXPECT_EQ(Auth.LoginHint, kUser);
    EXPECT_TRUE(Client.RedirectUri().startsWith(QStringLiteral("http://127.0.0.1:"))) << Client.RedirectUri().toStdString();

    if (What == Kind::Denied || What == Kind::StateMismatch) {
        EXPECT_FALSE(SignedIn);
        EXPECT_EQ(Why, What == Kind::Denied ? OAuthClient::Failure::Denied : OAuthClient::Failure::StateMismatch);
        // The server notes a grant before it checks anything, so an empty list means that no token
        // request arrived, not merely that none succeeded.
        EXPECT_TRUE(Auth.Grants.isEmpty()) << "no code may be exchanged";
        EXPECT_FALSE(Tokens->Load(Mailbox).has_value());
        return;
    }
    ASSERT_TRUE(SignedIn) << Auth.Problems.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Auth.Problems.isEmpty()) << Auth.Problems.join(QLatin1Char('\n')).toStdString();
    // CurrentRefresh is the last token the server issued, so this compares the kept token with the
    // one from the code exchange.
    EXPECT_EQ(Tokens->Load(Mailbox), Auth.CurrentRefresh) << "the refresh token is kept";
    // Holds for the Expired kind too, since the client measures by the lifetime announced in the
    // token answer.
    EXPECT_TRUE(Token.FreshFor(3000));
    EXPECT_TRUE(Browser.LastPage.contains("close this page")) << Browser.LastPage.toStdString();

    if (What == Kind::RevokedRefresh) {
        Auth.Revoke();
        EXPECT_FALSE(Run(Client, [&] { Client.Refresh(); }, &Why));
        EXPECT_EQ(Why, OAuthClient::Failure::SignInNeeded);
        // Keeping it would make every later refresh repeat a request that can't succeed.
        EXPECT_FALSE(Tokens->Load(Mailbox).has_value()) << "a dead refresh token is forgotten";
        EXPECT_EQ(OAuthClient::Describe(Why), QStringLiteral("sign in again from the window"));
        return;
    }
    if (What == Kind::Rotation) {
        // Copied before the refresh, because it is compared with the new token and put back
        // further down.
        const QString First = *Tokens->Load(Mailbox);
        ASSERT_TRUE(Run(Client, [&] { Client.Refresh(); }));
        const QString Second = *Tokens->Load(Mailbox);
        EXPECT_NE(Second, First);
        EXPECT_EQ(Second, Auth.CurrentRefresh) << "the rotated token is kept";
        // One exchange and one refresh, in this order; an extra token request by the client would
        // show up here.
        EXPECT_EQ(Auth.Grants, (QStringList{QStringLiteral("authorization_code"), QStringLiteral("refresh_token")}));
        // The refreshed access token opens the mailbox.
        std::string why;
        // Skipping leaves the test at this point, so without Dovecot the checks above still count
        // but the replay of the old token below is not run.
        if (!DovecotServer::Available(&why))
            GTEST_SKIP() << why;
        auto Server = StartDovecot();
        // With a start position of 0, rfind can match only at the very beginning, which makes this
        // a test for the prefix.
        EXPECT_EQ(LogIn(*Server, Token.Value).rfind("Auth|+OK", 0), 0u);
        // The rotated-away token no longer works, and is not kept after it fails.
        ASSERT_TRUE(Tokens->Save(Mailbox, First));
        // The server accepts only its latest refresh token, so the old one gets invalid_grant. The
        // client must turn that into SignInNeeded and drop the token, just as after a revocation.
        EXPECT_FALSE(Run(Client, [&] { Client.Refresh(); }, &Why));
        EXPECT_EQ(Why, OAuthClient::Failure::SignInNeeded);
        EXPECT_FALSE(Tokens->Load(Mailbox).has_value());
        return;
    }

    std::string why;
    if (!DovecotServer::Available(&why))
        GTEST_SKIP() << why;
    auto Server = StartDovecot();
    const std::string Answer = LogIn(*Server, Token.Value);
    // Only Good passes. Expired, WrongKey, WrongIssuer and OtherUser must all give the same full
    // answer, so the client can't tell from it which check failed.
    if (What == Kind::Good)
        EXPECT_EQ(Answer.rfind("Auth|+OK", 0), 0u) << Answer;
    else
        EXPECT_EQ(Answer, "Auth|-ERR [AUTH] Authentication failed.|0");
}

// Nine kinds with two mechanisms each, 18 cases. A new kind needs a row per mechanism here and, if
// its token differs, a branch in Mint.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignInFlow,
    ::testing::Values(FlowCase{"GoodXOAuth2", Kind::Good, "XOAUTH2"},
                      FlowCase{"GoodOAuthBearer", Kind::Good, "OAUTHBEARER"},
                      FlowCase{"ExpiredXOAuth2", Kind::Expired, "XOAUTH2"},
                      FlowCase{"ExpiredOAuthBearer", Kind::Expired, "OAUTHBEARER"},
                      FlowCase{"WrongKeyXOAuth2", Kind::WrongKey, "XOAUTH2"},
                      FlowCase{"WrongKeyOAuthBearer", Kind::WrongKey, "OAUTHBEARER"},
                      FlowCase{"WrongIssuerXOAuth2", Kind::WrongIssuer, "XOAUTH2"},
                      FlowCase{"WrongIssuerOAuthBearer", Kind::WrongIssuer, "OAUTHBEARER"},
                      FlowCase{"OtherUserXOAuth2", Kind::OtherUser, "XOAUTH2"},
                      FlowCase{"OtherUserOAuthBearer", Kind::OtherUser, "OAUTHBEARER"},
                      FlowCase{"DeniedXOAuth2", Kind::Denied, "XOAUTH2"},
                      FlowCase{"DeniedOAuthBearer", Kind::Denied, "OAUTHBEARER"},
                      FlowCase{"StateMismatchXOAuth2", Kind::StateMismatch, "XOAUTH2"},
                      FlowCase{"StateMismatchOAuthBearer", Kind::StateMismatch, "OAUTHBEARER"},
                      FlowCase{"RotationXOAuth2", Kind::Rotation, "XOAUTH2"},
                      FlowCase{"RotationOAuthBearer", Kind::Rotation, "OAUTHBEARER"},
                      FlowCase{"RevokedRefreshXOAuth2", Kind::RevokedRefresh, "XOAUTH2"},
                      FlowCase{"RevokedRefreshOAuthBearer", Kind::RevokedRefresh, "OAUTHBEARER"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(SignInRules, NoClientIdExplainsWhatIsMissingAndOpensNothing)
{
    QTemporaryDir Dir;
    RefreshTokens Tokens(SettingsStore(Dir.filePath(QStringLiteral("b.ini"))),
                         platform::PasswordProtection(Dir.filePath(QStringLiteral("k"))));
    StandInBrowser Browser;
    // The built-in entry comes without a client id, which is exactly the state this test needs.
    const auto Microsoft = ProviderForHost(BuiltInProviders(), QStringLiteral("outlook.office365.com"));
    ASSERT_TRUE(Microsoft.has_value());
    OAuthClient Client(*Microsoft, {QStringLiteral("outlook.office365.com"), kUser}, Tokens);
    QSignalSpy Failed(&Client, &OAuthClient::Failed);
    Client.SignIn();
    // No events are run in between, so the failure has to be emitted inside SignIn itself. ASSERT
    // guards the indexing that follows.
    ASSERT_EQ(Failed.size(), 1);
    EXPECT_EQ(Failed[0][0].value<OAuthClient::Failure>(), OAuthClient::Failure::NoClientId);
    EXPECT_TRUE(OAuthClient::Describe(OAuthClient::Failure::NoClientId, QStringLiteral("Microsoft"))
                    .contains(QStringLiteral("Microsoft")));
    EXPECT_TRUE(Browser.Visited.isEmpty());
}

TEST(SignInRules, RefreshWithoutAKeptTokenNeverOpensAPage)
{
    QTemporaryDir Dir;
    RefreshTokens Tokens(SettingsStore(Dir.filePath(QStringLiteral("b.ini"))),
                         platform::PasswordProtection(Dir.filePath(QStringLiteral("k"))));
    TestAuthServer Auth;
    StandInBrowser Browser;
    // Handed straight to the client, so no lookup by host happens and name, scopes and hosts can
    // stay unset.
    OAuthProvider P;
    P.AuthorizationEndpoint = QUrl(Auth.Base() + QStringLiteral("/authorize"));
    P.TokenEndpoint = QUrl(Auth.Base() + QStringLiteral("/token"));
    P.ClientId = Auth.ClientId;
    OAuthClient Client(P, {QStringLiteral("127.0.0.1"), kUser}, Tokens);
    QSignalSpy Failed(&Client, &OAuthClient::Failed);
    Client.Refresh();
    ASSERT_EQ(Failed.size(), 1);
    EXPECT_EQ(Failed[0][0].value<OAuthClient::Failure>(), OAuthClient::Failure::SignInNeeded);
    // The failure is already reported; this gives a late token request 200 ms to reach the server
    // before the lists are checked for being empty.
    RunEventsFor(200);
    EXPECT_TRUE(Browser.Visited.isEmpty());
    EXPECT_TRUE(Auth.Grants.isEmpty());
}

TEST(SignInRules, PlainHttpTokenEndpointElsewhereIsNeverAsked)
{
    QTemporaryDir Dir;
    RefreshTokens Tokens(SettingsStore(Dir.filePath(QStringLiteral("b.ini"))),
                         platform::PasswordProtection(Dir.filePath(QStringLiteral("k"))));
    // With a token in the store, the client can't stop for lack of one, so the failure must come
    // from the endpoint.
    ASSERT_TRUE(Tokens.Save({QStringLiteral("pop.example.org"), kUser}, QStringLiteral("kept")));
    OAuthProvider P;
    P.TokenEndpoint = QUrl(QStringLiteral("http://id.example.org/token"));
    P.ClientId = QStringLiteral("x");
    OAuthClient Client(P, {QStringLiteral("pop.example.org"), kUser}, Tokens);
    QSignalSpy Failed(&Client, &OAuthClient::Failed);
    Client.Refresh();
    // Reported before any events run: the client refuses on sight of the address instead of
    // waiting for a connection to fail.
    ASSERT_EQ(Failed.size(), 1);
    EXPECT_EQ(Failed[0][0].value<OAuthClient::Failure>(), OAuthClient::Failure::Network);
}

}  // namespace

// Has its own main because the event loop and QDesktopServices need a QGuiApplication that exists
// before the first test and outlives the last.
int main(int argc, char** argv)
{
    // Must be set before the application is constructed, as Qt picks its platform plugin there;
    // "offscreen" lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication Application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
