#include "SlowRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <system_error>

namespace testsupport {
namespace {

constexpr int kTickMs = 10;

sockaddr_in Loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Writes all of Bytes unless the peer is gone or the relay stops.
bool SendAll(int fd, const char* bytes, size_t size, const std::atomic<bool>& stopping) {
    while (size > 0) {
        if (stopping) return false;
        pollfd writable{fd, POLLOUT, 0};
        // A peer that has stopped reading holds the thread for one tick at most before the stop
        // flag is looked at again. MSG_NOSIGNAL makes a broken connection an error return instead
        // of a SIGPIPE that would end the test process.
        if (::poll(&writable, 1, kTickMs) <= 0) continue;
        const ssize_t sent = ::send(fd, bytes, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

}  // namespace

SlowRelay::SlowRelay(uint16_t targetPort) : target_(targetPort) {}

SlowRelay::~SlowRelay() { Stop(); }

void SlowRelay::Start() {
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
    sockaddr_in address = Loopback(0);
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenFd_, 8) != 0) {
        throw std::system_error(errno, std::generic_category(), "bind/listen");
    }
    // The bind to port 0 let the system choose, so the real port is read back here, before the
    // acceptor starts.
    socklen_t length = sizeof address;
    ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
}

void SlowRelay::Accept() {
    while (!stopping_) {
        pollfd waiting{listenFd_, POLLIN, 0};
        if (::poll(&waiting, 1, kTickMs) <= 0) continue;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        std::lock_guard<std::mutex> lock(mutex_);
        relays_.emplace_back([this, client] { Relay(client); });
    }
}

void SlowRelay::Relay(int client) {
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(target_);
    if (server < 0 || ::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (server >= 0) ::close(server);
        ::close(client);
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // The directions end separately: end of stream from one side becomes SHUT_WR on the other, and
    // the loop goes on until both have ended. One buffer serves both, since a chunk is sent in
    // full before the next recv.
    bool clientOpen = true;  // the client may still send
    bool serverOpen = true;  // the server may still send
    std::string buffer(64 * 1024, '\0');
    while (!stopping_ && (clientOpen || serverOpen)) {
        pollfd waiting[2] = {{client, static_cast<short>(clientOpen ? POLLIN : 0), 0},
                             {server, static_cast<short>(serverOpen ? POLLIN : 0), 0}};
        if (::poll(waiting, 2, kTickMs) < 0 && errno != EINTR) break;
        if (clientOpen && (waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t got = ::recv(client, buffer.data(), buffer.size(), 0);
            if (got <= 0 || !SendAll(server, buffer.data(), static_cast<size_t>(got), stopping_)) {
                clientOpen = false;
                ::shutdown(server, SHUT_WR);
            }
        }
        if (serverOpen && (waiting[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            // Read anew for each chunk, so SetRate acts on running connections. At 102400 bytes
            // per second a tick carries 102400 * 10 / 1000 = 1024 bytes. A rate below 100 would
            // round down to 0, and a recv of 0 bytes would look like end of stream, hence the
            // minimum of 1.
            const int rate = rate_;
            // At a set rate, one tick's worth at a time, then a tick's pause.
            const size_t most = rate > 0 ? std::max<size_t>(1, static_cast<size_t>(rate) * kTickMs / 1000) : buffer.size();
            const ssize_t got = ::recv(server, buffer.data(), std::min(most, buffer.size()), 0);
            if (got <= 0 || !SendAll(client, buffer.data(), static_cast<size_t>(got), stopping_)) {
                serverOpen = false;
                ::shutdown(client, SHUT_WR);
            } else if (rate > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(kTickMs));
            }
        }
    }
    ::close(server);
    ::close(client);
}

void SlowRelay::Stop() {
    if (stopping_.exchange(true)) return;
    // With the acceptor gone nothing adds to relays_ any more, so the swap below catches every
    // relay thread.
    if (acceptor_.joinable()) acceptor_.join();
    std::vector<std::thread> relays;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        relays.swap(relays_);
    }
    for (std::thread& relay : relays) relay.join();
    if (listenFd_ >= 0) ::close(listenFd_);
    listenFd_ = -1;
}

}  // namespace testsupport
