// The component over TLS on the real socket layer: against a scripted TLS
// server on 127.0.0.1 (what crosses the wire, byte for byte, and the read
// rule for bytes that TLS holds) and against a real Dovecot with a test
// authority made here (STLS, POP3S, certificates that fail their checks).

#include <gtest/gtest.h>

#include <QTimer>
#include <memory>

#include "DovecotServer.h"
#include "EventLoop.h"
#include "ScriptedServer.h"
#include "SessionRecorder.h"
#include "TestPki.h"

using testsupport::DovecotServer;
using testsupport::ScriptedServer;
using testsupport::TestPki;
using testsupport::TrustedAuthority;

namespace {

// Byte escapes keep the prefix independent of the encoding this source is saved in. The space
// before TLS also ends the last escape, since a hex escape runs on for as long as hex digits
// follow.
const std::string kTlsError = "\xCE\xF8\xE8\xE1\xEA\xE0 TLS: ";  // "Ошибка TLS: "
// A multi-line POP3 reply: a status line, one capability per line, then a lone dot. The STLS line
// is what lets the client ask for TLS; the capability reply that ToTls scripts after the handshake
// leaves it out.
const std::string kOffer = "+OK\r\nTOP\r\nSTLS\r\nUSER\r\n.\r\n";

// Fixture that owns the test certificates. They are made once per suite because they are static; a
// derived fixture inherits both suite hooks, so its suite makes a fresh set after this one has
// dropped its own.
class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Pki = std::make_unique<TestPki>();
        std::string error;
        // On failure the reason is kept and Pki goes back to null, so SetUp can fail each test
        // with that reason before a test body uses the pointer.
        if (!Pki->Make(&error)) {
            PkiError = error;
            Pki.reset();
        }
    }
    static void TearDownTestSuite() { Pki.reset(); }

    void SetUp() override { ASSERT_TRUE(Pki) << PkiError; }

    // The script up to a secured session whose capabilities are asked again.
    ScriptedServer& ToTls(ScriptedServer& Server) {
        // The steps are played in order, so StartTls has to stand right after the clear "+OK Begin
        // TLS": the second CAPA is then read from inside TLS. The returned reference lets a test
        // chain the rest of its script.
        return Server.Send("+OK ready\r\n")
            .Expect("CAPA")
            .Send(kOffer)
            .Expect("STLS")
            .Send("+OK Begin TLS\r\n")
            .StartTls(Pki->CertificateFile(), Pki->KeyFile())
            .Expect("CAPA")
            .Send("+OK\r\nUSER\r\n.\r\n");
    }

    // True once a session has come to rest, for good or ill. TlsUntrusted counts because the
    // session then waits for a decision and brings no further event by itself. "Disconnecing" is
    // spelled as the recorded events spell it.
    static bool Ended(const Session& S) {
        return S.Has("Disconnecing") || S.Has("Error") || S.Has("Timeout") || S.Has("TlsUntrusted") ||
               S.Has("TlsRequired");
    }

    static inline std::unique_ptr<TestPki> Pki;
    static inline std::string PkiError;
};

TEST_F(TlsTest, StlsLoginSendsOnlyCapaAndStlsInClear) {
    TrustedAuthority trust(Pki->CaFile());
    ScriptedServer server;
    ToTls(server)
        .Expect("USER demo")
        .Send("+OK\r\n")
        .Expect("PASS secret")
        .Send("+OK logged in\r\n")
        .Expect("QUIT")
        .Send("+OK bye\r\n")
        .Close();
    server.Start();
    Session s;
    // Quit hangs on the PASS reply, so QUIT reaches the server only after the login has been
    // answered, in the order the script expects.
    s.LogIn("demo", "secret").When("Pass|", [&] { s.Pop.Quit(); });
    // The name matters: the certificate passes its checks for "localhost", while the WrongName
    // case below shows it refused for 127.0.0.1.
    s.Start("localhost", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 8000)) << ::testing::PrintToString(s.Events);
    ASSERT_TRUE(server.WaitFinished(3000)) << ::testing::PrintToString(server.Errors());
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    EXPECT_EQ(server.ClearText(), "CAPA\r\nSTLS\r\n");
    // The count pins the whole sequence: events 0 to 2 belong to the clear part, 3 is the
    // handshake, 4 the repeated CAPA, 5 and 6 the login, and 7 the answer to QUIT. An event too
    // many or too few would shift the indexes below.
    ASSERT_EQ(s.Events.size(), 8u) << ::testing::PrintToString(s.Events);
    // rfind with position 0 is a starts-with test. Only the start is compared, so any TLS 1.3
    // cipher suite will do.
    EXPECT_EQ(s.Events[3].rfind("TlsConnected|TLSv1.3 TLS_", 0), 0u) << s.Events[3];
    // The Capa event drops the CRLF after the final dot, unlike the Retr event in the next test,
    // which carries the reply whole.
    EXPECT_EQ(s.Events[4], "Capa|+OK\r\nUSER\r\n.|1");
    EXPECT_EQ(s.Events[7], "Disconnecing|+OK bye");
}

// A reply that fits one TLS record but not one read: after the first 8192
// bytes the socket has nothing more to show, and only the bytes TLS holds
// can bring the next read. The server says nothing after it.
TEST_F(TlsTest, BytesHeldByTlsAreReadWithoutMoreComingFromTheSocket) {
    TrustedAuthority trust(Pki->CaFile());
    std::string reply = "+OK message follows\r\n";
    while (reply.size() < 16000) reply += std::string(70, 'x') + "\r\n";
    reply += ".\r\n";
    ASSERT_LE(reply.size(), 16384u) << "one record";
    ScriptedServer server;
    ToTls(server).Expect("RETR 1").Send(reply).Expect("QUIT");
    server.Start();
    Session s;
    // The first, clear CAPA reply goes on with TOP after +OK, so this pattern fits only the second
    // one, asked through TLS. No login is set up, which is why the script goes straight from CAPA
    // to RETR.
    s.When("Capa|+OK\r\nUSER", [&] { s.Pop.Retr(1); });
    s.Start("localhost", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Retr|") || Ended(s); }, 5000)) << ::testing::PrintToString(s.Events);
    EXPECT_EQ(s.Events.back(), "Retr|" + reply + "|1");
    // Quit is sent only after the reply has been checked. Until then the server waits at its last
    // step with the connection open, so neither new data nor a close could have helped the client
    // to the rest of the reply.
    s.Pop.Quit();
    EXPECT_TRUE(server.WaitFinished(3000));
}

TEST_F(TlsTest, FailedHandshakeAfterStlsSendsNoLogin) {
    TrustedAuthority trust(Pki->CaFile());
    ScriptedServer server;
    server.Send("+OK ready\r\n")
        .Expect("CAPA")
        .Send(kOffer)
        .Expect("STLS")
        .Send("+OK Begin TLS\r\n")
        .Pause(200)  // the client has begun its handshake when this comes
        .Send("this is no TLS server\r\n")
        .Drain(5000);
    server.Start();
    Session s;
    s.LogIn("demo", "secret");
    s.Start("localhost", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 8000)) << ::testing::PrintToString(s.Events);
    // Only the fixed prefix is compared; the reason after it comes from the TLS library and may
    // differ between versions.
    EXPECT_EQ(s.Events.back().rfind("Error|" + kTlsError, 0), 0u) << s.Events.back();
    EXPECT_EQ(s.Pop.Socket(), 0u);
    ASSERT_TRUE(server.WaitFinished(6000)) << ::testing::PrintToString(server.Errors());
    // What came after STLS was the client's hello, and nothing in clear.
    const std::string after = server.Drained();
    // Fatal, because after[0] on the next line needs at least one byte.
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0], '\x16') << "a TLS handshake record";
    // ClearText holds what the client sent, so the USER in the server's own capability list cannot
    // upset this search.
    EXPECT_EQ(server.ClearText().find("USER"), std::string::npos);
    EXPECT_EQ(server.ClearText().find("PASS"), std::string::npos);
}

TEST_F(TlsTest, HostThatSpokeTlsAndNowOffersNoStlsGetsNoLogin) {
    ScriptedServer server;
    server.Send("+OK ready\r\n").Expect("CAPA").Send("+OK\r\nUSER\r\n.\r\n").WaitForClientClose(3000);
    server.Start();
    Session s;
    // Stands for a host remembered as having spoken TLS: with this set, a capability list without
    // STLS must end in TlsRequired, not in a clear login.
    s.Pop.SetRequireTls(true);
    s.LogIn("demo", "secret");
    s.Start("127.0.0.1", server.Port());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 5000));
    EXPECT_EQ(s.Events.back(), "TlsRequired");
    ASSERT_TRUE(server.WaitFinished(4000));
    EXPECT_TRUE(server.Errors().empty()) << ::testing::PrintToString(server.Errors());
    // CAPA has to go out in clear to learn what the server offers; nothing may follow it.
    EXPECT_EQ(server.ClearText(), "CAPA\r\n");
}

// ------------------------------------------------------------- Dovecot

class DovecotTls : public TlsTest {
protected:
    void SetUp() override {
        TlsTest::SetUp();
        std::string why;
        // A machine without a usable Dovecot skips these tests with the reason. The skip returns
        // from SetUp, and the test body does not run.
        if (!DovecotServer::Available(&why)) GTEST_SKIP() << why;
        Server = std::make_unique<DovecotServer>(std::vector<std::string>{Message});
        Server->EnableTls(Pki->CertificateFile(), Pki->KeyFile());
        std::string error;
        ASSERT_TRUE(Server->Start(&error)) << error;
    }

    // Lines of Dovecot's log that record a login.
    std::vector<std::string> Logins() const {
        std::vector<std::string> lines;
        const std::string log = Server->Log();
        // Each hit is cut at its line end. For a last line still without a newline, find gives
        // npos and substr takes what is left of the log. The log is read anew on each call, so
        // tests can poll this.
        for (std::size_t at = log.find("Login: user=<"); at != std::string::npos; at = log.find("Login: user=<", at + 1)) {
            lines.push_back(log.substr(at, log.find('\n', at) - at));
        }
        return lines;
    }

    // Sets up the whole exchange before Start: a PASS answered with +OK brings RETR, and its reply
    // brings QUIT. The callbacks refer to the caller's session, so it must outlive the event
    // loop's run.
    void LogInAndRetrieve(Session& S) {
        S.LogIn(Server->User(), Server->Password())
            .When("Pass|+OK", [&] { S.Pop.Retr(1); })
            .When("Retr|", [&] { S.Pop.Quit(); });
    }

    std::unique_ptr<DovecotServer> Server;
    // Larger than many TLS records, so the end of the reply comes from bytes
    // that TLS holds more than once.
    const std::string Message = [] {
        std::string text = "From: a@example.org\nSubject: big\n\n";
        for (int i = 0; text.size() < 300000; ++i) text += "line " + std::to_string(i) + " of the body\n";
        return text;
    }();
};

TEST_F(DovecotTls, StlsLoginIsATlsSessionOnTheServer) {
    TrustedAuthority trust(Pki->CaFile());
    Session s;
    LogInAndRetrieve(s);
    s.Start("localhost", Server->Port());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 15000)) << ::testing::PrintToString(s.Events);
    EXPECT_TRUE(s.Has("Stls|+OK"));
    EXPECT_TRUE(s.Has("TlsConnected|TLSv1."));
    EXPECT_FALSE(s.Has("PlainText"));
    EXPECT_TRUE(s.Pop.HasCapability("USER")) << "asked again through TLS";
    EXPECT_FALSE(s.Pop.HasCapability("STLS"));
    ASSERT_TRUE(s.Has("Retr|+OK")) << ::testing::PrintToString(s.Events);
    EXPECT_TRUE(s.Has("Disconnecing|+OK"));
    // The log is polled because Dovecot may write the login line after the client already has its
    // replies.
    ASSERT_TRUE(WaitUntil([&] { return !Logins().empty(); }, 3000)) << Server->Log();
    EXPECT_NE(Logins()[0].find(", TLS"), std::string::npos) << Logins()[0];
}

TEST_F(DovecotTls, Pop3sPortReadsTheGreetingThroughTls) {
    TrustedAuthority trust(Pki->CaFile());
    Session s;
    // Start gets this same port, so the handshake comes first and the greeting is read through
    // TLS, hence TlsConnected as event 0 and no STLS at all.
    s.Pop.SetImplicitTlsPort(Server->TlsPort());
    LogInAndRetrieve(s);
    s.Start("localhost", Server->TlsPort());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 15000)) << ::testing::PrintToString(s.Events);
    ASSERT_GE(s.Events.size(), 2u);
    EXPECT_EQ(s.Events[0].rfind("TlsConnected|TLSv1.", 0), 0u) << s.Events[0];
    EXPECT_EQ(s.Events[1].rfind("Connecting|127.0.0.1|+OK Dovecot", 0), 0u) << s.Events[1];
    EXPECT_FALSE(s.Has("Stls|"));
    const std::string retr = "Retr|+OK";
    auto it = std::find_if(s.Events.begin(), s.Events.end(), [&](const std::string& e) { return e.rfind(retr, 0) == 0; });
    ASSERT_NE(it, s.Events.end()) << ::testing::PrintToString(s.Events);
    EXPECT_NE(it->find("line 1000 of the body\r\n"), std::string::npos);
    // The last seven characters are CRLF, dot, CRLF, a bar and 1, so the reply was delivered right
    // to its terminator.
    EXPECT_EQ(it->substr(it->size() - 7), "\r\n.\r\n|1");
    ASSERT_TRUE(WaitUntil([&] { return !Logins().empty(); }, 3000)) << Server->Log();
    EXPECT_NE(Logins()[0].find(", TLS"), std::string::npos) << Logins()[0];
}

// The user takes a while to trust the certificate; the POP3S greeting has
// come meanwhile and is read once the session goes on.
TEST_F(DovecotTls, Pop3sGreetingThatCameWhileTheUserDecidedIsRead) {
    Session s;
    s.Pop.SetImplicitTlsPort(Server->TlsPort());
    LogInAndRetrieve(s);
    // No authority is trusted here, so the question does come up. The timer leaves the event loop
    // running for 300 ms, time for the greeting to arrive before the answer is given.
    s.When("TlsUntrusted|", [&] { QTimer::singleShot(300, [&] { s.Pop.TrustCertificate(); }); });
    s.Start("localhost", Server->TlsPort());
    // Ended would stop at TlsUntrusted, which is only halfway in this test, so the closing events
    // are listed without it.
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error") || s.Has("Timeout"); }, 15000))
        << ::testing::PrintToString(s.Events);
    EXPECT_TRUE(s.Has("Retr|+OK")) << ::testing::PrintToString(s.Events);
}

// Certificates that fail their checks are put to the user with nothing sent.
struct UntrustedCase {
    const char* Name;
    bool TrustAuthority;
    const char* Host;
    const char* Reason;
};

// WithParamInterface adds only the parameter, since the Test base already comes through
// DovecotTls.
class UntrustedDovecot : public DovecotTls, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedDovecot, IsPutToTheUserAndRefusalSendsNothing) {
    // Held by pointer so that the authority, when the case wants one, stays trusted until the test
    // ends and not just within the if.
    std::unique_ptr<TrustedAuthority> trust;
    if (GetParam().TrustAuthority) trust = std::make_unique<TrustedAuthority>(Pki->CaFile());
    Session s;
    s.LogIn(Server->User(), Server->Password());
    s.When("TlsUntrusted|", [&] { s.Pop.Disconnect(); });
    s.Start(GetParam().Host, Server->Port());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 15000)) << ::testing::PrintToString(s.Events);
    EXPECT_EQ(s.Events.back(), std::string("TlsUntrusted|") + GetParam().Reason + "|" + Pki->Fingerprint());
    EXPECT_EQ(s.Pop.Socket(), 0u);
    // Gives late traffic and log lines time to show up; without the wait the checks for absence
    // below could pass too early.
    RunEventsFor(300);
    EXPECT_TRUE(Logins().empty()) << Server->Log();
    EXPECT_NE(Server->Log().find("no auth attempts"), std::string::npos) << Server->Log();
    EXPECT_EQ(Server->Log().find("user=<" + Server->User()), std::string::npos) << Server->Log();
}

// Each case breaks one check alone: the first has the right name but no trusted authority, the
// second a trusted authority but a name the certificate does not cover.
INSTANTIATE_TEST_SUITE_P(
    Checks, UntrustedDovecot,
    ::testing::Values(UntrustedCase{"UnknownAuthority", false, "localhost", "unable to get local issuer certificate"},
                      UntrustedCase{"WrongName", true, "127.0.0.1", "IP address mismatch"}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST_F(DovecotTls, PinnedCertificateLogsInWithoutAsking) {
    Session s;
    // No authority is trusted in this test, so only the matching fingerprint can let the
    // certificate through.
    s.Pop.SetTlsPin(Pki->Fingerprint());
    LogInAndRetrieve(s);
    s.Start("localhost", Server->Port());
    ASSERT_TRUE(WaitUntil([&] { return Ended(s); }, 15000)) << ::testing::PrintToString(s.Events);
    EXPECT_FALSE(s.Has("TlsUntrusted"));
    EXPECT_TRUE(s.Has("Retr|+OK")) << ::testing::PrintToString(s.Events);
}

}  // namespace
