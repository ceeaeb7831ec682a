#pragma once
// The socket layer over Qt's event loop, for the GUI thread.
//
// Sockets are plain non-blocking POSIX TCP sockets, watched by
// QSocketNotifier, so error codes are the system's errno values. Host lookups
// go through QHostInfo (asynchronous, cancellable); timers are QTimers.
//
// Notifications are delivered by calling the hidden window's procedure from
// the event loop, so they arrive one at a time, in order, on the GUI thread.
// Data-waiting is level-triggered the way the component expects: after an
// FD_READ the socket is not watched again until the component has read from
// it; if data is still waiting then, another FD_READ follows. FD_CLOSE comes
// once, after a read has found the end of what the peer sent (or the
// connection failed), so every byte is handled before the close; it is found
// by reading, so it comes only to a socket that selected FD_READ.
//
// TLS (StartTls) runs over the same descriptor with OpenSSL (TlsSession),
// in QtSocketLayerTls.cpp: the handshake is carried on from the notifiers
// without blocking and its end comes as FD_CONNECT; afterwards Recv and Send
// go through TLS, and an FD_READ is also sent when TLS holds decrypted bytes
// that the socket no longer shows.

#include <QObject>
#include <map>
#include <memory>

#include "SocketLayer.h"

class QSocketNotifier;
class QTimer;
class QHostInfo;

namespace platform {

class QtSocketLayer final : public QObject, public SocketLayer {
    Q_OBJECT
public:
    explicit QtSocketLayer(QObject* Parent = nullptr);
    ~QtSocketLayer() override;

    int Startup() override;
    void Cleanup() override;
    WindowHandle CreateHiddenWindow(WindowProc Proc) override;
    void DestroyHiddenWindow(WindowHandle Window) override;
    long DefWindowProc(WindowHandle Window, const WindowMessage& Message) override;
    void SetTimer(WindowHandle Window, unsigned Id, int Milliseconds) override;
    void KillTimer(WindowHandle Window, unsigned Id) override;
    LookupHandle AsyncGetHostByName(WindowHandle Window, unsigned Msg, const std::string& Name,
                                    HostEnt* Result) override;
    void CancelAsyncRequest(LookupHandle Handle) override;
    SocketHandle Socket() override;
    void AsyncSelect(SocketHandle Socket, WindowHandle Window, unsigned Msg, long Events) override;
    int Connect(SocketHandle Socket, const SockAddrIn& Address) override;
    int Recv(SocketHandle Socket, char* Buffer, int Length) override;
    int Send(SocketHandle Socket, const char* Buffer, int Length) override;
    void CloseSocket(SocketHandle Socket) override;
    int GetLastError() override;
    int StartTls(SocketHandle Socket, const std::string& HostName) override;
    TlsInfo GetTlsInfo(SocketHandle Socket) override;
    void MessageBeep() override;
    void MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override;

private:
    struct Window;
    struct Sock;
    struct Lookup;

    void Deliver(WindowHandle Window, unsigned Msg, std::uintptr_t WParam, long LParam);
    void OnWritable(SocketHandle Handle);
    void OnReadable(SocketHandle Handle);
    void NotePeerClosed(SocketHandle Handle, Sock& S, int Error);
    void OnLookupDone(LookupHandle Handle, const QHostInfo& Info);
    Sock* FindSocket(SocketHandle Handle);
    void ReleaseNotifiers(Sock& S);
    // TLS on a socket (QtSocketLayerTls.cpp).
    void OnTlsReady(SocketHandle Handle, Sock& S, bool Readable);
    void StepHandshake(SocketHandle Handle, Sock& S);
    void FlushTls(SocketHandle Handle, Sock& S);
    int TlsRecv(SocketHandle Handle, Sock& S, char* Buffer, int Length);
    int TlsSend(Sock& S, const char* Buffer, int Length);
    void QueueSelectEvent(SocketHandle Handle, long Event, int Error);

    std::map<WindowHandle, std::unique_ptr<Window>> FWindows;
    std::map<SocketHandle, std::unique_ptr<Sock>> FSockets;
    std::map<LookupHandle, std::unique_ptr<Lookup>> FLookups;
    std::uint32_t FNextHandle = 1;
    int FLastError = 0;
};

}  // namespace platform
