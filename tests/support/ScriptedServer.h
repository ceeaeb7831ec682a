#pragma once
// A one-connection TCP server on 127.0.0.1 that plays a fixed script, for
// tests of the POP3 client. It runs on its own thread with plain POSIX
// sockets, so tests can drive the client from the main thread (or a Qt event
// loop) while the server answers.
//
//   testsupport::ScriptedServer server;
//   server.Send("+OK ready\r\n").Expect("USER demo").Send("+OK\r\n")
//         .Expect("PASS secret").Send("-ERR no\r\n").WaitForClientClose(2000);
//   server.Start();
//   ... connect the client to 127.0.0.1:server.Port() ...
//   EXPECT_TRUE(server.WaitFinished(5000));
//   EXPECT_THAT(server.Errors(), IsEmpty());
//
// The server accepts one connection, closes its listening socket (a second
// connection attempt is refused) and then runs the steps in order. A
// StartTls step makes it the TLS server of the connection from there on, so
// scripts can play STLS or POP3S; ClearText() then tells exactly which bytes
// the client sent before TLS began. A script
// that ends without Close() leaves the connection open until Stop(): an empty
// script is a server that accepts and never answers.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct ssl_st;
struct ssl_ctx_st;

namespace testsupport {

class ScriptedServer {
public:
    ScriptedServer();
    ~ScriptedServer();

    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // Script steps; add them before Start(). Adding a step after Start()
    // throws std::logic_error.

    // Writes exactly these bytes (NUL bytes and multi-megabyte payloads
    // included). TCP_NODELAY is on, so a Send followed by a Pause reaches the
    // client as a separate segment.
    ScriptedServer& Send(std::string bytes);
    // Writes `piece` `times` times over, without holding all of it in
    // memory: a server that sends without end, as far as a client can tell.
    // A client that closes the connection meanwhile abandons the script.
    ScriptedServer& Repeat(std::string piece, std::uint64_t times);
    // Reads one line ending in "\r\n" and records it (without the "\r\n") in
    // Received(). A line different from `line` is recorded in Errors(); an
    // empty `line` accepts any line. Bytes after the line are kept for the
    // next step.
    ScriptedServer& Expect(std::string line);
    // Sleeps, so that what was sent before and after arrives in separate
    // reads.
    ScriptedServer& Pause(int milliseconds);
    // Orderly close: the client sees end of stream after all data sent so
    // far. (The server only shuts down its sending side here, and releases
    // the socket in Stop(), so bytes the client still sends never turn the
    // close into a connection reset.)
    ScriptedServer& Close();
    // Abortive close: the connection is reset (SO_LINGER with a zero time,
    // then close), so the client's next read fails with ECONNRESET and bytes
    // it has not read yet are lost. Steps after it fail.
    ScriptedServer& Reset();
    // Waits until the client closes its end. Timing out, or receiving data
    // instead (including unread bytes left from earlier Expects), is
    // recorded in Errors().
    ScriptedServer& WaitForClientClose(int timeoutMs);
    // Runs the server side of a TLS handshake with the certificate chain and
    // key in these PEM files; the later steps go through TLS. A handshake
    // that fails or does not end within 5 s is recorded in Errors() and
    // abandons the script, and so are clear-text bytes the client sent ahead
    // of it.
    ScriptedServer& StartTls(std::string certificateFile, std::string keyFile);
    // Reads whatever the client sends until it closes its end, keeping the
    // bytes in Drained(). Only a timeout is an error.
    ScriptedServer& Drain(int timeoutMs);

    // Binds 127.0.0.1 on a free port chosen by the system (or on `port`,
    // where a test needs a server on the port of an earlier one), listens and
    // starts the script thread. Throws std::system_error if the socket cannot
    // be set up, std::logic_error if called twice.
    void Start(uint16_t port = 0);
    // The listening port; valid after Start().
    uint16_t Port() const;

    // Waits until the script has run to its end. Returns false on timeout,
    // or as soon as the script has been abandoned after an error that makes
    // going on pointless (the client closed or reset the connection, a send
    // failed); that error is in Errors().
    bool WaitFinished(int timeoutMs);
    // Lines received by Expect steps so far, without "\r\n".
    std::vector<std::string> Received() const;
    // Mismatches, timeouts and I/O errors so far. Stopping the server while
    // a step is still in progress is recorded here too.
    std::vector<std::string> Errors() const;
    // Whether a client has connected.
    bool Accepted() const;
    // The bytes received before TLS began (all of them if it never did).
    std::string ClearText() const;
    // The bytes a Drain step received.
    std::string Drained() const;

    // Wakes the script thread wherever it blocks, joins it and closes all
    // sockets. Idempotent; the destructor calls it.
    void Stop();

private:
    enum class StepKind { Send, Repeat, Expect, Pause, Close, Reset, WaitForClientClose, StartTls, Drain };
    struct Step {
        StepKind kind;
        std::string text;
        int milliseconds = 0;
        std::string text2 = {};
        std::uint64_t times = 0;
    };
    enum class State { NotStarted, Running, Completed, Abandoned, Interrupted };
    enum class Wait { Ready, Woken, TimedOut };

    ScriptedServer& Add(Step step);
    void Run();
    bool RunStep(size_t index, const Step& step);
    bool DoSend(size_t index, const std::string& bytes);
    bool DoRepeat(size_t index, const Step& step);
    bool DoExpect(size_t index, const std::string& line);
    bool DoWaitForClientClose(size_t index, int timeoutMs);
    bool DoStartTls(size_t index, const Step& step);
    bool DoDrain(size_t index, int timeoutMs);
    // recv and send on the connection, through TLS once it runs. On -1 with
    // errno EAGAIN, *events says what to wait for.
    ssize_t Receive(char* buffer, size_t size, short* events);
    ssize_t Transmit(const char* data, size_t size, short* events);
    // Waits until `fd` is ready for `events` or Stop() wakes the thread.
    // A negative timeout waits without limit.
    Wait WaitFor(int fd, short events, int timeoutMs);
    void AddError(std::string message);
    void Finish(State state);

    std::vector<Step> steps_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    int connFd_ = -1;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    bool started_ = false;
    bool stopped_ = false;
    bool sendClosed_ = false;
    // Bytes received beyond the last complete line.
    std::string inbox_;
    std::thread thread_;
    ssl_ctx_st* sslContext_ = nullptr;
    ssl_st* ssl_ = nullptr;

    mutable std::mutex mutex_;
    std::condition_variable stateChanged_;
    State state_ = State::NotStarted;
    bool accepted_ = false;
    std::vector<std::string> received_;
    std::vector<std::string> errors_;
    std::string clearText_;
    std::string drained_;
};

// A port on 127.0.0.1 where nothing listens, so a connection attempt is
// refused: a socket is bound to port 0 and closed without listening.
uint16_t RefusedPort();

}  // namespace testsupport
