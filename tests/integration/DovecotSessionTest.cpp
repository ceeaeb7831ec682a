// A whole session of the component, on the real socket layer, against a real
// Dovecot POP3 server on 127.0.0.1 that this test starts and stops.

#include <gtest/gtest.h>

#include "DovecotServer.h"
#include "EventLoop.h"
#include "SessionRecorder.h"

using testsupport::DovecotServer;

namespace {

// The second message is the one the session fetches and deletes. Its three body lines let a
// one-line TOP differ from a full RETR, and the line starting with a dot makes the server double
// that dot on the wire.
const std::vector<std::string> kMessages = {
    "From: Alice <alice@example.org>\nSubject: First\n\nHello one\n",
    "From: Bob <bob@example.org>\nSubject: Second\n\nBody two\n.dot line\nlast line\n",
    "From: Carol <carol@example.org>\nSubject: Third\n\nHello three\n",
};

// Size as the server counts it: with CRLF line ends.
int CrlfSize(const std::string& Text) {
    // The stored texts end lines with a bare \n, so each counts as two bytes: the three messages
    // give 62, 80 and 64.
    int size = 0;
    for (char c : Text) size += c == '\n' ? 2 : 1;
    return size;
}

class DovecotSession : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A skip in SetUp also keeps the test body from running, so no test dereferences the null
        // Server.
        if (!DovecotServer::Available(&why)) GTEST_SKIP() << why;
        Server = std::make_unique<DovecotServer>(kMessages);
        std::string error;
        ASSERT_TRUE(Server->Start(&error)) << error;
    }
    std::unique_ptr<DovecotServer> Server;
};

TEST_F(DovecotSession, FullSessionDeletesTheMessageForReal) {
    const int total = CrlfSize(kMessages[0]) + CrlfSize(kMessages[1]) + CrlfSize(kMessages[2]);
    Session s;
    // Each handler sends the next command only once the previous reply's event has arrived, so one
    // command is outstanding at a time. The handlers must be in place before Start.
    s.LogIn(Server->User(), Server->Password())
        .When("Pass|", [&] { s.Pop.Stat(); })
        .When("Stat|", [&] { s.Pop.Top(2); })
        .When("Top|", [&] { s.Pop.List(2); })
        .When("List|", [&] { s.Pop.Retr(2); })
        .When("Retr|", [&] { s.Pop.Dele(2); })
        .When("Dele|", [&] { s.Pop.Quit(); });
    s.Start("127.0.0.1", Server->Port());
    // Error and Timeout also end the wait, so a broken session fails promptly with its events
    // printed instead of using up the 15 seconds.
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error") || s.Has("Timeout"); }, 15000))
        << ::testing::PrintToString(s.Events);
    // Dovecot without TLS offers no STLS: the session goes on in plain text.
    ASSERT_GE(s.Events.size(), 3u);
    // rfind with position 0 is a prefix test; the rest of the reply is the server's own wording.
    EXPECT_EQ(s.Events[1].rfind("Capa|+OK", 0), 0u) << s.Events[1];
    EXPECT_EQ(s.Events[2], "PlainText");
    EXPECT_TRUE(s.Pop.HasCapability("USER"));
    const auto events = s.Protocol();
    ASSERT_EQ(events.size(), 10u) << ::testing::PrintToString(s.Events);

    EXPECT_EQ(events[0].rfind("Connecting|127.0.0.1|+OK", 0), 0u) << events[0];
    EXPECT_EQ(events[1].rfind("User|+OK", 0), 0u) << events[1];
    EXPECT_EQ(events[2].rfind("Pass|+OK", 0), 0u) << events[2];
    // With 62 + 80 + 64 = 206 this is "Stat|+OK 3 206|1|3|206": the status line, the success flag,
    // the message count and the total size.
    EXPECT_EQ(events[3], "Stat|+OK 3 " + std::to_string(total) + "|1|3|" + std::to_string(total));
    EXPECT_EQ(events[4], "TopDecode|Second|Bob <bob@example.org>");
    EXPECT_EQ(events[5].rfind("Top|+OK", 0), 0u);
    // The end line comes right after the first body line, which proves that TOP stopped before
    // ".dot line".
    EXPECT_NE(events[5].find("\r\n\r\nBody two\r\n.\r\n|1"), std::string::npos) << events[5];
    EXPECT_EQ(events[6], "List|+OK 2 " + std::to_string(CrlfSize(kMessages[1])) + "\r\n|1|" +
                               std::to_string(CrlfSize(kMessages[1])));
    // The whole message, its dotted line doubled, then the end line.
    EXPECT_EQ(events[7].rfind("Retr|+OK", 0), 0u);
    EXPECT_NE(events[7].find("\r\nBody two\r\n..dot line\r\nlast line\r\n.\r\n|1"), std::string::npos)
        << events[7];
    EXPECT_NE(events[7].find("Subject: Second\r\n"), std::string::npos);
    EXPECT_EQ(events[8].rfind("Dele|+OK", 0), 0u) << events[8];
    EXPECT_EQ(events[9].rfind("Disconnecing|+OK", 0), 0u) << events[9];
    EXPECT_EQ(s.Pop.Socket(), 0u);

    // Gone on the server: two files left, and a new session counts two.
    ASSERT_TRUE(WaitUntil([&] { return Server->MailFiles().size() == 2; }, 3000));
    Session again;
    again.LogIn(Server->User(), Server->Password())
        .When("Pass|", [&] { again.Pop.Stat(); })
        .When("Stat|", [&] { again.Pop.Quit(); });
    again.Start("127.0.0.1", Server->Port());
    ASSERT_TRUE(WaitUntil([&] { return again.Has("Disconnecing") || again.Has("Error"); }, 15000));
    // Without the second message 62 + 64 = 126 bytes remain.
    const int left = CrlfSize(kMessages[0]) + CrlfSize(kMessages[2]);
    EXPECT_TRUE(again.Has("Stat|+OK 2 " + std::to_string(left) + "|1|2|" + std::to_string(left)))
        << ::testing::PrintToString(again.Events);
}

TEST_F(DovecotSession, WrongPasswordIsANegativeReply) {
    Session s;
    // The Pass event fires for a refusal too, so QUIT still goes out and the session can end.
    s.LogIn(Server->User(), "wrong").When("Pass|", [&] { s.Pop.Quit(); });
    s.Start("127.0.0.1", Server->Port());
    ASSERT_TRUE(WaitUntil([&] { return s.Has("Disconnecing") || s.Has("Error"); }, 15000));
    const auto events = s.Protocol();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[2].rfind("Pass|-ERR", 0), 0u) << events[2];
    // The event's last field is the success flag, 0 for a negative reply.
    EXPECT_EQ(events[2].substr(events[2].size() - 2), "|0");
}

}  // namespace
