#pragma once
// A TCP relay on 127.0.0.1 that stands in for a slow network link: every
// chunk it reads from one side is written to the other side a fixed delay
// later, in the order read. Reading goes on while chunks wait, so the relay
// adds latency in each direction without capping throughput.
//
//   bench::SlowLinkRelay relay(std::chrono::milliseconds(20));
//   if (!relay.Start(serverPort, &error)) ...
//   ... connect to 127.0.0.1:relay.Port() ...
//   relay.Stop();   // the destructor stops it too
//
// Each accepted connection gets its own connection to 127.0.0.1:target and a
// thread that forwards both ways. Stop() ends every thread and closes every
// socket.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class SlowLinkRelay {
public:
    explicit SlowLinkRelay(std::chrono::microseconds Delay);
    ~SlowLinkRelay();
    SlowLinkRelay(const SlowLinkRelay&) = delete;
    SlowLinkRelay& operator=(const SlowLinkRelay&) = delete;

    // Listens on 127.0.0.1 and a free port, forwarding to 127.0.0.1:Target.
    bool Start(std::uint16_t Target, std::string* Error);
    std::uint16_t Port() const { return port_; }
    // Bytes forwarded so far, client to server and server to client.
    std::uint64_t BytesUp() const { return bytesUp_; }
    std::uint64_t BytesDown() const { return bytesDown_; }
    // Idempotent.
    void Stop();

private:
    void AcceptLoop();
    void Forward(int Client, int Server);

    std::chrono::microseconds delay_;
    std::uint16_t target_ = 0;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    int stopPipe_[2] = {-1, -1};  // written once by Stop(); every thread polls the read end
    std::thread acceptor_;
    std::mutex mutex_;  // guards connections_
    std::vector<std::thread> connections_;
    std::atomic<std::uint64_t> bytesUp_{0};
    std::atomic<std::uint64_t> bytesDown_{0};
};

}  // namespace bench
