#include "SlowLinkRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

void SetNoDelay(int Fd) {
    const int on = 1;
    ::setsockopt(Fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void SetNonBlocking(int Fd) { ::fcntl(Fd, F_SETFL, ::fcntl(Fd, F_GETFL) | O_NONBLOCK); }

sockaddr_in Loopback(std::uint16_t Port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(Port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Bytes read from one side, to be written to the other at Due.
struct Chunk {
    Clock::time_point Due;
    std::string Data;
    std::size_t Written = 0;
};

// One direction of a relayed connection.
struct Direction {
    Direction(int FromFd, int ToFd, std::atomic<std::uint64_t>& Bytes) : From(FromFd), To(ToFd), Counter(Bytes) {}

    int From;
    int To;
    std::atomic<std::uint64_t>& Counter;
    std::deque<Chunk> Queue;
    bool ReadOpen = true;  // no end of stream read from From yet
    bool WriteShut = false;  // To has been told that no more comes

    bool HeadDue(Clock::time_point Now) const { return !Queue.empty() && Queue.front().Due <= Now; }

    // One read of what From holds; false when the connection is to end.
    bool Read(std::chrono::microseconds Delay) {
        char buffer[65536];
        const ssize_t n = ::recv(From, buffer, sizeof buffer, 0);
        if (n > 0) {
            Queue.push_back(Chunk{Clock::now() + Delay, std::string(buffer, static_cast<std::size_t>(n))});
            return true;
        }
        if (n == 0) {
            ReadOpen = false;
            return true;
        }
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }

    // Writes every chunk that is due, as far as To takes it; false when the
    // connection is to end.
    bool WriteDue() {
        while (HeadDue(Clock::now())) {
            Chunk& head = Queue.front();
            const ssize_t n = ::send(To, head.Data.data() + head.Written, head.Data.size() - head.Written, MSG_NOSIGNAL);
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            head.Written += static_cast<std::size_t>(n);
            Counter += static_cast<std::uint64_t>(n);
            if (head.Written < head.Data.size()) return true;
            Queue.pop_front();
        }
        if (!ReadOpen && Queue.empty() && !WriteShut) {
            ::shutdown(To, SHUT_WR);
            WriteShut = true;
        }
        return true;
    }
};

}  // namespace

SlowLinkRelay::SlowLinkRelay(std::chrono::microseconds Delay) : delay_(Delay) {}

SlowLinkRelay::~SlowLinkRelay() { Stop(); }

bool SlowLinkRelay::Start(std::uint16_t Target, std::string* Error) {
    target_ = Target;
    if (::pipe2(stopPipe_, O_CLOEXEC) != 0) {
        *Error = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        *Error = std::string("relay socket: ") + std::strerror(errno);
        return false;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void SlowLinkRelay::Stop() {
    if (stopPipe_[1] >= 0) {
        const char stop = 1;
        [[maybe_unused]] const ssize_t written = ::write(stopPipe_[1], &stop, 1);
    }
    if (acceptor_.joinable()) acceptor_.join();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (std::thread& connection : connections_) connection.join();
        connections_.clear();
    }
    for (int* fd : {&listener_, &stopPipe_[0], &stopPipe_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

void SlowLinkRelay::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{stopPipe_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents != 0) return;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(target_);
        if (server < 0 || ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(client);
            if (server >= 0) ::close(server);
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        connections_.emplace_back([this, client, server] { Forward(client, server); });
    }
}

// Forwards both ways until each side has ended its stream and everything it
// sent has been passed on, a socket fails, or the relay stops.
void SlowLinkRelay::Forward(int Client, int Server) {
    for (int fd : {Client, Server}) {
        SetNoDelay(fd);
        SetNonBlocking(fd);
    }
    Direction up{Client, Server, bytesUp_};
    Direction down{Server, Client, bytesDown_};
    bool running = true;
    while (running && !(up.WriteShut && down.WriteShut)) {
        const Clock::time_point now = Clock::now();
        // A socket with nothing asked of it is left out (-1), so a hang-up
        // on it does not wake the loop again and again.
        const auto events = [&](const Direction& Reading, const Direction& Writing) {
            return static_cast<short>((Reading.ReadOpen ? POLLIN : 0) | (Writing.HeadDue(now) ? POLLOUT : 0));
        };
        pollfd fds[3] = {{stopPipe_[0], POLLIN, 0}, {Client, events(up, down), 0}, {Server, events(down, up), 0}};
        for (pollfd& fd : fds)
            if (fd.events == 0) fd.fd = -1;
        // Sleep until the earliest chunk that is not yet due, or until a socket wakes us.
        timespec wait{};
        timespec* timeout = nullptr;
        Clock::time_point next = Clock::time_point::max();
        for (const Direction* d : {&up, &down})
            if (!d->Queue.empty() && d->Queue.front().Due > now && d->Queue.front().Due < next) next = d->Queue.front().Due;
        if (next != Clock::time_point::max()) {
            const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now).count();
            wait.tv_sec = static_cast<time_t>(nanos / 1000000000);
            wait.tv_nsec = static_cast<long>(nanos % 1000000000);
            timeout = &wait;
        }
        if (::ppoll(fds, 3, timeout, nullptr) < 0 && errno != EINTR) break;
        if (fds[0].revents != 0) break;
        const short readable = POLLIN | POLLHUP | POLLERR;
        if ((fds[1].revents & readable) != 0 && up.ReadOpen) running = up.Read(delay_);
        if (running && (fds[2].revents & readable) != 0 && down.ReadOpen) running = down.Read(delay_);
        running = running && up.WriteDue() && down.WriteDue();
    }
    ::close(Client);
    ::close(Server);
}

}  // namespace bench
