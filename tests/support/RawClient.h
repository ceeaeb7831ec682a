#pragma once
// A minimal blocking TCP client on plain POSIX sockets, for talking to a test
// server byte by byte without the code under test in between.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace testsupport {

class RawClient {
public:
    RawClient() = default;
    ~RawClient();

    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    // Connects to 127.0.0.1:port. On failure returns false and, if given,
    // stores the errno value (ECONNREFUSED for a port where nothing listens).
    bool Connect(uint16_t port, int* error = nullptr);
    bool Connected() const { return fd_ >= 0; }

    // Writes all bytes; false if the connection fails first.
    bool SendAll(std::string_view bytes);
    // Sends `line` followed by "\r\n".
    bool SendLine(std::string_view line);

    // Reads up to and including the next "\r\n" and returns the line without
    // it. Nothing on timeout, end of stream or error; bytes read beyond the
    // line are kept for the next read.
    std::optional<std::string> ReadLine(int timeoutMs = 5000);
    // Reads exactly `count` bytes; nothing if they do not all arrive in time.
    std::optional<std::string> ReadExactly(size_t count, int timeoutMs = 5000);
    // Reads until the server closes the connection and returns everything
    // received from now on; nothing on timeout or error.
    std::optional<std::string> ReadUntilClosed(int timeoutMs = 5000);

    void Close();

private:
    // Appends what arrives within the time left to buffer_; false on
    // timeout, end of stream or error (eof_ and failed_ tell which).
    bool Fill(int timeoutMs);

    int fd_ = -1;
    bool eof_ = false;
    bool failed_ = false;
    std::string buffer_;
};

}  // namespace testsupport
