#pragma once
// The record the Qt socket layer keeps for each of its sockets. Shared by
// QtSocketLayer.cpp (plain sockets) and QtSocketLayerTls.cpp (TLS on them);
// nothing outside the layer includes it.

#include <memory>
#include <string>

#include "QtSocketLayer.h"
#include "TlsSession.h"

class QSocketNotifier;

namespace platform {

struct QtSocketLayer::Sock {
    int Fd = -1;
    WindowHandle Window = 0;
    unsigned Msg = 0;
    long Events = 0;
    QSocketNotifier* ReadNotifier = nullptr;
    QSocketNotifier* WriteNotifier = nullptr;
    bool Connected = false;
    bool PeerClosed = false;  // FD_CLOSE has been delivered
    bool InFullRun = false;   // the last read filled its whole buffer

    // TLS, once StartTls has begun it.
    std::unique_ptr<TlsSession> Tls;
    std::string TlsFailure;          // why StartTls could not begin
    bool HandshakeEnded = false;     // its FD_CONNECT has been sent on its way
    bool ReadQueued = false;         // an FD_READ for bytes TLS holds is on its way
    bool ReadWaitsForWrite = false;  // a read needs the socket writable first
};

}  // namespace platform
