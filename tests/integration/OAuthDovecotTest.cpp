// Signing in with a bearer token, on the real socket layer: against a real
// Dovecot that validates the tokens itself (a JWT signed with a key it
// holds), and against a scripted server that, like a large provider, takes
// the token only in the second step, never on the AUTH line.

#include <gtest/gtest.h>

#include "DovecotServer.h"
#include "EventLoop.h"
#include "Sasl.h"
#include "ScriptedServer.h"
#include "SessionRecorder.h"
#include "TestJwt.h"

using testsupport::DovecotServer;
using testsupport::JwtClaims;
using testsupport::ScriptedServer;

namespace {

const std::string kIssuer = "https://issuer.test";
const std::string kKey = "0123456789abcdef0123456789abcdef";
const std::string kUser = "alice@example.test";

enum class Token { Good, Expired, WrongKey, WrongIssuer, OtherUser };

struct TokenCase {
    const char* Name;
    Token Kind;
    const char* Mechanism;
};

std::string MakeToken(Token Kind) {
    const std::int64_t now = testsupport::UnixNow();
    JwtClaims claims{kIssuer, kUser, now - 60, now + 3600};
    std::string key = kKey;
    switch (Kind) {
        case Token::Good: break;
        case Token::Expired: claims.IssuedAt = now - 7200; claims.Expires = now - 3600; break;
        case Token::WrongKey: key = "another key of the same length!!"; break;
        case Token::WrongIssuer: claims.Issuer = "https://elsewhere.test"; break;
        case Token::OtherUser: claims.Email = "mallory@example.test"; break;
    }
    return testsupport::SignedJwt(key, claims);
}

std::string Response(const std::string& Mechanism, const std::string& User, const std::string& Token) {
    return Mechanism == "XOAUTH2" ? *pop3::XOAuth2Response(User, Token) : *pop3::OAuthBearerResponse(User, Token);
}

class OAuthDovecot : public ::testing::TestWithParam<TokenCase> {};

TEST_P(OAuthDovecot, TokenIsTakenOrRefusedWithItsReason) {
    std::string why;
    if (!DovecotServer::Available(&why)) GTEST_SKIP() << why;
    // A server per row: Dovecot delays logins from an address that failed before.
    DovecotServer server({"From: Bob <bob@example.org>\nSubject: Hello\n\nHi\n"}, kUser);
    server.EnableOAuth2(kIssuer, kKey);
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;

    const TokenCase& c = GetParam();
    const std::string token = MakeToken(c.Kind);
    Session s;
    // The mailbox is always named as the server knows it; a token for
    // someone else must not open it.
    s.When("Connecting|", [&] { s.Pop.Auth(c.Mechanism, Response(c.Mechanism, kUser, token)); })
        .When("Auth|+OK", [&] { s.Pop.Stat(); })
        .When("Auth|-ERR", [&] { s.Pop.Quit(); })
        .When("Stat|", [&] { s.Pop.Quit(); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error") || s.Has("Timeout"); }, 15000))
        << ::testing::PrintToString(s.Events);
    EXPECT_TRUE(s.Has("Capa|")) << ::testing::PrintToString(s.Events);
    const std::vector<std::string> offered = s.Pop.SaslMechanisms();
    EXPECT_NE(std::find(offered.begin(), offered.end(), c.Mechanism), offered.end());

    std::vector<std::string> auth;
    for (const std::string& e : s.Protocol()) {
        if (e.rfind("Auth|", 0) == 0 || e.rfind("Challenge|", 0) == 0 || e.rfind("Stat|", 0) == 0) auth.push_back(e);
    }
    if (c.Kind == Token::Good) {
        ASSERT_EQ(auth.size(), 3u) << ::testing::PrintToString(s.Events);
        EXPECT_EQ(auth[0], "Challenge|+ |");
        EXPECT_EQ(auth[1].rfind("Auth|+OK", 0), 0u) << auth[1];
        EXPECT_EQ(auth[2].rfind("Stat|+OK 1 ", 0), 0u) << auth[2];
    } else {
        ASSERT_EQ(auth.size(), 3u) << ::testing::PrintToString(s.Events);
        EXPECT_EQ(auth[0], "Challenge|+ |");
        // The refusal's reason, decoded for the log.
        const std::string reason = std::string(c.Mechanism) == "XOAUTH2"
                                       ? R"({"status":"401","schemes":"bearer","scope":"mail"})"
                                       : R"({"status":"invalid_token"})";
        EXPECT_EQ(auth[1].substr(auth[1].rfind('|') + 1), reason) << auth[1];
        EXPECT_EQ(auth[2], "Auth|-ERR [AUTH] Authentication failed.|0");
    }
    EXPECT_TRUE(s.Has("Disconnecing|+OK")) << ::testing::PrintToString(s.Events);
    // The token never reached Dovecot's log.
    EXPECT_EQ(server.Log().find(token), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Tokens, OAuthDovecot,
    ::testing::Values(TokenCase{"GoodXOAuth2", Token::Good, "XOAUTH2"},
                      TokenCase{"GoodOAuthBearer", Token::Good, "OAUTHBEARER"},
                      TokenCase{"ExpiredXOAuth2", Token::Expired, "XOAUTH2"},
                      TokenCase{"ExpiredOAuthBearer", Token::Expired, "OAUTHBEARER"},
                      TokenCase{"WrongKeyXOAuth2", Token::WrongKey, "XOAUTH2"},
                      TokenCase{"WrongKeyOAuthBearer", Token::WrongKey, "OAUTHBEARER"},
                      TokenCase{"WrongIssuerXOAuth2", Token::WrongIssuer, "XOAUTH2"},
                      TokenCase{"WrongIssuerOAuthBearer", Token::WrongIssuer, "OAUTHBEARER"},
                      TokenCase{"OtherUserXOAuth2", Token::OtherUser, "XOAUTH2"},
                      TokenCase{"OtherUserOAuthBearer", Token::OtherUser, "OAUTHBEARER"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A server that closes the connection on an AUTH line longer than RFC 5034's
// 255 octets: a real token, over 1000 octets, goes through in two steps.
TEST(OAuthScripted, LongTokenGoesOutInTheSecondStepOnly) {
    const std::string token = "EwBwA8l6BAAU" + std::string(1500, 'x');
    const std::string response = *pop3::XOAuth2Response("alice@outlook.test", token);
    ScriptedServer server;
    server.Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send("+OK\r\nUSER\r\nSASL XOAUTH2\r\n.\r\n")
        .Expect("AUTH XOAUTH2")
        .Send("+ \r\n")
        .Expect(pop3::Base64Encode(response))
        .Send("+OK User successfully authenticated.\r\n")
        .Expect("QUIT")
        .Send("+OK bye\r\n")
        .Close();
    server.Start();
    Session s;
    s.When("Connecting|", [&] { s.Pop.Auth("XOAUTH2", response); })
        .When("Auth|", [&] { s.Pop.Quit(); });
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error"); }, 10000))
        << ::testing::PrintToString(s.Events);
    EXPECT_TRUE(server.WaitFinished(5000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    EXPECT_TRUE(s.Has("Auth|+OK User successfully authenticated.|1"));
    const std::vector<std::string> lines = server.Received();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_LE(lines[1].size() + 2, 255u) << "the AUTH line itself";
    EXPECT_GT(lines[2].size(), 255u) << "the response, in its own line";
}

}  // namespace
