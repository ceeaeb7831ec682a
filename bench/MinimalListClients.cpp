#include "MinimalListClients.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "ListMailbox.h"
#include "PeakMemory.h"

namespace bench {

namespace {

// How long the server may stay silent before the run is given up; the
// warm-up waits longer (see MinimalListClients.h).
constexpr int kStallSeconds = 30;
constexpr int kWarmUpStallSeconds = 1200;

// The client's socket and the replies gathered from it. Next() only looks at
// what has been read; Fill() reads once.
class ReplyStream {
public:
    explicit ReplyStream(int Port, int StallSeconds = kStallSeconds) : stallSeconds_(StallSeconds) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        const timeval stall{StallSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &stall, sizeof stall);
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(Port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~ReplyStream() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReplyStream(const ReplyStream&) = delete;
    ReplyStream& operator=(const ReplyStream&) = delete;

    int Fd() const { return fd_; }
    int StallSeconds() const { return stallSeconds_; }
    // Why the last Fill() failed: the read timed out, the server closed the
    // connection, or the error's text.
    const std::string& ReadFailure() const { return readFailure_; }

    // The next whole reply, if it is all here: a positive reply to a
    // multi-line command ends at CRLF.CRLF, any other reply at its first CRLF.
    bool Next(bool MultiLine, std::string_view* Reply) {
        if (in_.size() - pos_ < 3) return false;
        const bool positive = in_.compare(pos_, 3, "+OK") == 0;
        const std::string_view end = MultiLine && positive ? "\r\n.\r\n" : "\r\n";
        const std::size_t at = in_.find(end, std::max(pos_, scan_));
        if (at == std::string::npos) {
            // Resume where a terminator split across reads can still begin.
            scan_ = std::max(pos_, in_.size() >= end.size() ? in_.size() - end.size() + 1 : 0);
            return false;
        }
        *Reply = std::string_view(in_).substr(pos_, at + end.size() - pos_);
        pos_ = scan_ = at + end.size();
        return true;
    }

    // One read; false at the end of the stream or on an error. QuickAck
    // acknowledges at once what is read, so a client that sends only once
    // the reply is in never waits for a delayed acknowledgement.
    bool Fill(bool QuickAck = true) {
        if (pos_ > 65536) {
            in_.erase(0, pos_);
            scan_ -= pos_;
            pos_ = 0;
        }
        const int on = 1;
        if (QuickAck) ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
        char buffer[65536];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n == 0) readFailure_ = "the server closed the connection";
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            readFailure_ = "no reply within " + std::to_string(stallSeconds_) + " s (the read timed out)";
        else if (n < 0 && errno != EINTR)
            readFailure_ = std::string("read failed: ") + std::strerror(errno);
        if (n <= 0) return n < 0 && errno == EINTR;
        in_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    // Reads until the next reply is whole.
    bool Await(bool MultiLine, std::string_view* Reply) {
        while (!Next(MultiLine, Reply))
            if (!Fill()) return false;
        return true;
    }

    bool SendAll(std::string_view Text) {
        while (!Text.empty()) {
            const ssize_t n = ::send(fd_, Text.data(), Text.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            Text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    bool Command(std::string_view Text, bool MultiLine, std::string_view* Reply) {
        return SendAll(Text) && Await(MultiLine, Reply);
    }

private:
    int fd_ = -1;
    int stallSeconds_ = kStallSeconds;
    std::string readFailure_;
    std::string in_;
    std::size_t pos_ = 0;   // start of the first reply not yet taken
    std::size_t scan_ = 0;  // where the search for its end goes on
};

bool Positive(std::string_view Reply) { return Reply.substr(0, 3) == "+OK"; }

// A LIST reply for message Number that gives the generated message's size.
bool ListMatches(std::string_view Reply, int Number) {
    const std::string expected = "+OK " + std::to_string(Number) + " " + std::to_string(ListSize(Number)) + "\r\n";
    return Reply == expected;
}

bool LogIn(ReplyStream& Stream, std::string* Error) {
    std::string_view reply;
    if (Stream.Fd() < 0) {
        *Error = "cannot connect";
        return false;
    }
    const char* const steps[] = {nullptr, "USER demo", "PASS secret", "STAT"};
    for (const char* step : steps) {
        const std::string name = step == nullptr ? "greeting" : step;
        const bool got = step == nullptr ? Stream.Await(false, &reply) : Stream.Command(name + "\r\n", false, &reply);
        if (!got) {
            *Error = name + ": " + (Stream.ReadFailure().empty() ? "cannot send" : Stream.ReadFailure());
            return false;
        }
        if (!Positive(reply)) {
            *Error = name + ": " + std::string(reply);
            return false;
        }
    }
    return true;
}

int Fail(const std::string& Error) {
    std::printf("error %s\n", Error.c_str());
    return 1;
}

int Report(ReplyStream& Stream, double Seconds, int MostAwaited) {
    std::string_view reply;
    Stream.Command("QUIT\r\n", false, &reply);
    std::printf("ok %.4f %ld %d\n", Seconds, PeakKilobytes(), MostAwaited);
    return 0;
}

}  // namespace

double ReplyRoundTrip(int Port) {
    ReplyStream stream(Port);
    std::string_view reply;
    if (stream.Fd() < 0 || !stream.Await(false, &reply)) return -1;
    double best = -1;
    for (int i = 0; i < 3; ++i) {
        const auto start = Clock::now();
        if (!stream.Command("NOOP\r\n", false, &reply)) return -1;
        const double seconds = Seconds(start, Clock::now());
        if (best < 0 || seconds < best) best = seconds;
    }
    stream.Command("QUIT\r\n", false, &reply);
    return best;
}

int RunMinimalSequential(int Port, int Count) {
    ReplyStream stream(Port);
    std::string error;
    if (!LogIn(stream, &error)) return Fail(error);
    std::string_view reply;
    std::vector<double> messages;  // microseconds each message took
    messages.reserve(static_cast<std::size_t>(Count));
    const auto start = Clock::now();
    for (int n = 1; n <= Count; ++n) {
        const auto begun = Clock::now();
        if (!stream.Command("TOP " + std::to_string(n) + " 1\r\n", true, &reply) || !Positive(reply))
            return Fail("TOP " + std::to_string(n) + " failed");
        if (!stream.Command("LIST " + std::to_string(n) + "\r\n", false, &reply) || !ListMatches(reply, n))
            return Fail("LIST " + std::to_string(n) + ": " + std::string(reply));
        messages.push_back(Seconds(begun, Clock::now()) * 1e6);
    }
    const double seconds = Seconds(start, Clock::now());
    if (!messages.empty()) std::printf("median %.1f\n", bench::Median(messages));
    return Report(stream, seconds, 0);
}

namespace {

// Commands go out a batch to a send; poll() waits for the socket to take more
// or to bring replies, so the client never sits in a send while the server
// sits in its own send waiting for the client to read.
int RunPipelined(int Port, int Count, int StallSeconds) {
    ReplyStream stream(Port, StallSeconds);
    std::string error;
    if (!LogIn(stream, &error)) return Fail(error);
    std::string out;                   // commands built, not yet taken by the socket
    std::size_t outSent = 0;
    int nextMessage = 1;               // the first message whose commands are not built
    int answered = 0;                  // messages whose LIST reply is in
    bool topNext = true;               // the next reply answers a TOP
    int mostAwaited = 0;               // replies asked for beyond the one just taken, at most
    const auto start = Clock::now();
    while (answered < Count) {
        const int inFlight = nextMessage - 1 - answered;
        if (outSent == out.size() && nextMessage <= Count && inFlight <= kPipelineWindow - kPipelineBatch) {
            out.clear();
            outSent = 0;
            for (int room = kPipelineWindow - inFlight; room > 0 && nextMessage <= Count; --room, ++nextMessage) {
                const std::string n = std::to_string(nextMessage);
                out.append("TOP ").append(n).append(" 1\r\nLIST ").append(n).append("\r\n");
            }
        }
        pollfd fd{stream.Fd(), static_cast<short>(POLLIN | (outSent < out.size() ? POLLOUT : 0)), 0};
        const int ready = ::poll(&fd, 1, StallSeconds * 1000);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0)
            return Fail(ready == 0 ? "no reply within " + std::to_string(StallSeconds) + " s (timed out) after " +
                                         std::to_string(answered) + " messages"
                                   : "poll failed");
        if ((fd.revents & POLLOUT) != 0) {
            const ssize_t n = ::send(stream.Fd(), out.data() + outSent, out.size() - outSent, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0 && errno != EAGAIN && errno != EINTR) return Fail("send failed");
            if (n > 0) outSent += static_cast<std::size_t>(n);
        }
        if ((fd.revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
        if (!stream.Fill(false)) return Fail("connection ended after " + std::to_string(answered) + " messages");
        std::string_view reply;
        while (answered < Count && stream.Next(topNext, &reply)) {
            const int number = answered + 1;
            const int taken = 2 * answered + (topNext ? 1 : 2);
            mostAwaited = std::max(mostAwaited, 2 * (nextMessage - 1) - taken);
            if (topNext && !Positive(reply)) return Fail("TOP " + std::to_string(number) + " failed");
            if (!topNext) {
                if (!ListMatches(reply, number)) return Fail("LIST " + std::to_string(number) + ": " + std::string(reply));
                ++answered;
            }
            topNext = !topNext;
        }
    }
    return Report(stream, Seconds(start, Clock::now()), mostAwaited);
}

}  // namespace

int RunMinimalPipelined(int Port, int Count) { return RunPipelined(Port, Count, kStallSeconds); }

int RunMinimalWarmUp(int Port, int Count) { return RunPipelined(Port, Count, kWarmUpStallSeconds); }

}  // namespace bench
