// Signing in with SASL: the AUTH line and its two steps, the bearer-token
// responses, a refused token's challenge and the answer that ends it, CAPA's
// SASL line, and the token kept out of the command buffer.

#include <gmock/gmock.h>

#include "ComponentFixture.h"
#include "Sasl.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Both handlers log to Events as text in the order they fire, so one comparison checks order and
// arguments together. A final answer ends in "|1" when accepted and "|0" when refused.
class Auth : public ComponentTest {
protected:
    void SetUp() override {
        ComponentTest::SetUp();
        Pop->OnAuthRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Auth|" + A + "|" + B(I)); };
        // A carries the server's line as it came and D its decoded text, so a bare "+ " is logged
        // as "Challenge|+ |".
        Pop->OnAuthChallenge = [this](TKrPop3List*, std::string A, std::string D) {
            Note("Challenge|" + A + "|" + D);
        };
    }
    static constexpr const char* kToken = "ya29.a0AfB_byC-token-value";
    // XOAuth2Response gives an empty optional when a part holds a separator. These fixed inputs
    // have none, so it can be dereferenced unchecked.
    static std::string XOAuth2() { return *pop3::XOAuth2Response("alice@example.org", kToken); }
};

// ---------------------------------------------------------------- encodings

TEST(SaslText, Base64RoundTripsEveryLength) {
    EXPECT_EQ(pop3::Base64Encode(""), "");
    // One byte left over pads with two "=", two bytes with one, and a full group of three with
    // none.
    EXPECT_EQ(pop3::Base64Encode("f"), "Zg==");
    EXPECT_EQ(pop3::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(pop3::Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(pop3::Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(pop3::Base64Encode("\x01"), "AQ==");
    // The explicit length keeps the closing zero byte, which would otherwise end the string. The
    // 24 bits split into 63, 63, 56 and 0, hence "//4A".
    EXPECT_EQ(pop3::Base64Encode(std::string("\xFF\xFE\x00", 3)), "//4A");
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    // The lengths are 0, 37, 74 and so on up to 222. As 37 leaves 1 when divided by 3, they pass
    // through all three padding cases.
    for (std::size_t n = 0; n < all.size(); n += 37) {
        EXPECT_EQ(pop3::Base64Decode(pop3::Base64Encode(all.substr(0, n))), all.substr(0, n)) << n;
    }
}

TEST(SaslText, Base64DecodeRefusesWhatIsNotBase64) {
    // White space around the text is dropped before decoding.
    EXPECT_EQ(pop3::Base64Decode(" Zm8=\r\n"), "fo");
    // In turn: padding missing, data after "=", a lone character that cannot fill a byte, a
    // character outside the alphabet, padding in front, and two padded texts joined.
    for (const char* bad : {"Zm8", "Zm=8", "Z===", "Zm9v!A==", "=Zm8", "Zm8=Zm8="}) {
        EXPECT_FALSE(pop3::Base64Decode(bad).has_value()) << bad;
    }
}

TEST(SaslText, BearerResponsesAsTheMechanismsWriteThem) {
    // The expected literals are split after \x01 because a hex escape takes in every hex digit
    // that follows, and the "a" of "auth" is one.
    EXPECT_EQ(pop3::XOAuth2Response("someuser@example.com", "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"),
              "user=someuser@example.com\x01" "auth=Bearer ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg\x01\x01");
    // The example of Google's XOAUTH2 description, encoded.
    EXPECT_EQ(pop3::Base64Encode(*pop3::XOAuth2Response("someuser@example.com",
                                                        "ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg")),
              "dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSFJo"
              "ZG1semRHRXVZMjl0Q2cBAQ==");
    EXPECT_EQ(pop3::OAuthBearerResponse("user@example.com", "vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg=="),
              "n,a=user@example.com,\x01" "auth=Bearer vF9dft4qmTc2Nvb3RlckBhbHRhdmlzdGEuY29tCg==\x01\x01");
    // In the user name "," becomes "=2C" and "=" becomes "=3D", so a comma there cannot end the a=
    // field early.
    EXPECT_EQ(pop3::OAuthBearerResponse("a,b=c", "t"), "n,a=a=2Cb=3Dc,\x01" "auth=Bearer t\x01\x01");
    // A separator smuggled into the user name or the token is refused.
    EXPECT_FALSE(pop3::XOAuth2Response("a\x01" "auth=Bearer x", "t").has_value());
    EXPECT_FALSE(pop3::XOAuth2Response("a", "t\r\n").has_value());
    // The length of 3 keeps the zero byte inside the token; without it the token would be a plain
    // "t" and be accepted.
    EXPECT_FALSE(pop3::OAuthBearerResponse("a", std::string("t\0u", 3)).has_value());
}

TEST(SaslText, AbortLinesAndMechanismNames) {
    // The line that gives up depends on the mechanism: empty for XOAUTH2, the encoded byte 0x01
    // for OAUTHBEARER, "*" otherwise. Case in the name does not matter.
    EXPECT_EQ(pop3::AbortLine("XOAUTH2"), "");
    EXPECT_EQ(pop3::AbortLine("oauthbearer"), "AQ==");
    EXPECT_EQ(pop3::AbortLine("PLAIN"), "*");
    EXPECT_TRUE(pop3::IsMechanismName("SCRAM-SHA-256"));
    EXPECT_TRUE(pop3::IsMechanismName("xoauth2"));
    // The long name has 21 characters, one above the SASL limit of 20. The one with a line break
    // would put a second command on the wire.
    for (const char* bad : {"", "X OAUTH", "XOAUTH2\r\nQUIT", "A23456789012345678901", "X.Y"}) {
        EXPECT_FALSE(pop3::IsMechanismName(bad)) << bad;
    }
    // A double space yields no empty entry, and names come back in capitals whatever the server
    // wrote.
    EXPECT_THAT(pop3::SaslMechanisms("SASL PLAIN  xoauth2 OAUTHBEARER"), ElementsAre("PLAIN", "XOAUTH2", "OAUTHBEARER"));
    EXPECT_THAT(pop3::SaslMechanisms("sasl\tLOGIN"), ElementsAre("LOGIN"));
    EXPECT_TRUE(pop3::SaslMechanisms("SASLX PLAIN").empty());
    EXPECT_TRUE(pop3::SaslMechanisms("USER").empty());
    EXPECT_EQ(pop3::ContinuationText("+ eyJz"), "eyJz");
    EXPECT_EQ(pop3::ContinuationText("+"), "");
    // "+OK" also starts with "+", but it ends the exchange and must not be taken for a
    // continuation.
    EXPECT_FALSE(pop3::ContinuationText("+OK done").has_value());
    EXPECT_FALSE(pop3::ContinuationText("-ERR no").has_value());
}

// ---------------------------------------------------------------- the exchange

TEST_F(Auth, CapaSaslLineSaysWhatTheServerOffers) {
    Session("+OK\r\nUSER\r\nSASL PLAIN XOAUTH2 OAUTHBEARER\r\n.\r\n");
    EXPECT_THAT(Pop->SaslMechanisms(), ElementsAre("PLAIN", "XOAUTH2", "OAUTHBEARER"));
    // The second session offers no SASL line, so the list must be empty and not keep the first
    // session's names.
    Session("+OK\r\nUSER\r\n.\r\n");
    EXPECT_TRUE(Pop->SaslMechanisms().empty());
}

TEST_F(Auth, TwoStepsTheTokenOnlyAfterTheContinuation) {
    Connected();
    Pop->Auth("xoauth2", XOAuth2());
    // The AUTH line alone goes out, whatever the token's length.
    EXPECT_THAT(Layer.Sends, ElementsAre("AUTH XOAUTH2\r\n"));
    EXPECT_EQ(Pop->SendBuf(), "AUTH XOAUTH2\r\n");
    EXPECT_EQ(Pop->State(), psAuth);
    Layer.Arrive("+ \r\n");
    EXPECT_THAT(Layer.Sends, ElementsAre("AUTH XOAUTH2\r\n", pop3::Base64Encode(XOAuth2()) + "\r\n"));
    EXPECT_EQ(Pop->State(), psAuth);
    // The token is not left in the command buffer.
    EXPECT_THAT(std::string(Pop->SendBuf()), Not(HasSubstr(kToken)));
    Layer.Arrive("+OK Logged in.\r\n");
    EXPECT_THAT(Events, ElementsAre("Challenge|+ |", "Auth|+OK Logged in.|1"));
    EXPECT_EQ(StatesSeen.back(), psIdle);
    // STAT going out at once shows that the finished exchange no longer holds commands back.
    Pop->Stat();
    EXPECT_EQ(Layer.Sends.back(), "STAT\r\n");
}

struct RefusalCase {
    // Becomes the test's suffix, so it must be unique and made of letters, digits or underscores.
    const char* Name;
    const char* Mechanism;
    const char* Challenge;  // decoded
    const char* Abort;      // the line that ends the exchange
};

// Auth already brings in ::testing::Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class AuthRefusal : public Auth, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(AuthRefusal, ChallengeDecodedAnsweredAndTheFinalErrReported) {
    const RefusalCase& c = GetParam();
    Connected();
    // The std::string makes this a comparison of text; two const char* would compare addresses.
    Pop->Auth(c.Mechanism, std::string(c.Mechanism) == "XOAUTH2"
                               ? XOAuth2()
                               : *pop3::OAuthBearerResponse("alice@example.org", kToken));
    Layer.Arrive("+ \r\n");
    // The empty first challenge and the token are cleared away, so the checks below see only the
    // reaction to the refusal.
    ClearEvents();
    Layer.Sends.clear();
    const std::string challenge = "+ " + pop3::Base64Encode(c.Challenge);
    Layer.Arrive(challenge + "\r\n");
    // For XOAUTH2 the abort is empty, so a bare line end is expected. The exchange then stays open
    // until the server's -ERR.
    EXPECT_THAT(Layer.Sends, ElementsAre(std::string(c.Abort) + "\r\n"));
    EXPECT_THAT(Events, ElementsAre("Challenge|" + challenge + "|" + c.Challenge));
    EXPECT_EQ(Pop->State(), psAuth);
    Layer.Arrive("-ERR [AUTH] Authentication failed.\r\n");
    EXPECT_EQ(Events.back(), "Auth|-ERR [AUTH] Authentication failed.|0");
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_NE(Pop->Socket(), 0u) << "a refused token leaves the session open for QUIT";
}

INSTANTIATE_TEST_SUITE_P(
    Mechanisms, AuthRefusal,
    ::testing::Values(RefusalCase{"XOAuth2", "XOAUTH2", R"({"status":"401","schemes":"bearer","scope":"mail"})", ""},
                      RefusalCase{"OAuthBearer", "OAUTHBEARER", R"({"status":"invalid_token"})", "AQ=="}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A refusal of the AUTH line itself raises no challenge, and the token is never sent.
TEST_F(Auth, RefusedMechanismEndsAtTheAuthLine) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    Layer.Arrive("-ERR Unsupported authentication mechanism.\r\n");
    EXPECT_THAT(Events, ElementsAre("Auth|-ERR Unsupported authentication mechanism.|0"));
    EXPECT_THAT(Layer.Sends, ElementsAre("AUTH XOAUTH2\r\n"));
}

// The four continuations are answered in turn by the token, the empty abort line, "*" and closing
// the socket. The last "+" line is then reported as a failed sign-in.
TEST_F(Auth, ServerThatNeverEndsTheExchangeIsCancelledThenClosed) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    Layer.Arrive("+ \r\n");
    Layer.Arrive("+ e30=\r\n");
    Layer.Arrive("+ e30=\r\n");
    EXPECT_EQ(Layer.Sends.back(), "*\r\n");
    Layer.Arrive("+ e30=\r\n");
    EXPECT_EQ(Events.back(), "Auth|+ e30=|0");
    EXPECT_EQ(Pop->Socket(), 0u);
}

// The response has 11 + 12 + 4000 + 2 = 4025 bytes, which encode to 5368 characters. AllSent is
// compared, so the number of sends does not matter.
TEST_F(Auth, ResponseLongerThanTheCommandBufferGoesOutWhole) {
    Connected();
    const std::string token(4000, 'T');
    const std::string response = *pop3::XOAuth2Response("alice", token);
    Pop->Auth("XOAUTH2", response);
    Layer.Arrive("+ \r\n");
    EXPECT_EQ(Layer.AllSent(), "AUTH XOAUTH2\r\n" + pop3::Base64Encode(response) + "\r\n");
}

TEST_F(Auth, ResponseTheSocketTakesInPartsIsFinishedOnWrite) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    // Set after the AUTH line is out, so the shortage falls on the response. The comparison below
    // would show a byte lost or sent twice.
    Layer.SendRoom = 10;
    Layer.Arrive("+ \r\n");
    Layer.Writable();
    EXPECT_EQ(Layer.AllSent(), "AUTH XOAUTH2\r\n" + pop3::Base64Encode(XOAuth2()) + "\r\n");
}

// "=" keeps an empty response apart from the empty line that gives up an XOAUTH2 exchange.
TEST_F(Auth, EmptyResponseIsSentAsEquals) {
    Connected();
    Pop->Auth("EXTERNAL", "");
    Layer.Arrive("+ \r\n");
    EXPECT_EQ(Layer.Sends.back(), "=\r\n");
}

TEST_F(Auth, CommandsDuringTheExchangeWaitForItsEnd) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    Pop->Stat();  // would be read by the server as the SASL response
    EXPECT_THAT(Layer.Sends, ElementsAre("AUTH XOAUTH2\r\n"));
    Layer.Arrive("+ \r\n");
    // The two sends are the AUTH line and the token; STAT is still held and leaves only after +OK,
    // without being asked again.
    EXPECT_EQ(Layer.Sends.size(), 2u);
    Layer.Arrive("+OK Logged in.\r\n");
    EXPECT_EQ(Layer.Sends.back(), "STAT\r\n");
    EXPECT_EQ(Pop->State(), psStat);
}

// A QUIT line would be read as the SASL response, so the socket is closed instead.
TEST_F(Auth, QuitDuringTheExchangeClosesWithoutSending) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    Layer.Arrive("+ \r\n");
    const std::size_t sent = Layer.Sends.size();
    Pop->Quit();
    EXPECT_EQ(Layer.Sends.size(), sent);
    EXPECT_EQ(Pop->Socket(), 0u);
    EXPECT_EQ(Events.back(), "Disconnecing|");
}

TEST_F(Auth, HeldWhileSecuredThenSentOverTls) {
    StartGreeting();
    // Auth is asked for inside the Connecting event, before TLS is up. rfind from position 0
    // matches only at the start of the text.
    Reaction = [this](const std::string& Event) {
        if (Event.rfind("Connecting|", 0) == 0) Pop->Auth("XOAUTH2", XOAuth2());
    };
    Layer.Arrive("+OK ready\r\n");
    Reaction = nullptr;
    Layer.Arrive("+OK\r\nSTLS\r\nSASL XOAUTH2\r\n.\r\n");
    Layer.Arrive("+OK Begin TLS\r\n");
    Layer.CompleteTls(0);
    // The capabilities are read again over TLS, and the held AUTH goes out only after this second
    // list.
    Layer.Arrive("+OK\r\nSASL XOAUTH2\r\n.\r\n");
    EXPECT_EQ(Layer.Sends.back(), "AUTH XOAUTH2\r\n");
    Layer.Arrive("+ \r\n");
    EXPECT_EQ(Layer.Sends.back(), pop3::Base64Encode(XOAuth2()) + "\r\n");
    EXPECT_THAT(Layer.AllSentInClear(), Not(HasSubstr("AUTH")));
}

TEST_F(Auth, BadMechanismNameIsRefusedUnsent) {
    Connected();
    // Sent as it stands, this name would carry DELE 1 to the server as a command of its own.
    Pop->Auth("XOAUTH2\r\nDELE 1", XOAuth2());
    EXPECT_TRUE(Layer.Sends.empty());
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].rfind("Error|", 0), 0u);
    EXPECT_EQ(Pop->State(), psIdle);
}

TEST_F(Auth, SwitchedOffSendsNothing) {
    Connected();
    Pop->SetIsConnect(false);
    // Cleared after switching off, so that only what Auth sends would count.
    Layer.Sends.clear();
    Pop->Auth("XOAUTH2", XOAuth2());
    EXPECT_TRUE(Layer.Sends.empty());
}

TEST_F(Auth, PeerClosingMidExchangeIsReportedOnce) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    Layer.Arrive("+ \r\n");
    ClearEvents();
    Layer.PeerClose();
    // Exactly one event: the error stands for the failed sign-in, with no Auth answer beside it.
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].rfind("Error|", 0), 0u);
    EXPECT_EQ(Pop->State(), psIdle);
}

TEST_F(Auth, SilentServerTripsTheReplyLimit) {
    Connected();
    Pop->Auth("XOAUTH2", XOAuth2());
    Layer.Arrive("+ \r\n");
    // The reply limit also covers the wait after the token, so a server silent mid-exchange still
    // ends in TimeoutReply.
    EXPECT_TRUE(Layer.TimerRunning(TIMER_REPLY));
    ASSERT_TRUE(Layer.ExpireTimer(TIMER_REPLY));
    EXPECT_EQ(Events.back(), "TimeoutReply");
}

}  // namespace
