#pragma once
// A TCP relay on 127.0.0.1 that stands in for a slow link in front of a
// server on this machine (a Dovecot of the test): what the client sends goes
// on at once, what the server sends reaches the client at a rate the test
// sets, and can be changed while connections run. Each accepted connection
// gets a connection of its own to the server; every socket is closed by
// Stop() (the destructor calls it).
//
//   testsupport::SlowRelay link(dovecot.Port());
//   link.Start();
//   link.SetRate(100 * 1024);  // 100 KiB/s from the server to the client
//   ... connect the client to 127.0.0.1:link.Port() ...

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class SlowRelay {
public:
    explicit SlowRelay(uint16_t targetPort);
    ~SlowRelay();
    SlowRelay(const SlowRelay&) = delete;
    SlowRelay& operator=(const SlowRelay&) = delete;

    // Listens on a free port of 127.0.0.1. Throws std::system_error when it
    // cannot.
    void Start();
    uint16_t Port() const { return port_; }
    // Bytes per second from the server to the client; 0: as fast as they come.
    void SetRate(int bytesPerSecond) { rate_ = bytesPerSecond; }
    // Connections accepted so far.
    int Connections() const { return connections_; }
    void Stop();

private:
    void Accept();
    void Relay(int client);

    uint16_t target_;
    uint16_t port_ = 0;
    int listenFd_ = -1;
    std::atomic<int> rate_{0};
    std::atomic<int> connections_{0};
    std::atomic<bool> stopping_{false};
    std::thread acceptor_;
    std::mutex mutex_;
    std::vector<std::thread> relays_;
};

}  // namespace testsupport
