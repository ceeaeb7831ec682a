/*
 * Plays a socket layer whose events reach the component as window messages. The component's calls
 * are logged and change a small state: the latest socket, the pending lookup, the timers, the
 * unread bytes and the TLS phase. The test's calls adjust that state and pass a message through
 * Deliver straight to the window procedure, so the component has reacted by the time they return.
 * Messages get through only between CreateHiddenWindow and DestroyHiddenWindow, and AsyncSelect
 * and AsyncGetHostByName set the message numbers used for sockets and lookups.
 */
#include "FakeSocketLayer.h"

#include <algorithm>
#include <cstring>

using namespace platform;

namespace testsupport {

// Gives -1 for a timer that is not running.
int FakeSocketLayer::TimerInterval(unsigned Id) const {
    auto it = FTimers.find(Id);
    return it == FTimers.end() ? -1 : it->second;
}

bool FakeSocketLayer::HasCall(const std::string& Call) const {
    return std::find(Calls.begin(), Calls.end(), Call) != Calls.end();
}

std::string FakeSocketLayer::AllSent() const {
    std::string all;
    for (const auto& s : Sends) all += s;
    return all;
}

std::string FakeSocketLayer::AllSentInClear() const {
    std::string all;
    for (const auto& s : PlainSends) all += s;
    return all;
}

platform::TlsInfo FakeSocketLayer::VerifiedTls() {
    platform::TlsInfo info;
    info.Active = true;
    info.Verified = true;
    info.Fingerprint = "0A:1B:2C:3D";
    info.Protocol = "TLSv1.3";
    info.Cipher = "TLS_AES_128_GCM_SHA256";
    return info;
}

void FakeSocketLayer::CompleteTls(int Error) {
    // Set before the message goes out, so a handler that calls GetTlsInfo already gets Tls. This
    // happens with a non-zero Error too.
    FTlsState = TlsState::Ended;
    Deliver(FSocketMsg, LastSocket, MakeSelectLParam(FD_CONNECT, Error));
}

int FakeSocketLayer::StartTls(SocketHandle Socket, const std::string& HostName) {
    Calls.push_back("StartTls " + HostName);
    if (!SocketOpen(Socket)) {
        FLastError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    // A refused start leaves the TLS phase alone, so on a plain socket later sends still count as
    // sent in clear.
    if (StartTlsError != 0) {
        FLastError = StartTlsError;
        return SOCKET_ERROR;
    }
    FTlsState = TlsState::Handshake;
    return 0;
}

TlsInfo FakeSocketLayer::GetTlsInfo(SocketHandle) {
    if (FTlsState == TlsState::Ended) return Tls;
    TlsInfo info;
    info.Active = FTlsState != TlsState::None;
    info.Failure = StartTlsFailure;
    return info;
}

void FakeSocketLayer::Deliver(unsigned Msg, std::uintptr_t WParam, long LParam) {
    if (!FProc) return;
    // Called through a copy, because the handler may destroy the window and so empty FProc while
    // it is running.
    const WindowProc proc = FProc;
    WindowMessage message;
    message.Msg = Msg;
    message.WParam = WParam;
    message.LParam = LParam;
    proc(message);
}

void FakeSocketLayer::CompleteLookup(int Error, std::vector<std::array<std::uint8_t, 4>> Addresses) {
    HostEnt entry;
    if (Error == 0) {
        entry.h_addr_list = std::move(Addresses);
        entry.h_length = entry.h_addr_list.empty() ? 0 : 4;
    }
    if (Error == 0) {
        CompleteLookupWithEntry(entry);
        return;
    }
    // On failure the component's HostEnt is left untouched; only the message carries the error.
    const LookupHandle handle = FLookup;
    FLookup = 0;
    Deliver(FLookupMsg, handle, MakeSelectLParam(0, Error));
}

void FakeSocketLayer::CompleteLookupWithEntry(const HostEnt& Entry) {
    const LookupHandle handle = FLookup;
    // Cleared before delivery, so that a new lookup started by the handler is not wiped out
    // afterwards.
    FLookup = 0;
    // Written into the buffer given to AsyncGetHostByName, which must still exist now and be
    // filled before the message arrives.
    if (FLookupResult != nullptr) *FLookupResult = Entry;
    Deliver(FLookupMsg, handle, MakeSelectLParam(0, 0));
}

void FakeSocketLayer::CompleteConnect(int Error) { Deliver(FSocketMsg, LastSocket, MakeSelectLParam(FD_CONNECT, Error)); }

void FakeSocketLayer::Arrive(const std::string& Bytes) {
    FIncoming += Bytes;
    // Level-triggered: notify again while bytes are waiting and being read.
    for (int guard = 0; guard < 100000 && !FIncoming.empty() && SocketOpen(LastSocket); ++guard) {
        // With 10 bytes waiting and a handler that reads 4 per message, FD_READ goes out three
        // times: 10, 6, 2, then none left. On a closed socket the bytes just stay unread.
        const std::size_t before = FIncoming.size();
        Deliver(FSocketMsg, LastSocket, MakeSelectLParam(FD_READ, 0));
        if (FIncoming.size() == before) break;  // nobody read
    }
}

void FakeSocketLayer::ArriveInChunks(const std::vector<std::string>& Chunks) {
    for (const auto& chunk : Chunks) Arrive(chunk);
}

void FakeSocketLayer::ArriveByteByByte(const std::string& Bytes) {
    for (char c : Bytes) Arrive(std::string(1, c));
}

void FakeSocketLayer::EmptyRead() { Deliver(FSocketMsg, LastSocket, MakeSelectLParam(FD_READ, 0)); }

void FakeSocketLayer::PeerClose(int Error) { Deliver(FSocketMsg, LastSocket, MakeSelectLParam(FD_CLOSE, Error)); }

// The timer stays registered, so it can expire again until KillTimer or the end of the window.
bool FakeSocketLayer::ExpireTimer(unsigned Id) {
    if (!TimerRunning(Id)) return false;
    Deliver(WM_TIMER, Id, 0);
    return true;
}

int FakeSocketLayer::Startup() {
    Calls.push_back("Startup");
    return StartupResult;
}

void FakeSocketLayer::Cleanup() {
    ++CleanupCalls;
    Calls.push_back("Cleanup");
    // Sockets still open are dropped without a "Close" entry in Calls.
    FOpen.clear();
    FLookup = 0;
}

WindowHandle FakeSocketLayer::CreateHiddenWindow(WindowProc Proc) {
    FProc = std::move(Proc);
    FWindow = 1;
    return FWindow;
}

void FakeSocketLayer::DestroyHiddenWindow(WindowHandle) {
    Calls.push_back("DestroyHiddenWindow");
    FProc = nullptr;
    FTimers.clear();
}

long FakeSocketLayer::DefWindowProc(WindowHandle, const WindowMessage&) { return 0; }

void FakeSocketLayer::SetTimer(WindowHandle, unsigned Id, int Milliseconds) {
    Calls.push_back("SetTimer " + std::to_string(Id) + " " + std::to_string(Milliseconds));
    // Setting a running timer again replaces its interval.
    FTimers[Id] = Milliseconds;
}

void FakeSocketLayer::KillTimer(WindowHandle, unsigned Id) {
    Calls.push_back("KillTimer " + std::to_string(Id));
    FTimers.erase(Id);
}

LookupHandle FakeSocketLayer::AsyncGetHostByName(WindowHandle, unsigned Msg, const std::string& Name,
                                                 HostEnt* Result) {
    Calls.push_back("Lookup " + Name);
    LookupName = Name;
    if (!LookupCanStart) {
        FLastError = EINVAL;
        return 0;
    }
    FLookupMsg = Msg;
    FLookupResult = Result;
    // Lookups and sockets draw from one counter that starts at 100, so their handles differ from
    // each other and from 0, which stands for none.
    FLookup = FNextHandle++;
    return FLookup;
}

void FakeSocketLayer::CancelAsyncRequest(LookupHandle Handle) {
    Calls.push_back("Cancel " + std::to_string(Handle));
    // Cancelling a handle that is no longer pending is logged and otherwise ignored.
    if (Handle == FLookup) FLookup = 0;
}

SocketHandle FakeSocketLayer::Socket() {
    Calls.push_back("Socket");
    if (!SocketCanBeCreated) {
        FLastError = SocketCreateError;
        return 0;
    }
    LastSocket = FNextHandle++;
    FOpen.insert(LastSocket);
    // Unread bytes and the TLS phase belong to the latest socket, so a new one starts without
    // either.
    FIncoming.clear();
    FTlsState = TlsState::None;
    return LastSocket;
}

void FakeSocketLayer::AsyncSelect(SocketHandle, WindowHandle, unsigned Msg, long Events) {
    // Events is only logged; it does not filter what the test delivers.
    Calls.push_back("AsyncSelect " + std::to_string(Events));
    FSocketMsg = Msg;
}

int FakeSocketLayer::Connect(SocketHandle, const SockAddrIn& Address) {
    const std::uint32_t a = Address.sin_addr;  // network order: first byte first in memory
    const auto* b = reinterpret_cast<const std::uint8_t*>(&a);
    // sin_port is in network order: on a little-endian machine port 110 (0x006E) reads as 0x6E00,
    // and the swap restores it.
    const std::uint16_t port = static_cast<std::uint16_t>((Address.sin_port >> 8) | (Address.sin_port << 8));
    Calls.push_back("Connect " + std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) +
                    "." + std::to_string(b[3]) + ":" + std::to_string(port));
    if (ConnectError == 0) return 0;
    FLastError = ConnectError;
    return SOCKET_ERROR;
}

int FakeSocketLayer::Recv(SocketHandle Socket, char* Buffer, int Length) {
    RecvSizes.push_back(Length);
    if (!SocketOpen(Socket)) {
        FLastError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    // With nothing waiting the result is 0, not an error.
    const std::size_t n = std::min(FIncoming.size(), static_cast<std::size_t>(Length));
    std::memcpy(Buffer, FIncoming.data(), n);
    FIncoming.erase(0, n);
    return static_cast<int>(n);
}

int FakeSocketLayer::Send(SocketHandle Socket, const char* Buffer, int Length) {
    if (!SocketOpen(Socket)) {
        FLastError = ENOTSOCK;
        return SOCKET_ERROR;
    }
    if (SendError != 0) {
        FLastError = SendError;
        return SOCKET_ERROR;
    }
    // As in the real layer, nothing goes out while the handshake runs.
    if (FTlsState == TlsState::Handshake) {
        FLastError = ENOTCONN;
        return SOCKET_ERROR;
    }
    // With room for 10 bytes, a Send of 25 takes 10 and returns 10; the next one fails with
    // EWOULDBLOCK until Writable gives more room.
    const std::size_t taken = std::min(static_cast<std::size_t>(Length), SendRoom);
    if (taken == 0 && Length > 0) {
        FLastError = EWOULDBLOCK;
        return SOCKET_ERROR;
    }
    // SIZE_MAX stands for unlimited room and is not counted down.
    if (SendRoom != SIZE_MAX) SendRoom -= taken;
    Sends.emplace_back(Buffer, taken);
    if (FTlsState == TlsState::None) PlainSends.emplace_back(Buffer, taken);
    return static_cast<int>(taken);
}

void FakeSocketLayer::Writable(std::size_t Room) {
    // The room is set first because the handler may send at once.
    SendRoom = Room;
    Deliver(FSocketMsg, LastSocket, MakeSelectLParam(FD_WRITE, 0));
}

void FakeSocketLayer::CloseSocket(SocketHandle Socket) {
    Calls.push_back("Close " + std::to_string(Socket));
    FOpen.erase(Socket);
}

void FakeSocketLayer::MessageBeep() {
    ++Beeps;
    Calls.push_back("Beep");
}

void FakeSocketLayer::MessageBox(const std::string& Text, const std::string& Caption, unsigned Style) {
    Calls.push_back("MessageBox");
    Boxes.push_back(Caption + "|" + Text + "|" + std::to_string(Style));
}

}  // namespace testsupport
