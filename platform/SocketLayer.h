#pragma once
// The socket layer: the asynchronous networking services the mail client
// component is written against. It stands in for a message-driven socket
// API: the component owns a hidden "window" (a registered callback), and
// every host-lookup completion, socket notification and timer expiry reaches
// that callback as a numbered message, on the GUI thread, one at a time, in
// order of arrival.
//
// This header is plain C++ with no Qt, so the component library cannot pick
// up a Qt dependency through it. QtSocketLayer is the production
// implementation; tests use a scripted fake of the same interface.
//
// Error codes are the system's own (errno values); host lookup failures use
// the resolver's codes from <netdb.h> (HOST_NOT_FOUND, TRY_AGAIN, ...).
//
// TLS runs inside the layer, over a socket that is already connected:
// StartTls begins the handshake, the layer carries it on by itself as the
// socket allows, and its end is announced like the end of a connect attempt,
// with FD_CONNECT (error 0 when the handshake succeeded). From then on Recv
// and Send carry plain text through TLS, and FD_READ keeps its level-triggered
// meaning: it also follows when TLS already holds decrypted bytes that the
// socket itself no longer shows.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

using WindowHandle = std::uint32_t;  // 0 = none
using SocketHandle = std::uint32_t;  // 0 = none
using LookupHandle = std::uint32_t;  // 0 = none

// Timer expiry: WParam holds the timer id.
constexpr unsigned WM_TIMER = 0x0113;

// Socket notifications, delivered with the message number given to
// AsyncSelect. The low 16 bits of LParam hold the event, the high 16 bits an
// error code (0 = none).
constexpr long FD_READ = 1;     // data is waiting (again after a read that left some)
constexpr long FD_WRITE = 2;    // a send took less than it was given; the socket takes more now
constexpr long FD_CONNECT = 16; // the connect attempt ended, successfully or not
constexpr long FD_CLOSE = 32;   // the peer closed the connection (after all data was read)

constexpr int SOCKET_ERROR = -1;

inline long MakeSelectLParam(long Event, int Error) {
    return static_cast<long>((static_cast<unsigned long>(Error & 0xFFFF) << 16) | (Event & 0xFFFF));
}
inline long SelectEvent(long LParam) { return LParam & 0xFFFF; }
inline int SelectError(long LParam) { return static_cast<int>((static_cast<unsigned long>(LParam) >> 16) & 0xFFFF); }

// One message to a hidden window.
struct WindowMessage {
    unsigned Msg = 0;
    std::uintptr_t WParam = 0;
    long LParam = 0;
    long Result = 0;
};

using WindowProc = std::function<void(WindowMessage&)>;

// Result record of a host lookup. h_length is the length of one address
// (4 for IPv4) and 0 when the lookup found no IPv4 address; h_addr_list holds
// the addresses in network byte order.
struct HostEnt {
    std::int16_t h_length = 0;
    std::vector<std::array<std::uint8_t, 4>> h_addr_list;
};

// IPv4 address record handed to Connect (network byte order where it matters).
struct SockAddrIn {
    std::uint16_t sin_family = 0;
    std::uint16_t sin_port = 0;   // network byte order
    std::uint32_t sin_addr = 0;   // network byte order
    std::array<std::uint8_t, 8> sin_zero{};
};
constexpr std::uint16_t AF_INET_FAMILY = 2;

// What the layer knows of a socket's TLS session (GetTlsInfo).
struct TlsInfo {
    bool Active = false;       // a TLS session runs (or ran) on the socket
    bool Verified = false;     // the certificate passed chain, validity and name checks
    std::string VerifyError;   // why it did not pass, in words (empty when it did)
    std::string Fingerprint;   // SHA-256 of the server's certificate, "AB:CD:...:EF"
    std::string Protocol;      // "TLSv1.3"
    std::string Cipher;        // "TLS_AES_256_GCM_SHA384"
    std::string Failure;       // why the handshake failed, in words (empty unless it did)
    // Every failure of the checks, in words, in the order found (VerifyError
    // is the first of them).
    std::vector<std::string> VerifyErrors;
    // What the certificate says of itself, in UTF-8 as it has it: the common
    // name of its subject, its alternative names (DNS names and addresses),
    // its issuer in one line, and its validity as "YYYY-MM-DD HH:MM:SS UTC".
    std::string CommonName;
    std::vector<std::string> AltNames;
    std::string Issuer;
    std::string ValidFrom;
    std::string ValidUntil;
};

// Message box styles the component uses (the values of the classic API).
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_ICONERROR = 0x0010;
constexpr unsigned MB_SYSTEMMODAL = 0x1000;

class SocketLayer {
public:
    virtual ~SocketLayer() = default;

    // Start-up and clean-up of the layer. Startup gives 0 when the layer is
    // ready, otherwise an error code. Cleanup closes every socket and cancels
    // every lookup still open.
    virtual int Startup() = 0;
    virtual void Cleanup() = 0;

    // Hidden windows: every message for the window goes to Proc on the GUI
    // thread. Destroying a window stops its timers and drops its messages.
    virtual WindowHandle CreateHiddenWindow(WindowProc Proc) = 0;
    virtual void DestroyHiddenWindow(WindowHandle Window) = 0;
    // The default handling of a message; its result becomes the message's.
    virtual long DefWindowProc(WindowHandle Window, const WindowMessage& Message) = 0;

    // Numbered timers: WM_TIMER with WParam = Id every Milliseconds until
    // killed. Setting a running timer again restarts it.
    virtual void SetTimer(WindowHandle Window, unsigned Id, int Milliseconds) = 0;
    virtual void KillTimer(WindowHandle Window, unsigned Id) = 0;

    // Host lookup by name. Gives 0 when the lookup cannot be started;
    // otherwise one message Msg follows (unless cancelled first) with WParam =
    // the handle and the high 16 bits of LParam = the error code (0 on
    // success, when *Result has been filled in).
    virtual LookupHandle AsyncGetHostByName(WindowHandle Window, unsigned Msg, const std::string& Name,
                                            HostEnt* Result) = 0;
    virtual void CancelAsyncRequest(LookupHandle Handle) = 0;

    // A TCP socket; 0 when it cannot be created.
    virtual SocketHandle Socket() = 0;
    // Makes the socket non-blocking and has its notifications (Events, a mask
    // of FD_*) sent to Window as message Msg.
    virtual void AsyncSelect(SocketHandle Socket, WindowHandle Window, unsigned Msg, long Events) = 0;
    // 0, or SOCKET_ERROR with the last error EWOULDBLOCK/EINPROGRESS when the
    // attempt goes on and will end with FD_CONNECT.
    virtual int Connect(SocketHandle Socket, const SockAddrIn& Address) = 0;
    // Bytes read (at most Length), 0 when nothing could be read, SOCKET_ERROR
    // on failure.
    virtual int Recv(SocketHandle Socket, char* Buffer, int Length) = 0;
    // Bytes sent, or SOCKET_ERROR.
    virtual int Send(SocketHandle Socket, const char* Buffer, int Length) = 0;
    // Closes the socket; its pending notifications are dropped. Leaves the
    // last error code as it was.
    virtual void CloseSocket(SocketHandle Socket) = 0;
    // The error code of the latest failed call of this layer.
    virtual int GetLastError() = 0;

    // Begins a TLS client handshake on a connected socket, checking the
    // server's certificate against the system's trust store and HostName
    // (a name, or an IPv4 address in dotted form). 0 when it has begun: the
    // handshake then goes on inside the layer and ends with FD_CONNECT (its
    // error code 0 on success). SOCKET_ERROR when it cannot begin. A failed
    // certificate check does not fail the handshake; GetTlsInfo tells it.
    virtual int StartTls(SocketHandle Socket, const std::string& HostName) = 0;
    // The socket's TLS session as it stands.
    virtual TlsInfo GetTlsInfo(SocketHandle Socket) = 0;

    // Desktop services: the default beep, and a modal message box. The texts
    // are Windows-1251 byte strings.
    virtual void MessageBeep() = 0;
    virtual void MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) = 0;
};

}  // namespace platform
