/*
 * Byte-level TCP client calls over one blocking loopback socket. Fill is the only place that
 * receives: it appends to buffer_, and the read methods cut their results from the front of it, so
 * surplus bytes serve the next call. A read turns its timeout into one deadline shared by its Fill
 * calls. Connect starts afresh, dropping the previous socket, flags and buffer.
 */
#include "RawClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace testsupport {
namespace {

using Clock = std::chrono::steady_clock;

// Rounds up, so 0.3 ms left still gives poll a 1 ms wait. A deadline already passed gives 0, which
// still picks up data that has arrived.
int MillisecondsLeft(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

RawClient::~RawClient() {
    Close();
}

bool RawClient::Connect(uint16_t port, int* error) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        if (error) *error = errno;
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int result;
    do {
        result = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // Close may change errno, so the reason is kept first.
        const int saved = errno;
        Close();
        if (error) *error = saved;
        return false;
    }
    if (error) *error = 0;
    return true;
}

bool RawClient::SendAll(std::string_view bytes) {
    if (fd_ < 0) {
        return false;
    }
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a lost connection into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

bool RawClient::SendLine(std::string_view line) {
    std::string bytes(line);
    bytes += "\r\n";
    return SendAll(bytes);
}

// One successful recv ends the call, so callers loop until they have enough. End of stream and
// receive errors are remembered and make later calls fail at once; a timeout sets neither flag, so
// a read can be tried again.
bool RawClient::Fill(int timeoutMs) {
    if (fd_ < 0 || eof_ || failed_) {
        return false;
    }
    for (;;) {
        pollfd pfd{fd_, POLLIN, 0};
        const int ready = ::poll(&pfd, 1, timeoutMs);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[65536];
        const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) {
            eof_ = true;
            return false;
        }
        if (n < 0) {
            failed_ = true;
            return false;
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        return true;
    }
}

std::optional<std::string> RawClient::ReadLine(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t searchFrom = 0;
    for (;;) {
        const size_t end = buffer_.find("\r\n", searchFrom);
        if (end != std::string::npos) {
            std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 2);
            return line;
        }
        // Only the last byte needs another look, as it may be the \r of a split pair: with "ab\r"
        // buffered the next search starts at index 2.
        searchFrom = buffer_.empty() ? 0 : buffer_.size() - 1;
        if (!Fill(MillisecondsLeft(deadline))) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> RawClient::ReadExactly(size_t count, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer_.size() < count) {
        if (!Fill(MillisecondsLeft(deadline))) {
            return std::nullopt;
        }
    }
    std::string bytes = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return bytes;
}

std::optional<std::string> RawClient::ReadUntilClosed(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!eof_) {
        // Fill also returns false at end of stream, which is success here. A timeout or error
        // leaves buffer_ as it is.
        if (!Fill(MillisecondsLeft(deadline)) && !eof_) {
            return std::nullopt;
        }
    }
    std::string bytes = std::move(buffer_);
    buffer_.clear();
    return bytes;
}

void RawClient::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    eof_ = false;
    failed_ = false;
    buffer_.clear();
}

}  // namespace testsupport
