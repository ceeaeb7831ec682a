// Checks of the servers the POP3 client tests run against: the scripted TCP
// server and the Dovecot harness, each driven by a raw socket client so that
// a fault in them cannot hide behind a fault in the client under test.

#include "DovecotServer.h"
#include "RawClient.h"
#include "ScriptedServer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testsupport::DovecotServer;
using testsupport::RawClient;
using testsupport::ScriptedServer;
using Clock = std::chrono::steady_clock;

// A payload in which every position is distinguishable, so a lost, doubled
// or reordered chunk shows up in the comparison.
std::string Pattern(size_t size) {
    std::string bytes(size, '\0');
    // A fixed seed gives the same bytes on every run, so a failure can be repeated.
    uint32_t state = 12345;
    for (size_t i = 0; i < size; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, which the generator relies on. From
        // 12345 the first state is 3554416254.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are taken because the low bits of such a generator repeat after very short
        // periods. The first state gives the byte 0xDC.
        bytes[i] = static_cast<char>(state >> 16);
    }
    return bytes;
}

// Measured on the steady clock, so a change of the system time cannot upset the limits checked
// with it; fractions of a millisecond are cut off.
long MillisecondsSince(Clock::time_point start) {
    return static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// A client's connect can succeed as soon as the kernel has queued the connection, before the
// server thread has accepted it, so tests that depend on the accept poll for it here. The flag is
// read before the deadline, so even a limit of 0 checks once.
bool WaitUntilAccepted(const ScriptedServer& server, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!server.Accepted()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(ScriptedServerTest, SendsBytesExactlyIncludingNulAndLargePayload) {
    // The length is passed because the literal would otherwise end at its zero byte: 5 bytes
    // before it, the zero itself, and 9 after it make 15.
    const std::string greeting("+OK a\0b ready\r\n", 15);
    ASSERT_EQ(greeting[5], '\0');
    const std::string payload = Pattern(3 * 1024 * 1024);

    ScriptedServer server;
    server.Send(greeting).Send(payload).Send(".\r\n").Close();
    server.Start();
    ASSERT_NE(server.Port(), 0);

    RawClient client;
    int error = -1;
    ASSERT_TRUE(client.Connect(server.Port(), &error)) << std::strerror(error);
    const auto received = client.ReadUntilClosed(20000);
    ASSERT_TRUE(received.has_value());
    // Must hold before the parts are compared: substr and compare throw when the start lies past
    // the end of a short answer. The 3 added is the closing ".\r\n".
    ASSERT_EQ(received->size(), greeting.size() + payload.size() + 3);
    EXPECT_EQ(received->substr(0, greeting.size()), greeting);
    EXPECT_TRUE(received->compare(greeting.size(), payload.size(), payload) == 0)
        << "the 3 MB payload arrived altered";
    EXPECT_EQ(received->substr(greeting.size() + payload.size()), ".\r\n");

    EXPECT_TRUE(server.WaitFinished(5000));
    EXPECT_TRUE(server.Accepted());
    EXPECT_THAT(server.Errors(), IsEmpty());
}

// A mismatch is noted but does not stop the script, and Expect with an empty text takes whatever
// line comes. That is why NOOP passes and "+OK done" is still sent after the wrong password.
TEST(ScriptedServerTest, ExpectRecordsLinesAcrossReadsAndReportsMismatches) {
    ScriptedServer server;
    server.Send("+OK ready\r\n")
        .Expect("USER demo")
        .Expect("PASS secret")
        .Expect("")
        .Send("+OK done\r\n")
        .WaitForClientClose(5000);
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_EQ(client.ReadLine(), "+OK ready");
    // One line split over two writes, then two lines in one write: the
    // server has to join the first and keep the rest for the next Expect.
    ASSERT_TRUE(client.SendAll("USER de"));
    // Gives the server time to read "USER de" by itself, so that joining the line is really put to
    // the test.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(client.SendAll("mo\r\nPASS wrong\r\nNOOP\r\n"));
    EXPECT_EQ(client.ReadLine(), "+OK done");
    // The script's last step waits for this close; without it the step would run into its 5 second
    // limit and add an error.
    client.Close();

    ASSERT_TRUE(server.WaitFinished(5000));
    EXPECT_THAT(server.Received(), ElementsAre("USER demo", "PASS wrong", "NOOP"));
    const auto errors = server.Errors();
    // One error only, for PASS; its text must name both the expected and the received line.
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("PASS secret"));
    EXPECT_THAT(errors[0], HasSubstr("PASS wrong"));
}

TEST(ScriptedServerTest, PauseSplitsWhatTheClientReads) {
    ScriptedServer server;
    server.Send("+OK fir").Pause(500).Send("st\r\n");
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    // Exactly the bytes sent before the pause, so this read returns while the server is still
    // pausing and the clock below starts near the beginning of the 500 ms. The 250 ms asked for
    // afterwards leave room for slow scheduling.
    EXPECT_EQ(client.ReadExactly(7), "+OK fir");
    const auto firstPart = Clock::now();
    EXPECT_EQ(client.ReadLine(), "st");
    // Had the first bytes been held back until the pause was over, both
    // parts would have arrived together.
    EXPECT_GE(MillisecondsSince(firstPart), 250);
    EXPECT_TRUE(server.WaitFinished(5000));
    EXPECT_THAT(server.Errors(), IsEmpty());
}

// An orderly close gives end of stream; a reset gives ECONNRESET, not 0.
TEST(ScriptedServerTest, CloseEndsTheStreamAndResetBreaksIt) {
    for (const bool reset : {false, true}) {
        SCOPED_TRACE(reset ? "Reset" : "Close");
        ScriptedServer server;
        // The script reads QUIT before it closes. Closing a TCP socket with unread data can send a
        // reset, which would blur the difference between the two cases.
        server.Send("+OK\r\n").Expect("QUIT");
        if (reset) {
            server.Reset();
        } else {
            server.Close();
        }
        server.Start();

        RawClient client;
        ASSERT_TRUE(client.Connect(server.Port()));
        EXPECT_EQ(client.ReadLine(), "+OK");
        ASSERT_TRUE(client.SendLine("QUIT"));
        // Waiting here means that the close or reset has been carried out before the client's read
        // is timed.
        ASSERT_TRUE(server.WaitFinished(5000));
        EXPECT_THAT(server.Errors(), IsEmpty());
        const auto start = Clock::now();
        // An empty string means an orderly end with no further bytes, while no value means that
        // the read failed, so the two outcomes cannot be confused.
        const std::optional<std::string> rest = client.ReadUntilClosed(3000);
        EXPECT_LT(MillisecondsSince(start), 1500) << "the client learns of it at once";
        if (reset) {
            EXPECT_EQ(rest, std::nullopt) << "a reset is a failed read, not an end of stream";
        } else {
            EXPECT_EQ(rest, "");
        }
    }
}

TEST(ScriptedServerTest, EmptyScriptAcceptsAndNeverAnswers) {
    ScriptedServer server;
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(WaitUntilAccepted(server, 5000));
    // A script without steps counts as finished at once, although the connection is kept open
    // until Stop.
    EXPECT_TRUE(server.WaitFinished(5000));
    // The connection stays open and silent: no data, no end of stream.
    EXPECT_EQ(client.ReadLine(300), std::nullopt);
    // Sending succeeds because the connection is still up; the silence after it shows that the
    // server answers nothing outside its script.
    EXPECT_TRUE(client.SendLine("USER demo"));
    EXPECT_EQ(client.ReadLine(200), std::nullopt);

    server.Stop();
    // Now it is closed.
    EXPECT_EQ(client.ReadUntilClosed(5000), "");
    EXPECT_THAT(server.Errors(), IsEmpty());
}

TEST(ScriptedServerTest, AcceptsOnlyOneConnection) {
    ScriptedServer server;
    server.Send("+OK\r\n");
    server.Start();

    RawClient first;
    ASSERT_TRUE(first.Connect(server.Port()));
    EXPECT_EQ(first.ReadLine(), "+OK");
    // The first connection is still open at this point, so the refusal below comes from a
    // listening socket that is already closed, not from the end of the server.
    ASSERT_TRUE(server.WaitFinished(5000));

    RawClient second;
    int error = 0;
    EXPECT_FALSE(second.Connect(server.Port(), &error));
    EXPECT_EQ(error, ECONNREFUSED);
}

TEST(ScriptedServerTest, ClientCloseDuringExpectAbandonsTheScript) {
    ScriptedServer server;
    server.Send("+OK\r\n").Expect("USER demo").Send("+OK\r\n");
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_EQ(client.ReadLine(), "+OK");
    // No line end follows, so the fragment never becomes a line: it is quoted in the error but
    // does not appear in Received().
    ASSERT_TRUE(client.SendAll("USER de"));
    client.Close();

    const auto start = Clock::now();
    // False, because the steps after the abandoned Expect were never run; the time check shows
    // that this is known well before the 5 seconds are up.
    EXPECT_FALSE(server.WaitFinished(5000));
    EXPECT_LT(MillisecondsSince(start), 2000) << "an abandoned script should not wait for the timeout";
    const auto errors = server.Errors();
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("closed"));
    EXPECT_THAT(errors[0], HasSubstr("USER de"));
    EXPECT_THAT(server.Received(), IsEmpty());
}

TEST(ScriptedServerTest, WaitForClientCloseReportsTimeoutAndStrayBytes) {
    ScriptedServer server;
    // The client sends a line and stays connected, breaking the step in both ways: bytes nobody
    // expected, then no close within 200 ms. The errors are recorded in that order.
    server.Send("+OK\r\n").WaitForClientClose(200);
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_EQ(client.ReadLine(), "+OK");
    ASSERT_TRUE(client.SendLine("QUIT"));

    // True in spite of the errors: a failed wait for the close is reported but still counts as a
    // completed step, unlike an Expect cut off by the client.
    ASSERT_TRUE(server.WaitFinished(5000));
    const auto errors = server.Errors();
    ASSERT_EQ(errors.size(), 2u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("QUIT"));
    EXPECT_THAT(errors[1], HasSubstr("did not close"));
}

TEST(ScriptedServerTest, StopReturnsPromptlyWhileWaitingForAClient) {
    ScriptedServer server;
    server.Send("+OK\r\n");
    server.Start();
    // Lets the server thread reach its wait for a client, so that Stop has to interrupt that wait
    // and not merely forestall it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    const auto start = Clock::now();
    server.Stop();
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(server.Accepted());
    // A limit of 0 only asks for the present state: no client came, so the script never ran.
    EXPECT_FALSE(server.WaitFinished(0));
    server.Stop();  // a second call is harmless
}

TEST(ScriptedServerTest, StopReturnsPromptlyWhileExpecting) {
    ScriptedServer server;
    server.Send("+OK\r\n").Expect("USER demo").Send("+OK\r\n");
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    EXPECT_EQ(client.ReadLine(), "+OK");
    // By now the server has sent its greeting and is waiting for the USER line, the wait that Stop
    // must break.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    const auto start = Clock::now();
    server.Stop();
    EXPECT_LT(MillisecondsSince(start), 1000);
    EXPECT_FALSE(server.WaitFinished(0));
    const auto errors = server.Errors();
    // An interrupted Expect leaves one error, which says that the server was stopped and which
    // line it was waiting for.
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("stopped"));
    EXPECT_THAT(errors[0], HasSubstr("USER demo"));
    EXPECT_EQ(client.ReadUntilClosed(5000), "");
}

TEST(ScriptedServerTest, StopReturnsPromptlyWhileSendingToAClientThatDoesNotRead) {
    // Far more than the socket buffers on both ends hold, so the send blocks.
    ScriptedServer server;
    // The 64 MB go out as one step, so the server is held inside a single send and Stop has to end
    // it there.
    server.Send(std::string(64 * 1024 * 1024, 'x'));
    server.Start();

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(WaitUntilAccepted(server, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Confirms that the send is still blocked; had the buffers taken everything, stopping would
    // prove nothing.
    EXPECT_FALSE(server.WaitFinished(0));

    const auto start = Clock::now();
    server.Stop();
    EXPECT_LT(MillisecondsSince(start), 1000);
    const auto errors = server.Errors();
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
    EXPECT_THAT(errors[0], HasSubstr("stopped"));
}

TEST(ScriptedServerTest, RefusedPortRefusesConnections) {
    const uint16_t port = testsupport::RefusedPort();
    // Port 0 cannot be connected to, so it would make the refusal below meaningless.
    ASSERT_NE(port, 0);
    RawClient client;
    int error = 0;
    EXPECT_FALSE(client.Connect(port, &error));
    EXPECT_EQ(error, ECONNREFUSED) << std::strerror(error);
}

// The size the server reports for a message: every line end counts as CRLF.
size_t SizeWithCrlf(const std::string& message) {
    size_t size = message.size();
    for (size_t i = 0; i < message.size(); ++i) {
        // Only a bare LF adds a byte; one that follows CR is already counted with it. "a\nb\r\n"
        // has 5 bytes and gives 6. Testing i == 0 first keeps the look back from leaving the
        // string.
        if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) ++size;
    }
    return size;
}

// Reads a POP3 multi-line answer after its status line, up to the final
// ".", and returns the lines with the dot-stuffing removed.
std::vector<std::string> ReadMultiLine(RawClient& client) {
    std::vector<std::string> lines;
    for (;;) {
        const auto line = client.ReadLine();
        // A missing line means a closed connection or a timeout. The failure is recorded and the
        // lines so far are returned, so the caller's comparison shows how far the answer got.
        if (!line) {
            ADD_FAILURE() << "multi-line answer ended early";
            return lines;
        }
        // Compared before any dot is removed: a content line "." travels as ".." and must not be
        // taken for the end.
        if (*line == ".") return lines;
        // Only one leading dot is dropped, so "..dot" on the wire becomes ".dot".
        lines.push_back(line->rfind(".", 0) == 0 ? line->substr(1) : *line);
    }
}

TEST(DovecotServerTest, PopRoundTripDeletesAMessage) {
    std::string why;
    if (!DovecotServer::Available(&why)) {
        GTEST_SKIP() << why;
    }
    // LF and CRLF line ends, 8-bit bytes and a line needing dot-stuffing.
    const std::vector<std::string> messages = {
        "From: Alice <alice@example.org>\nSubject: First\n\nHello.\n",
        "From: Ivan <ivan@example.ru>\r\nSubject: \xf0\xd2\xc9\xd7\xc5\xd4\r\n\r\n.dot\r\nBye.\r\n",
        "From: Bob <bob@example.com>\nSubject: Third\n\nThree\nlines\nhere\n",
    };
    size_t octets = 0;
    for (const std::string& message : messages) {
        // The first message is 55 bytes with four bare LF, so it counts as 59; the sum of all
        // three is what STAT must report.
        octets += SizeWithCrlf(message);
    }

    DovecotServer server(messages, "alice", "pw-123");
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const std::string folder = server.Folder();
    ASSERT_TRUE(std::filesystem::is_directory(folder));
    const auto filesBefore = server.MailFiles();
    ASSERT_EQ(filesBefore.size(), 3u);
    // File order has to follow message order, because the checks after QUIT take filesBefore[0] as
    // message 1 and filesBefore[2] as message 3.
    ASSERT_TRUE(std::is_sorted(filesBefore.begin(), filesBefore.end()));

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    const auto greeting = client.ReadLine();
    ASSERT_TRUE(greeting.has_value());
    EXPECT_EQ(greeting->rfind("+OK", 0), 0u) << *greeting;

    ASSERT_TRUE(client.SendLine("USER " + server.User()));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    ASSERT_TRUE(client.SendLine("PASS " + server.Password()));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");

    ASSERT_TRUE(client.SendLine("STAT"));
    EXPECT_EQ(client.ReadLine(), "+OK 3 " + std::to_string(octets));

    // Message n is messages[n-1].
    ASSERT_TRUE(client.SendLine("LIST"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    EXPECT_THAT(ReadMultiLine(client),
                ElementsAre("1 " + std::to_string(SizeWithCrlf(messages[0])),
                            "2 " + std::to_string(SizeWithCrlf(messages[1])),
                            "3 " + std::to_string(SizeWithCrlf(messages[2]))));

    ASSERT_TRUE(client.SendLine("RETR 2"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    EXPECT_THAT(ReadMultiLine(client),
                ElementsAre("From: Ivan <ivan@example.ru>", "Subject: \xf0\xd2\xc9\xd7\xc5\xd4", "",
                            ".dot", "Bye."));

    ASSERT_TRUE(client.SendLine("DELE 1"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    // DELE only marks the message; the file goes at QUIT.
    EXPECT_EQ(server.MailFiles().size(), 3u);

    ASSERT_TRUE(client.SendLine("QUIT"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    // The server must close the connection by itself after QUIT. Reading to the end also makes
    // sure the session is over before the mail files are counted.
    EXPECT_EQ(client.ReadUntilClosed(5000), "");

    const auto filesAfter = server.MailFiles();
    ASSERT_EQ(filesAfter.size(), 2u) << testing::PrintToString(filesAfter);
    // Message 1 is the one gone (RETR may have renamed message 2's file).
    for (const std::string& name : filesAfter) {
        EXPECT_NE(name, filesBefore[0]);
    }
    EXPECT_THAT(filesAfter, testing::Contains(filesBefore[2]));

    // Port and folder are both saved before Stop, so that the checks after it do not depend on
    // what a stopped server still reports.
    const uint16_t port = server.Port();
    server.Stop();
    EXPECT_FALSE(std::filesystem::exists(folder));
    RawClient late;
    int connectError = 0;
    EXPECT_FALSE(late.Connect(port, &connectError));
    EXPECT_EQ(connectError, ECONNREFUSED);
}

// A delivery whose file cannot be written whole (here the last bytes fail
// as the file is closed, past a file size limit) puts nothing in the
// mailbox; the next one is numbered on from the messages really there.
TEST(DovecotServerTest, MessageThatCannotBeWrittenWholeIsNotAdded) {
    std::string why;
    if (!DovecotServer::Available(&why)) {
        GTEST_SKIP() << why;
    }
    DovecotServer server({"From: a@example.org\nSubject: one\n\nfirst\n"});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    const auto filesBefore = server.MailFiles();
    ASSERT_EQ(filesBefore.size(), 1u);

    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Only the soft limit is lowered. The hard limit stays as it was, so an unprivileged process
    // can raise the soft one again afterwards.
    rlimit small = saved;
    small.rlim_cur = 16;
    // Exceeding the file size limit raises SIGXFSZ, which by default ends the process. With the
    // signal ignored, the write fails with an error that AddMessage can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The message is 219 bytes against a limit of 16. The result is kept in a variable and checked
    // only after the limit is restored, since the limit covers every file this process writes,
    // test output included.
    const bool added = server.AddMessage("Subject: too big\n\n" + std::string(200, 'x') + "\n");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Put back after the limit, so that no write can meet the low limit with the default action in
    // force.
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(added);
    EXPECT_EQ(server.MailFiles(), filesBefore);
    EXPECT_TRUE(std::filesystem::is_empty(server.Folder() + "/mail/demo/Maildir/tmp"));

    const std::string second = "Subject: two\n\nsecond\n";
    ASSERT_TRUE(server.AddMessage(second));
    const auto filesAfter = server.MailFiles();
    ASSERT_EQ(filesAfter.size(), 2u);
    // Number 2, not 3: the failed delivery used up no number.
    EXPECT_THAT(filesAfter[1], HasSubstr("M000002"));

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.ReadLine().has_value());
    ASSERT_TRUE(client.SendLine("USER demo"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    ASSERT_TRUE(client.SendLine("PASS secret"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    // Fetching it through the server shows that message 2 is the second delivery, with nothing of
    // the failed one in between.
    ASSERT_TRUE(client.SendLine("RETR 2"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    EXPECT_THAT(ReadMultiLine(client), ElementsAre("Subject: two", "", "second"));
    ASSERT_TRUE(client.SendLine("QUIT"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
}

TEST(DovecotServerTest, WrongPasswordIsRefused) {
    std::string why;
    if (!DovecotServer::Available(&why)) {
        GTEST_SKIP() << why;
    }
    DovecotServer server({"From: a@example.org\nSubject: x\n\ny\n"});
    std::string error;
    ASSERT_TRUE(server.Start(&error)) << error;
    // The server was built without credentials, so these are its defaults, which the delivery test
    // above also logs in with.
    EXPECT_EQ(server.User(), "demo");
    EXPECT_EQ(server.Password(), "secret");

    RawClient client;
    ASSERT_TRUE(client.Connect(server.Port()));
    ASSERT_TRUE(client.ReadLine().has_value());
    ASSERT_TRUE(client.SendLine("USER demo"));
    // USER is accepted whatever follows; the refusal may come only at PASS, so the reply does not
    // tell which half was wrong.
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 3), "+OK");
    ASSERT_TRUE(client.SendLine("PASS not-the-password"));
    EXPECT_EQ(client.ReadLine().value_or("").substr(0, 4), "-ERR");
}

}  // namespace
