#pragma once
// A scripted socket layer for unit tests of the mail component. Nothing
// happens by itself: the test decides which notification comes next (a
// lookup completing, a connect ending, bytes arriving, a timer expiring) and
// reads back what the component did (the calls it made, the bytes it sent).

#include <cerrno>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "SocketLayer.h"

namespace testsupport {

class FakeSocketLayer : public platform::SocketLayer {
public:
    // ---- how the fake answers
    int StartupResult = 0;
    bool LookupCanStart = true;
    bool SocketCanBeCreated = true;
    int SocketCreateError = EMFILE;
    // Connect gives SOCKET_ERROR with this error (EINPROGRESS: the attempt goes
    // on), or 0 when it is 0.
    int ConnectError = EINPROGRESS;
    // When not 0, every Send fails with this error.
    int SendError = 0;
    // How many more bytes the socket takes; a Send beyond it takes part (or
    // fails with EWOULDBLOCK when none is left). Writable() gives more room.
    std::size_t SendRoom = SIZE_MAX;
    // When not 0, StartTls fails with this error (and StartTlsFailure as the
    // reason GetTlsInfo gives).
    int StartTlsError = 0;
    std::string StartTlsFailure;
    // What GetTlsInfo reports once the handshake has ended (CompleteTls).
    platform::TlsInfo Tls = VerifiedTls();
    static platform::TlsInfo VerifiedTls();

    // ---- what the component did
    std::vector<std::string> Calls;   // "SetTimer 1 5000", "KillTimer 2", "Connect 127.0.0.1:110", ...
    std::vector<std::string> Sends;   // the bytes of each Send call
    std::vector<std::string> PlainSends;  // those of them sent before TLS began
    std::vector<int> RecvSizes;       // the Length of each Recv call
    int Beeps = 0;
    std::vector<std::string> Boxes;   // "caption|text|style"
    std::string LookupName;           // name of the latest lookup
    platform::SocketHandle LastSocket = 0;
    int CleanupCalls = 0;

    bool TimerRunning(unsigned Id) const { return FTimers.count(Id) != 0; }
    int TimerInterval(unsigned Id) const;
    bool LookupOutstanding() const { return FLookup != 0; }
    // Bytes that have arrived and not been read yet.
    std::size_t Unread() const { return FIncoming.size(); }
    bool SocketOpen(platform::SocketHandle Handle) const { return FOpen.count(Handle) != 0; }
    std::size_t OpenSocketCount() const { return FOpen.size(); }
    bool HasCall(const std::string& Call) const;
    std::string AllSent() const;
    std::string AllSentInClear() const;
    // StartTls was called on the latest socket; the handshake has ended.
    bool TlsStarted() const { return FTlsState != TlsState::None; }
    bool TlsEnded() const { return FTlsState == TlsState::Ended; }

    // ---- notifications, each delivered to the component at once
    void CompleteLookup(int Error, std::vector<std::array<std::uint8_t, 4>> Addresses = {{127, 0, 0, 1}});
    void CompleteLookupWithEntry(const platform::HostEnt& Entry);
    void CompleteConnect(int Error = 0);
    // Bytes arrive: FD_READ is delivered, and again while bytes stay unread
    // (level-triggered), as the real layer does.
    void Arrive(const std::string& Bytes);
    // Each string arrives as its own read.
    void ArriveInChunks(const std::vector<std::string>& Chunks);
    // Bytes arrive one at a time, each its own read.
    void ArriveByteByByte(const std::string& Bytes);
    // One FD_READ with nothing to read.
    void EmptyRead();
    void PeerClose(int Error = 0);
    // The socket has room for Room more bytes: FD_WRITE is delivered.
    void Writable(std::size_t Room = SIZE_MAX);
    // The TLS handshake that StartTls began ends: FD_CONNECT with Error.
    void CompleteTls(int Error = 0);
    // Expires a running timer; false (and nothing delivered) when it is not running.
    bool ExpireTimer(unsigned Id);
    void Deliver(unsigned Msg, std::uintptr_t WParam, long LParam);

    // ---- the socket layer
    int Startup() override;
    void Cleanup() override;
    platform::WindowHandle CreateHiddenWindow(platform::WindowProc Proc) override;
    void DestroyHiddenWindow(platform::WindowHandle Window) override;
    long DefWindowProc(platform::WindowHandle Window, const platform::WindowMessage& Message) override;
    void SetTimer(platform::WindowHandle Window, unsigned Id, int Milliseconds) override;
    void KillTimer(platform::WindowHandle Window, unsigned Id) override;
    platform::LookupHandle AsyncGetHostByName(platform::WindowHandle Window, unsigned Msg, const std::string& Name,
                                              platform::HostEnt* Result) override;
    void CancelAsyncRequest(platform::LookupHandle Handle) override;
    platform::SocketHandle Socket() override;
    void AsyncSelect(platform::SocketHandle Socket, platform::WindowHandle Window, unsigned Msg,
                     long Events) override;
    int Connect(platform::SocketHandle Socket, const platform::SockAddrIn& Address) override;
    int Recv(platform::SocketHandle Socket, char* Buffer, int Length) override;
    int Send(platform::SocketHandle Socket, const char* Buffer, int Length) override;
    void CloseSocket(platform::SocketHandle Socket) override;
    int GetLastError() override { return FLastError; }
    void MessageBeep() override;
    void MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) override;
    int StartTls(platform::SocketHandle Socket, const std::string& HostName) override;
    platform::TlsInfo GetTlsInfo(platform::SocketHandle Socket) override;

private:
    platform::WindowProc FProc;
    platform::WindowHandle FWindow = 0;
    unsigned FLookupMsg = 0;
    platform::LookupHandle FLookup = 0;
    platform::HostEnt* FLookupResult = nullptr;
    unsigned FSocketMsg = 0;
    std::map<unsigned, int> FTimers;
    std::set<platform::SocketHandle> FOpen;
    std::string FIncoming;
    enum class TlsState { None, Handshake, Ended };
    TlsState FTlsState = TlsState::None;
    std::uint32_t FNextHandle = 100;
    int FLastError = 0;
};

}  // namespace testsupport
