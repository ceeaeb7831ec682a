#include "ScriptedServer.h"

#include <algorithm>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Must be called straight after the failure, before anything else can change errno.
[[noreturn]] void ThrowErrno(const char* what) {
    throw std::system_error(errno, std::generic_category(), what);
}

// Resetting the descriptor to -1 makes a second call do nothing, so a number the system has since
// reused is not closed by mistake.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// Bytes shown in error messages: printable ASCII as it is, the rest escaped,
// long texts shortened.
std::string Quote(const std::string& bytes) {
    // The limit counts input bytes, not escaped output: a 250-byte text shows its first 200 bytes,
    // the closing quote and then "... (250 bytes)".
    constexpr size_t kShown = 200;
    std::string out = "\"";
    for (size_t i = 0; i < bytes.size() && i < kShown; ++i) {
        // Where char is signed, a byte such as 0xff would otherwise be negative and print as
        // ffffffff instead of ff.
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        switch (c) {
        case '\r': out += "\\r"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        default:
            if (c >= 0x20 && c < 0x7f) {
                out += static_cast<char>(c);
            } else {
                // Room for the backslash, the x, two digits and the terminating null.
                char hex[5];
                std::snprintf(hex, sizeof hex, "\\x%02x", c);
                out += hex;
            }
        }
    }
    out += '"';
    if (bytes.size() > kShown) {
        out += "... (" + std::to_string(bytes.size()) + " bytes)";
    }
    return out;
}

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Asks the kernel for the port the socket really has, which is needed after binding to port 0.
uint16_t LocalPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ThrowErrno("getsockname");
    }
    return ntohs(address.sin_port);
}

}  // namespace

ScriptedServer::ScriptedServer() = default;

// The thread has to be joined first: destroying a std::thread that is still joinable terminates
// the program.
ScriptedServer::~ScriptedServer() {
    Stop();
}

// The script thread reads steps_ without a lock, so the list must not change once Start has been
// called.
ScriptedServer& ScriptedServer::Add(Step step) {
    if (started_) {
        throw std::logic_error("ScriptedServer: steps must be added before Start()");
    }
    steps_.push_back(std::move(step));
    return *this;
}

ScriptedServer& ScriptedServer::Send(std::string bytes) {
    return Add({StepKind::Send, std::move(bytes), 0});
}

ScriptedServer& ScriptedServer::Repeat(std::string piece, std::uint64_t times) {
    // DoRepeat divides by the length of the piece, so it must not be empty.
    if (piece.empty()) throw std::logic_error("ScriptedServer: Repeat needs bytes to repeat");
    Step step{StepKind::Repeat, std::move(piece), 0};
    step.times = times;
    return Add(std::move(step));
}

ScriptedServer& ScriptedServer::Expect(std::string line) {
    return Add({StepKind::Expect, std::move(line), 0});
}

ScriptedServer& ScriptedServer::Pause(int milliseconds) {
    return Add({StepKind::Pause, {}, milliseconds});
}

ScriptedServer& ScriptedServer::Close() {
    return Add({StepKind::Close, {}, 0});
}

ScriptedServer& ScriptedServer::Reset() {
    return Add({StepKind::Reset, {}, 0});
}

ScriptedServer& ScriptedServer::WaitForClientClose(int timeoutMs) {
    return Add({StepKind::WaitForClientClose, {}, timeoutMs});
}

ScriptedServer& ScriptedServer::StartTls(std::string certificateFile, std::string keyFile) {
    // The step carries the certificate path in text and the key path in text2. Neither file is
    // opened before the step runs, so a bad path shows up in Errors() and not here.
    return Add({StepKind::StartTls, std::move(certificateFile), 0, std::move(keyFile)});
}

ScriptedServer& ScriptedServer::Drain(int timeoutMs) {
    return Add({StepKind::Drain, {}, timeoutMs});
}

// Setup failures are thrown on the calling thread as std::system_error. The socket already listens
// when the script thread is launched, so a client may connect as soon as this returns. After a
// failure started_ stays true, so the object cannot be started again, and Stop closes whatever was
// opened.
void ScriptedServer::Start(uint16_t port) {
    if (started_) {
        throw std::logic_error("ScriptedServer: Start() called twice");
    }
    started_ = true;

    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
        ThrowErrno("pipe2");
    }
    wakeRead_ = pipeFds[0];
    wakeWrite_ = pipeFds[1];

    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd_ < 0) {
        ThrowErrno("socket");
    }
    // A later server of the same test may take this port over while the
    // connection here is still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = Loopback(port);
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ThrowErrno("bind 127.0.0.1");
    }
    if (::listen(listenFd_, 1) != 0) {
        ThrowErrno("listen");
    }
    // With port 0 the kernel picks a free port, so the number is read back. It is stored before
    // the thread exists, which is why Port() needs no lock.
    port_ = LocalPort(listenFd_);

    {
        // Running must be set before the thread is created. Set afterwards, it could overwrite the
        // final state of a script that ended quickly, and WaitFinished would then wait for its
        // whole timeout.
        std::lock_guard lock(mutex_);
        state_ = State::Running;
    }
    thread_ = std::thread([this] { Run(); });
}

uint16_t ScriptedServer::Port() const {
    return port_;
}

// True means that the script ran to its end, not that all went as expected: a wrong line, for
// example, is only recorded in Errors(). An abandoned or interrupted script gives false, and so
// does a timeout, which leaves the state at Running.
bool ScriptedServer::WaitFinished(int timeoutMs) {
    std::unique_lock lock(mutex_);
    if (state_ == State::NotStarted) {
        return false;
    }
    stateChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                           [this] { return state_ != State::Running; });
    return state_ == State::Completed;
}

std::vector<std::string> ScriptedServer::Received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<std::string> ScriptedServer::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

bool ScriptedServer::Accepted() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

std::string ScriptedServer::ClearText() const {
    std::lock_guard lock(mutex_);
    return clearText_;
}

std::string ScriptedServer::Drained() const {
    std::lock_guard lock(mutex_);
    return drained_;
}

// The order is wake, join, release: until the join the script thread may still be using ssl_ and
// the descriptors. A second call returns at once, so the destructor may follow an explicit Stop.
void ScriptedServer::Stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    if (thread_.joinable()) {
        // The byte is never read: the pipe stays readable, so every later
        // wait of the script thread returns at once as well.
        const char wake = 'x';
        while (::write(wakeWrite_, &wake, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (connFd_ >= 0) {
        // Unread input would turn the close into a reset, which the client
        // may report as an error instead of end of stream.
        char buffer[65536];
        while (::recv(connFd_, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
    }
    // Both free functions accept null, so a script without StartTls needs no check. SSL_set_fd
    // does not hand over ownership of the socket, so connFd_ still has to be closed below.
    SSL_free(ssl_);
    ssl_ = nullptr;
    SSL_CTX_free(sslContext_);
    sslContext_ = nullptr;
    CloseFd(connFd_);
    CloseFd(listenFd_);
    CloseFd(wakeRead_);
    CloseFd(wakeWrite_);
}

void ScriptedServer::AddError(std::string message) {
    std::lock_guard lock(mutex_);
    errors_.push_back(std::move(message));
}

// Messages are added before this is called, so a test that returns from WaitFinished because the
// script ended finds them in Errors(). The lock is released before notifying, so the woken thread
// can take it at once.
void ScriptedServer::Finish(State state) {
    {
        std::lock_guard lock(mutex_);
        state_ = state;
    }
    stateChanged_.notify_all();
}

// A negative timeout waits without limit. Otherwise the time counts from entry, so a poll
// interrupted by a signal goes on with what is left and not with the full time.
ScriptedServer::Wait ScriptedServer::WaitFor(int fd, short events, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int remaining = -1;
        if (timeoutMs >= 0) {
            // Rounding up avoids spinning through zero-length polls during the last fraction of a
            // millisecond: 0.4 ms left becomes 1.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        // poll() skips entries with a negative descriptor, so fd == -1 only
        // waits for the wake-up pipe (used by Pause).
        pollfd fds[2] = {{wakeRead_, POLLIN, 0}, {fd, events, 0}};
        const int ready = ::poll(fds, 2, remaining);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Wait::Woken;
        }
        // The pipe is checked first, so a stop wins even when the socket is ready as well.
        if (fds[0].revents != 0) {
            return Wait::Woken;
        }
        // Error and hang-up events count as ready too; the caller's next socket call then learns
        // what happened.
        if (fds[1].revents != 0) {
            return Wait::Ready;
        }
        // A poll that ends a little early goes round again. Only one that was given 0 ms and found
        // nothing reports the timeout.
        if (ready == 0 && remaining == 0) {
            return Wait::TimedOut;
        }
    }
}

void ScriptedServer::Run() {
    // A client that goes away while TLS writes must not kill the test with
    // SIGPIPE (OpenSSL writes with plain write()): held for this thread.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    // Accept exactly one client.
    for (;;) {
        if (WaitFor(listenFd_, POLLIN, -1) != Wait::Ready) {
            Finish(State::Interrupted);
            return;
        }
        connFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connFd_ >= 0) {
            break;
        }
        // These errors mean that no connection was pending, the call was interrupted or the client
        // gave up before being accepted, so the loop waits again. Anything else ends the script.
        if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
            AddError(std::string("accept failed: ") + std::strerror(errno));
            Finish(State::Abandoned);
            return;
        }
    }
    // Later connection attempts are refused rather than left hanging.
    CloseFd(listenFd_);
    const int one = 1;
    ::setsockopt(connFd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    {
        // accepted_ has its own flag because connFd_ belongs to the script thread and cannot be
        // read by the test meanwhile.
        std::lock_guard lock(mutex_);
        accepted_ = true;
    }

    for (size_t i = 0; i < steps_.size(); ++i) {
        if (!RunStep(i, steps_[i])) {
            return;  // RunStep has set the final state.
        }
    }
    Finish(State::Completed);
}

namespace {

// The index counts from 0 and the text from 1: index 0, count 3 and "Pause" give "step 1 of 3
// (Pause)".
std::string Describe(size_t index, size_t count, const std::string& what) {
    return "step " + std::to_string(index + 1) + " of " + std::to_string(count) + " (" + what + ")";
}

}  // namespace

// False is returned only after Finish has set the final state, because Run then leaves without
// setting one; a new step kind has to keep to this. Steps that merely record an error return true,
// and the script goes on.
bool ScriptedServer::RunStep(size_t index, const Step& step) {
    switch (step.kind) {
    case StepKind::Send:
        return DoSend(index, step.text);
    case StepKind::Repeat:
        return DoRepeat(index, step);
    case StepKind::Expect:
        return DoExpect(index, step.text);
    case StepKind::Pause:
        // With no descriptor to watch, running into the timeout is the normal outcome; Woken means
        // that the wait was cut short.
        if (WaitFor(-1, 0, step.milliseconds) == Wait::Woken) {
            AddError("server stopped during " + Describe(index, steps_.size(), "Pause"));
            Finish(State::Interrupted);
            return false;
        }
        return true;
    case StepKind::Close:
        // Only the sending side: see the header. Under TLS the close
        // notification goes first.
        if (!sendClosed_ && ssl_ != nullptr) {
            SSL_shutdown(ssl_);
            // Errors left in the queue by the shutdown could be mistaken for those of a later TLS
            // call.
            ERR_clear_error();
        }
        if (!sendClosed_ && ::shutdown(connFd_, SHUT_WR) != 0) {
            AddError(Describe(index, steps_.size(), "Close") + ": shutdown failed: " +
                     std::strerror(errno));
        }
        // From here on another Close does nothing and a Send abandons the script. Receiving still
        // works, so steps such as Drain can follow.
        sendClosed_ = true;
        return true;
    case StepKind::Reset: {
        // Lingering switched on with a time of zero makes close() drop unsent data and send a
        // reset instead of an orderly end.
        const linger abortive{1, 0};
        if (::setsockopt(connFd_, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) != 0) {
            AddError(Describe(index, steps_.size(), "Reset") + ": SO_LINGER failed: " +
                     std::strerror(errno));
        }
        CloseFd(connFd_);
        sendClosed_ = true;
        return true;
    }
    case StepKind::WaitForClientClose:
        return DoWaitForClientClose(index, step.milliseconds);
    case StepKind::StartTls:
        return DoStartTls(index, step);
    case StepKind::Drain:
        return DoDrain(index, step.milliseconds);
    }
    return true;
}

// Gives plain and TLS connections the same contract as recv: a positive byte count, 0 for the
// client's end, or -1 with the reason in errno. With EAGAIN, *events says what to wait for; that
// is POLLOUT when TLS must write before it can read on. Only bytes received without TLS are added
// to clearText_.
ssize_t ScriptedServer::Receive(char* buffer, size_t size, short* events) {
    *events = POLLIN;
    if (ssl_ == nullptr) {
        const ssize_t n = ::recv(connFd_, buffer, size, 0);
        if (n > 0) {
            std::lock_guard lock(mutex_);
            clearText_.append(buffer, static_cast<size_t>(n));
        }
        return n;
    }
    // SSL_get_error also looks at this thread's error queue, so old entries have to go first.
    // Zeroing errno lets the code below tell a system error of this call from none at all.
    ERR_clear_error();
    errno = 0;
    size_t got = 0;
    if (SSL_read_ex(ssl_, buffer, size, &got) == 1) {
        return static_cast<ssize_t>(got);
    }
    const int saved = errno;
    switch (SSL_get_error(ssl_, 0)) {
    case SSL_ERROR_WANT_READ: errno = EAGAIN; return -1;
    case SSL_ERROR_WANT_WRITE: *events = POLLOUT; errno = EAGAIN; return -1;
    case SSL_ERROR_ZERO_RETURN: return 0;
    case SSL_ERROR_SYSCALL:
        // No system error means that the stream simply ended, so it is reported like an ordinary
        // close.
        if (saved == 0) return 0;
        errno = saved;
        return -1;
    default:
        // The client closed without a close notification: its end all the same.
        if (ERR_GET_REASON(ERR_peek_last_error()) == SSL_R_UNEXPECTED_EOF_WHILE_READING) return 0;
        // A TLS protocol failure has no errno of its own. EPROTO makes callers take it as final
        // and not wait for more.
        errno = EPROTO;
        return -1;
    }
}

// The sending counterpart of Receive, with send's contract. Here the unusual case is POLLIN, when
// TLS must read before it can write on.
ssize_t ScriptedServer::Transmit(const char* data, size_t size, short* events) {
    *events = POLLOUT;
    if (ssl_ == nullptr) {
        return ::send(connFd_, data, size, MSG_NOSIGNAL);
    }
    ERR_clear_error();
    errno = 0;
    size_t written = 0;
    if (SSL_write_ex(ssl_, data, size, &written) == 1) {
        return static_cast<ssize_t>(written);
    }
    const int saved = errno;
    switch (SSL_get_error(ssl_, 0)) {
    case SSL_ERROR_WANT_WRITE: errno = EAGAIN; return -1;
    case SSL_ERROR_WANT_READ: *events = POLLIN; errno = EAGAIN; return -1;
    // EPIPE fills in when the failure left no errno, so callers never see -1 with errno 0.
    default: errno = saved != 0 ? saved : EPIPE; return -1;
    }
}

// Creates the TLS objects and runs the server side of the handshake on the connection already
// accepted. Once ssl_ is set, Receive and Transmit use it, so the steps after this one need not
// know about TLS. After a failure the objects stay in their members until Stop frees them.
bool ScriptedServer::DoStartTls(size_t index, const Step& step) {
    const std::string what = Describe(index, steps_.size(), "StartTls");
    auto fail = [&](const std::string& why) {
        AddError(what + ": " + why);
        Finish(State::Abandoned);
        return false;
    };
    // Bytes in inbox_ have already left the socket, so SSL_accept could not see them, and a later
    // Expect would take them for decrypted input.
    if (!inbox_.empty()) {
        return fail("the client sent clear text ahead of the handshake: " + Quote(inbox_));
    }
    ERR_clear_error();
    sslContext_ = SSL_CTX_new(TLS_server_method());
    // The order matters: SSL_new takes over the context's settings, so certificate and key must be
    // loaded before it is called.
    if (sslContext_ == nullptr ||
        SSL_CTX_use_certificate_chain_file(sslContext_, step.text.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(sslContext_, step.text2.c_str(), SSL_FILETYPE_PEM) != 1 ||
        (ssl_ = SSL_new(sslContext_)) == nullptr || SSL_set_fd(ssl_, connFd_) != 1) {
        return fail("cannot set up TLS with " + step.text + " and " + step.text2);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        ERR_clear_error();
        // The socket does not block, so SSL_accept comes back whenever it needs the client. It is
        // called again after each wait, and the 5 seconds cover all rounds together.
        const int result = SSL_accept(ssl_);
        if (result == 1) {
            return true;
        }
        const int error = SSL_get_error(ssl_, result);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            const unsigned long code = ERR_peek_last_error();
            const char* reason = code != 0 ? ERR_reason_error_string(code) : nullptr;
            return fail(std::string("handshake failed: ") + (reason != nullptr ? reason : "connection closed"));
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const Wait wait = WaitFor(connFd_, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT,
                                  left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (wait == Wait::Woken) {
            AddError("server stopped during " + what);
            Finish(State::Interrupted);
            return false;
        }
        if (wait == Wait::TimedOut) {
            return fail("the client did not complete the handshake within 5 s");
        }
    }
}

// Collects input until the client closes, starting with what an earlier Expect read beyond its
// line. Here a reset or TLS failure counts as the end and not as an error. A timeout is recorded,
// but the bytes are kept and the script goes on.
bool ScriptedServer::DoDrain(size_t index, int timeoutMs) {
    const std::string what = Describe(index, steps_.size(), "Drain");
    std::string bytes = std::move(inbox_);
    inbox_.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool closed = false;
    while (!closed) {
        char buffer[65536];
        short events = POLLIN;
        const ssize_t n = Receive(buffer, sizeof buffer, &events);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            closed = true;  // closed, reset, or TLS ended badly: nothing more comes
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const Wait wait = WaitFor(connFd_, events, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (wait == Wait::Woken) {
            AddError("server stopped during " + what);
            Finish(State::Interrupted);
            return false;
        }
        if (wait == Wait::TimedOut) {
            AddError(what + ": the client did not close the connection within " + std::to_string(timeoutMs) + " ms");
            break;
        }
    }
    // The bytes are published in one go, so Drained() shows nothing of a drain still running. They
    // are appended because a script may drain more than once.
    std::lock_guard lock(mutex_);
    drained_ += bytes;
    return true;
}

// Sends everything or ends the script. There is no time limit: a client that stops reading holds
// the step until it reads on, the connection fails or Stop is called. Empty bytes succeed without
// a send, unless the sending side is already closed.
bool ScriptedServer::DoSend(size_t index, const std::string& bytes) {
    const std::string what = Describe(index, steps_.size(), "Send " + Quote(bytes));
    if (sendClosed_) {
        AddError(what + ": the server has already closed the connection");
        Finish(State::Abandoned);
        return false;
    }
    size_t sent = 0;
    while (sent < bytes.size()) {
        short events = POLLOUT;
        // After EAGAIN sent is unchanged, so the next call passes the same pointer and length.
        // OpenSSL requires this when a write is repeated.
        const ssize_t n = Transmit(bytes.data() + sent, bytes.size() - sent, &events);
        if (n > 0) {
            sent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitFor(connFd_, events, -1) == Wait::Woken) {
                AddError("server stopped during " + what + " after " + std::to_string(sent) +
                         " bytes");
                Finish(State::Interrupted);
                return false;
            }
            continue;
        }
        AddError(what + ": send failed after " + std::to_string(sent) +
                 " bytes: " + std::strerror(errno));
        Finish(State::Abandoned);
        return false;
    }
    return true;
}

bool ScriptedServer::DoRepeat(size_t index, const Step& step) {
    // Whole pieces in blocks of about 64 KB, then the pieces left over.
    const std::uint64_t perBlock = std::max<std::uint64_t>(1, 65536 / step.text.size());
    std::string block;
    for (std::uint64_t i = 0; i < perBlock; ++i) block += step.text;
    std::uint64_t left = step.times;
    // A 10-byte piece gives 6553 pieces per block, so 20000 times go out as 3 blocks (19659
    // pieces) and 341 single ones. A piece longer than 65536 bytes makes the division 0, which max
    // raises to 1, so each block is one piece. Byte counts in error messages refer to the current
    // block.
    while (left >= perBlock) {
        if (!DoSend(index, block)) return false;
        left -= perBlock;
    }
    for (; left > 0; --left) {
        if (!DoSend(index, step.text)) return false;
    }
    return true;
}

// Takes one line from inbox_, receiving until "\r\n" turns up, and leaves the rest for the next
// step: from "AB\r\nC" it takes "AB" and keeps "C". A wrong line is recorded as an error but does
// not stop the script; an empty expected line matches anything. There is no time limit, so only a
// line, the client's end, a failure or Stop ends the step.
bool ScriptedServer::DoExpect(size_t index, const std::string& line) {
    const std::string what =
        Describe(index, steps_.size(), line.empty() ? "Expect any line" : "Expect " + Quote(line));
    for (;;) {
        const size_t end = inbox_.find("\r\n");
        if (end != std::string::npos) {
            std::string got = inbox_.substr(0, end);
            inbox_.erase(0, end + 2);
            const bool matches = line.empty() || got == line;
            std::lock_guard lock(mutex_);
            if (!matches) {
                // AddError would lock mutex_, which is already held here, so the message is added
                // directly. It must be built before got is moved away below.
                errors_.push_back(what + ": received " + Quote(got));
            }
            received_.push_back(std::move(got));
            return true;
        }
        char buffer[65536];
        short events = POLLIN;
        const ssize_t n = Receive(buffer, sizeof buffer, &events);
        if (n > 0) {
            inbox_.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitFor(connFd_, events, -1) == Wait::Woken) {
                AddError("server stopped during " + what +
                         (inbox_.empty() ? std::string() : ", partial line " + Quote(inbox_)));
                Finish(State::Interrupted);
                return false;
            }
            continue;
        }
        std::string message = what + ": ";
        message += n == 0 ? std::string("the client closed the connection")
                          : std::string("receive failed: ") + std::strerror(errno);
        if (!inbox_.empty()) {
            message += " after sending the partial line " + Quote(inbox_);
        }
        AddError(std::move(message));
        Finish(State::Abandoned);
        return false;
    }
}

// Unlike Drain, this treats any byte received as an error, including what an earlier Expect left
// in inbox_. Such bytes and a timeout are only recorded, and the script goes on; a receive failure
// other than a reset abandons it.
bool ScriptedServer::DoWaitForClientClose(size_t index, int timeoutMs) {
    const std::string what = Describe(index, steps_.size(), "WaitForClientClose");
    // Bytes the client sent that no Expect consumed.
    std::string unexpected = std::move(inbox_);
    inbox_.clear();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool closed = false;
    bool timedOut = false;
    while (!closed) {
        char buffer[65536];
        short events = POLLIN;
        const ssize_t n = Receive(buffer, sizeof buffer, &events);
        if (n > 0) {
            unexpected.append(buffer, static_cast<size_t>(n));
            continue;
        }
        // The test for 0 comes first because errno means something only after -1. A reset also
        // counts as the client closing.
        if (n == 0 || errno == ECONNRESET) {
            closed = true;
            continue;
        }
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            AddError(what + ": receive failed: " + std::strerror(errno));
            Finish(State::Abandoned);
            return false;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        const int remaining = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        const Wait wait = WaitFor(connFd_, events, remaining);
        if (wait == Wait::Woken) {
            AddError("server stopped during " + what);
            Finish(State::Interrupted);
            return false;
        }
        if (wait == Wait::TimedOut) {
            timedOut = true;
            break;
        }
    }
    if (!unexpected.empty()) {
        AddError(what + ": unexpected bytes from the client " + Quote(unexpected));
    }
    if (timedOut) {
        AddError(what + ": the client did not close the connection within " +
                 std::to_string(timeoutMs) + " ms");
    }
    return true;
}

// Lets the kernel pick a free port by binding to port 0, then closes the socket without ever
// listening on it, so a connection attempt there finds no listener.
uint16_t RefusedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        ThrowErrno("socket");
    }
    const sockaddr_in address = Loopback(0);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // close() may change errno, which ThrowErrno reads, so the bind error is put back
        // afterwards.
        const int saved = errno;
        ::close(fd);
        errno = saved;
        ThrowErrno("bind 127.0.0.1");
    }
    uint16_t port = 0;
    // LocalPort may throw, and the plain descriptor has no owner that would close it.
    try {
        port = LocalPort(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return port;
}

}  // namespace testsupport
