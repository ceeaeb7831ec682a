#include "KrPop3List.h"

#include <arpa/inet.h>

#include <algorithm>
#include <string>
#include <cerrno>
#include <cstring>

#include "ReplyParsing.h"
#include "Wipe.h"

using namespace platform;

namespace {

// Texts the component reports, in Windows-1251.
// "Ошибка: " (error:) followed by the error number.
constexpr std::string_view kErrorPrefix = "\xCE\xF8\xE8\xE1\xEA\xE0: ";
// "Ошибка иницилизации Winsock" (socket layer start-up failed).
constexpr const char* kStartupFailed = "\xCE\xF8\xE8\xE1\xEA\xE0 \xE8\xED\xE8\xF6\xE8\xEB\xE8\xE7\xE0\xF6\xE8\xE8 Winsock";
// "Сервер закрыл соединение" (the server closed the connection).
constexpr const char* kPeerClosed = "\xD1\xE5\xF0\xE2\xE5\xF0 \xE7\xE0\xEA\xF0\xFB\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5";
// "Команда не отправлена: слишком длинная" (command not sent: too long).
constexpr const char* kCommandTooLong =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE0: "
    "\xF1\xEB\xE8\xF8\xEA\xEE\xEC \xE4\xEB\xE8\xED\xED\xE0\xFF";
// "Команда не отправлена: недопустимый символ (CR, LF или NUL)"
// (command not sent: a forbidden character).
constexpr const char* kCommandBadCharacter =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE0: "
    "\xED\xE5\xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF1\xE8\xEC\xE2\xEE\xEB (CR, LF \xE8\xEB\xE8 NUL)";

// "Ответ сервера на " (the server's answer to) the command word, or
// "Приветствие сервера" (the server's greeting), then " длиннее предела ("
// (longer than the bound of) its bytes, " байт); соединение закрыто"
// (bytes; the connection is closed).
constexpr std::string_view kAnswerTo = "\xCE\xF2\xE2\xE5\xF2 \xF1\xE5\xF0\xE2\xE5\xF0\xE0 \xED\xE0 ";
constexpr std::string_view kGreeting = "\xCF\xF0\xE8\xE2\xE5\xF2\xF1\xF2\xE2\xE8\xE5 \xF1\xE5\xF0\xE2\xE5\xF0\xE0";
constexpr std::string_view kLongerThan = " \xE4\xEB\xE8\xED\xED\xE5\xE5 \xEF\xF0\xE5\xE4\xE5\xEB\xE0 (";
constexpr std::string_view kBytesClosed =
    " \xE1\xE0\xE9\xF2); \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5 \xE7\xE0\xEA\xF0\xFB\xF2\xEE";

// The command whose answer is awaited in State, as the server got it.
std::string_view CommandWord(std::int32_t State) {
    switch (State) {
        case psUser: return "USER";
        case psPass: return "PASS";
        case psStat: return "STAT";
        case psList: return "LIST";
        case psTop: return "TOP";
        case psRetr: return "RETR";
        case psDele: return "DELE";
        case psQuit: return "QUIT";
        case psCapa: return "CAPA";
        case psStls: return "STLS";
        case psUidl: return "UIDL";
        default: return "?";
    }
}

constexpr std::string_view kLineBreak = "\r\n";
constexpr std::string_view kMultiLineEnd = "\r\n.\r\n";

// Where Pattern first ends in the bytes Gathered + Chunk, counted in Chunk
// (one past its last byte), or npos. Only the bytes where a new end can be
// are searched: the last few of Gathered and the chunk.
std::size_t EndAcross(const std::string& Gathered, std::string_view Chunk, std::string_view Pattern) {
    const std::size_t kept = std::min(Gathered.size(), Pattern.size() - 1);
    if (kept > 0) {
        std::string joint = Gathered.substr(Gathered.size() - kept);
        joint.append(Chunk.substr(0, Pattern.size() - 1));
        const std::size_t at = joint.find(Pattern);
        if (at != std::string::npos) return at + Pattern.size() - kept;
    }
    const std::size_t at = Chunk.find(Pattern);
    return at == std::string_view::npos ? std::string_view::npos : at + Pattern.size();
}

// Whether the reply that begins with Gathered + Chunk is positive.
bool PositiveAcross(const std::string& Gathered, std::string_view Chunk) {
    if (Gathered.size() >= 3) return pop3::IsPositive(Gathered);
    std::string head = Gathered;
    head.append(Chunk.substr(0, 3 - head.size()));
    return pop3::IsPositive(head);
}

}  // namespace

bool TKrPop3List::WouldBlock(int Code) { return Code == EWOULDBLOCK || Code == EAGAIN || Code == EINPROGRESS; }

// The one place socket error codes become words.
std::string TKrPop3List::ErrorText(int Code) { return std::string(kErrorPrefix) + pop3::IntToStr(Code); }

TKrPop3List::TKrPop3List(SocketLayer& Layer) : FLayer(Layer) {
    FWinsockReady = StartWinsock();
    FLookupPending = 0;
    FState = psIdle;
    FPort = 110;
    FTimeout = 5000;
    FTimeoutConnect = 7000;
    FWindow = FLayer.CreateHiddenWindow([this](WindowMessage& Message) { WndProc(Message); });
    FSocket = 0;
    FLookupHandle = 0;
}

TKrPop3List::~TKrPop3List() {
    FHostEntBuf.reset();
    FLayer.DestroyHiddenWindow(FWindow);
    // Cleanup ends every socket and lookup still open.
    if (FWinsockReady) FLayer.Cleanup();
}

bool TKrPop3List::StartWinsock() { return FLayer.Startup() == 0; }

std::string_view TKrPop3List::SendBuf() const { return std::string_view(FSendBuf); }

void TKrPop3List::WndProc(WindowMessage& Message) {
    // The layer calls in from its event loop: nothing may escape from here.
    try {
        switch (Message.Msg) {
            case WM_TIMER:
                if (Message.WParam == TIMER_LOOKUP) {
                    FLayer.KillTimer(FWindow, TIMER_LOOKUP);
                    if (FLookupPending == 1) {
                        FLookupPending = 0;
                        FLayer.CancelAsyncRequest(FLookupHandle);
                        FLookupHandle = 0;
                        Fire(OnTimeout);
                    }
                } else if (Message.WParam == TIMER_GREETING) {
                    FLayer.KillTimer(FWindow, TIMER_GREETING);
                    if (FQuitSent) {
                        QuitEnded();
                    } else {
                        CloseConnection();
                        Fire(OnTimeoutConnect);
                    }
                } else if (Message.WParam == TIMER_REPLY) {
                    FLayer.KillTimer(FWindow, TIMER_REPLY);
                    if (FQuitSent) {
                        QuitEnded();
                    } else if (FSocket != 0) {
                        CloseConnection();
                        Fire(OnTimeoutReply);
                    }
                } else if (Message.WParam == TIMER_QUIT) {
                    FLayer.KillTimer(FWindow, TIMER_QUIT);
                    QuitEnded();
                }
                break;
            case WM_SOCKETEVENT: {
                const int error = SelectError(Message.LParam);
                switch (SelectEvent(Message.LParam)) {
                    case FD_READ:
                        // While the user decides on a certificate nothing is
                        // read: the text waits for the session it belongs to.
                        if (FState == psTlsTrust) {
                            FReadWaiting = true;
                        } else {
                            ReadReply();
                        }
                        break;
                    case FD_CONNECT:
                        FConnecting = false;
                        if (FState == psTlsHandshake) {
                            TlsHandshakeEnded(error);
                        } else if (error != 0) {
                            ConnectFailed(error);
                        } else if ((FPort & 0xFFFF) == FImplicitTlsPort) {
                            ImplicitTls();
                        } else {
                            StartGreetingTimer();
                        }
                        break;
                    case FD_WRITE:
                        FlushOut();
                        break;
                    case FD_CLOSE:
                        PeerClosed();
                        break;
                    default:
                        break;
                }
                break;
            }
            case WM_HOSTRESOLVED:
                if (FLookupPending == 1) {
                    if (SelectError(Message.LParam) == 0) {
                        HostResolved();
                    } else {
                        HostLookupFailed();
                    }
                }
                break;
            default:
                break;
        }
    } catch (...) {
    }
    Message.Result = FLayer.DefWindowProc(FWindow, Message);
}

void TKrPop3List::Connect() {
    if (!FWinsockReady) {
        FLayer.MessageBeep();
        FLayer.MessageBox(kStartupFailed, "Error", MB_SYSTEMMODAL | MB_ICONERROR);
        return;
    }
    if (!FIsConnect) return;
    // A session still under way is ended before the next one starts, so no
    // lookup, time limit or socket of the old one is left behind.
    if (FLookupPending != 0 || FLookupHandle != 0 || FSocket != 0) Disconnect();
    ResolveHost(FHostName);
}

void TKrPop3List::ResolveHost(const std::string& Name) {
    FLookupPending = 1;
    FCapabilities.clear();
    FLimitBreach.clear();
    FStatCount = -1;
    FListedSizes.clear();
    FTlsInfo = TlsInfo{};
    if (!FHostEntBuf) FHostEntBuf = std::make_unique<HostEnt>();
    *FHostEntBuf = HostEnt{};
    FLookupHandle = FLayer.AsyncGetHostByName(FWindow, WM_HOSTRESOLVED, Name, FHostEntBuf.get());
    if (FLookupHandle == 0) {
        HostNotFound();
    } else {
        FLayer.SetTimer(FWindow, TIMER_LOOKUP, FTimeout);
    }
}

void TKrPop3List::HostNotFound() {
    FLookupPending = 0;
    Fire(OnCannot_Find_Host_Address);
}

// The lookup completed with an error: say so at once instead of waiting for
// the time limit.
void TKrPop3List::HostLookupFailed() {
    FLayer.KillTimer(FWindow, TIMER_LOOKUP);
    FLookupHandle = 0;
    HostNotFound();
}

void TKrPop3List::HostResolved() {
    FLayer.KillTimer(FWindow, TIMER_LOOKUP);
    FLookupPending = 0;
    const HostEnt& entry = *FHostEntBuf;
    if (entry.h_length <= 0 || entry.h_addr_list.empty()) {
        FLookupHandle = 0;
        Fire(OnCannot_Find_Host_Address);
        return;
    }
    const auto& address = entry.h_addr_list.front();
    FHostIP = pop3::IntToStr(address[0]) + "." + pop3::IntToStr(address[1]) + "." + pop3::IntToStr(address[2]) +
              "." + pop3::IntToStr(address[3]);
    FLookupHandle = 0;
    FLookupPending = 0;
    FSocket = OpenSocket();
    FConnecting = FSocket != 0;
    if (FSocket == 0) SocketError();
}

SocketHandle TKrPop3List::OpenSocket() {
    const SocketHandle socket = FLayer.Socket();
    if (socket == 0) return 0;
    FAddr = SockAddrIn{};
    FAddr.sin_family = AF_INET_FAMILY;
    FAddr.sin_port = htons(static_cast<std::uint16_t>(FPort & 0xFFFF));
    FAddr.sin_addr = inet_addr(FHostIP.c_str());
    FLayer.AsyncSelect(socket, FWindow, WM_SOCKETEVENT, FD_READ | FD_WRITE | FD_CONNECT | FD_CLOSE);
    if (FLayer.Connect(socket, FAddr) != SOCKET_ERROR) return socket;
    const int error = FLayer.GetLastError();
    if (WouldBlock(error)) return socket;
    // The attempt failed at once: nothing keeps this socket, so close it.
    // Closing leaves the error code for the caller's report.
    FLayer.CloseSocket(socket);
    return 0;
}

void TKrPop3List::SocketError() { SocketError(FLayer.GetLastError()); }

// A failed socket operation ends the session's waiting: the report comes now,
// and no lookup or time limit of the same session reports anything later.
void TKrPop3List::SocketError(int ErrorCode) {
    FLookupPending = 0;
    if (FLookupHandle != 0) {
        FLayer.CancelAsyncRequest(FLookupHandle);
        FLookupHandle = 0;
    }
    StopTimeLimits();
    FState = psIdle;
    FQuitSent = false;
    DropPipeline();
    Fire(OnError, ErrorText(ErrorCode));
}

// The connect attempt ended with an error: report it now rather than as a
// greeting time-out later.
void TKrPop3List::ConnectFailed(int ErrorCode) {
    CloseConnection();
    SocketError(ErrorCode);
}

// The server closed the connection (after everything it sent was read).
void TKrPop3List::PeerClosed() {
    if (FSocket == 0) return;
    if (FQuitSent) {
        QuitEnded();
        return;
    }
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    CloseConnection();
    Fire(OnError, std::string(kPeerClosed));
}

// The session being ended closes without QUIT's answer (the server hung up,
// fell silent or took too long): that is still the end the user asked for.
void TKrPop3List::QuitEnded() {
    if (FSocket == 0) return;
    CloseConnection();
    Fire(OnDisconnecing_To_Host, std::string());
}

void TKrPop3List::StartGreetingTimer() {
    FState = psGreeting;
    FLine.clear();
    FLayer.SetTimer(FWindow, TIMER_GREETING, FTimeoutConnect);
}

void TKrPop3List::ReadReply() {
    // The greeting's time limit keeps running until the greeting line is
    // complete (GreetingReply stops it), so a server that sends half a line
    // and falls silent still ends with OnTimeoutConnect.
    try {
        // A full chunk says more may be waiting: read on, up to a bound, so a
        // large reply does not cost a trip through the event loop per chunk.
        // Each chunk is dispatched on its own, exactly as if it had come with
        // a notification of its own; a short read ends the round, and the
        // layer notifies again if more has arrived since.
        const SocketHandle socket = FSocket;
        for (int round = 0; round < READS_PER_NOTIFICATION; ++round) {
            const int count = FLayer.Recv(socket, FRecvBuf, RECV_CHUNK);
            if (count <= 0) return;
            FRecvLen = static_cast<std::size_t>(count);
            FRecvBuf[FRecvLen] = '\0';
            DispatchReply();
            // A handler may have closed this connection (or opened another).
            if (FSocket != socket) return;
            // The server is not silent: its time limit starts again, and so
            // does the wait for the end of a session being ended, as long as
            // the replies owed before QUIT keep coming.
            WatchReply();
            if (FQuitSent) FLayer.SetTimer(FWindow, TIMER_QUIT, FTimeoutQuit);
            if (count < RECV_CHUNK) return;
        }
    } catch (...) {
    }
}

void TKrPop3List::SendCommand() {
    const int length = static_cast<int>(std::strlen(FSendBuf));
    if (FLayer.Send(FSocket, FSendBuf, length) == SOCKET_ERROR) {
        // Nothing is awaited, not even a reply owed from before a QUIT.
        FState = psIdle;
        FAwaited.clear();
        const int error = FLayer.GetLastError();
        if (!WouldBlock(error)) SocketError(error);
    }
}

void TKrPop3List::CloseConnection() {
    if (FSocket == 0) return;
    FLookupPending = 0;
    FState = psIdle;
    // A closed connection has no greeting to wait for: a QUIT answered before
    // the greeting came must not be followed by a greeting time-out.
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    FLayer.KillTimer(FWindow, TIMER_REPLY);
    FLayer.KillTimer(FWindow, TIMER_QUIT);
    FQuitSent = false;
    FConnecting = false;
    FLayer.CloseSocket(FSocket);
    FSocket = 0;
    // Whatever was held for a secured session goes nowhere now.
    if (FHeld) pop3::Wipe(FHeld->Text);
    FHeld.reset();
    DropPipeline();
    FReadWaiting = false;
    FTlsActive = false;
    FTlsFirst = false;
}

void TKrPop3List::StopTimeLimits() {
    FLayer.KillTimer(FWindow, TIMER_LOOKUP);
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    FLayer.KillTimer(FWindow, TIMER_REPLY);
    FLayer.KillTimer(FWindow, TIMER_QUIT);
}

// A reply to a command (or to a step of securing the session) is awaited.
// The greeting and the TLS handshake have TIMER_GREETING; while the user
// decides on a certificate or on logging in in clear, the server is not
// being waited for.
bool TKrPop3List::AwaitingReply() const {
    if (!FAwaited.empty()) return true;
    return FState != psIdle && FState != psGreeting && FState != psTlsHandshake && FState != psTlsTrust &&
           FState != psPlainConsent;
}

void TKrPop3List::WatchReply() {
    if (FSocket != 0 && AwaitingReply()) {
        FLayer.SetTimer(FWindow, TIMER_REPLY, FTimeoutReply);
    } else {
        FLayer.KillTimer(FWindow, TIMER_REPLY);
    }
}

void TKrPop3List::Disconnect() {
    if (FLookupHandle != 0) {
        FLayer.CancelAsyncRequest(FLookupHandle);
        FLookupHandle = 0;
    }
    // Nothing of the ended session may report later.
    StopTimeLimits();
    FLookupPending = 0;
    CloseConnection();
}

void TKrPop3List::SetIsConnect(bool Value) {
    FIsConnect = Value;
    if (Value) return;
    if (FLookupPending != 0) {
        FLookupPending = 0;
        if (FLookupHandle != 0) {
            FLayer.KillTimer(FWindow, TIMER_LOOKUP);
            FLayer.CancelAsyncRequest(FLookupHandle);
            FLookupHandle = 0;
        }
        CloseConnection();
    }
    // A connect attempt still under way belongs to the session being
    // switched off, as much as an awaited reply does.
    if (FState != psIdle || FConnecting) {
        FState = psIdle;
        FLayer.KillTimer(FWindow, TIMER_GREETING);
        CloseConnection();
    }
    Fire(OnDisconnecing_To_Host, std::string());
}

// ---------------------------------------------------------------- commands

void TKrPop3List::IssueCommand(std::int32_t NewState, const std::string& Text, std::string_view Argument,
                               bool EmptiesReply, std::int32_t Number) {
    if (!FIsConnect) return;
    // Nothing goes out after QUIT.
    if (FQuitSent) return;
    const char* refusal = nullptr;
    if (Argument.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
        refusal = kCommandBadCharacter;
    } else if (Text.size() > SEND_BUF_SIZE - 1) {
        refusal = kCommandTooLong;
    }
    if (refusal != nullptr) {
        // While the session is being secured its own step stays awaited, and
        // so do the replies already asked for in a pipelined session.
        if (!Securing() && !(Pipelining() && AwaitingCommandReply())) {
            std::memset(FSendBuf, 0, sizeof FSendBuf);
            FState = psIdle;
        }
        Fire(OnError, std::string(refusal));
        return;
    }
    if (NewState == psQuit && (FConnecting || Securing())) {
        // Nothing has been done yet that QUIT would make final, and while
        // the connection is still being made it could not even go out: end
        // the session here rather than connect or secure it only to say
        // goodbye.
        QuitEnded();
        return;
    }
    if (Securing()) {
        // A command given again replaces the one held; a held PASS goes from memory.
        if (FHeld) pop3::Wipe(FHeld->Text);
        FHeld = std::make_unique<THeldCommand>(THeldCommand{NewState, Text, EmptiesReply});
        return;
    }
    Transmit(NewState, Text, EmptiesReply, Number);
}

void TKrPop3List::Transmit(std::int32_t NewState, const std::string& Text, bool EmptiesReply, std::int32_t Number) {
    std::memset(FSendBuf, 0, sizeof FSendBuf);
    std::memcpy(FSendBuf, Text.data(), Text.size());
    // QUIT does not wait for the replies still owed: it goes out behind their
    // commands, and its answer is read after them.
    const bool ahead = Pipelining();
    if ((ahead || NewState == psQuit) && AwaitingCommandReply()) {
        // Its reply is read after those already asked for.
        FAwaited.push_back(TAwaited{NewState, Number, EmptiesReply});
    } else {
        FState = NewState;
        FNumber = Number;
        FLine.clear();
        FClearReply = false;
        if (EmptiesReply) {
            FReply.clear();
            FReplySized = false;
        }
    }
    if (NewState == psQuit && FSocket != 0) {
        FQuitSent = true;
        // The session ends once the server has been silent this long,
        // whatever else it does.
        FLayer.SetTimer(FWindow, TIMER_QUIT, FTimeoutQuit);
    }
    if (ahead) {
        SendAhead(Text);
    } else {
        SendCommand();
    }
    WatchReply();
    // The password has no business staying in memory once it went out.
    if (NewState == psPass) pop3::Wipe(FSendBuf, sizeof FSendBuf);
}

void TKrPop3List::User(const std::string& UserName) {
    const std::string name = pop3::Trim(UserName);
    IssueCommand(psUser, "USER " + name + "\r\n", name, false);
}

void TKrPop3List::Pass(const std::string& Password) {
    std::string password = pop3::Trim(Password);
    std::string command;
    command.reserve(password.size() + 7);
    command.append("PASS ").append(password).append("\r\n");
    IssueCommand(psPass, command, password, false);
    pop3::Wipe(command);
    pop3::Wipe(password);
}

void TKrPop3List::Stat() { IssueCommand(psStat, "STAT\r\n", {}, false); }

void TKrPop3List::List(std::int32_t Number) {
    IssueCommand(psList, "LIST " + pop3::IntToStr(Number) + "\r\n", {}, false, Number);
}

void TKrPop3List::Top(std::int32_t Number) {
    IssueCommand(psTop, "TOP " + pop3::IntToStr(Number) + " 1\r\n", {}, true, Number);
}

void TKrPop3List::Retr(std::int32_t Number) {
    IssueCommand(psRetr, "RETR " + pop3::IntToStr(Number) + "\r\n", {}, true, Number);
}

void TKrPop3List::Dele(std::int32_t Number) {
    IssueCommand(psDele, "DELE " + pop3::IntToStr(Number) + "\r\n", {}, true, Number);
}

void TKrPop3List::Quit() { IssueCommand(psQuit, "QUIT\r\n", {}, false); }

void TKrPop3List::Uidl() { IssueCommand(psUidl, "UIDL\r\n", {}, true); }

// ------------------------------------------------------------------ replies

// Hands the latest read to the reply awaited now. In a pipelined session a
// read can hold the ends of several replies: each takes its own bytes, and
// what follows goes to the next one.
void TKrPop3List::DispatchReply() {
    FRecvPos = 0;
    const SocketHandle socket = FSocket;
    while (FRecvPos < FRecvLen) {
        const std::size_t taken = FRecvPos;
        if (FClearReply) {
            FClearReply = false;
            FReply.clear();
            FReplySized = false;
        }
        DispatchToState();
        // A handler may have closed this connection (or opened another).
        if (FSocket != socket || FRecvPos == taken) return;
    }
}

void TKrPop3List::DispatchToState() {
    // Once QUIT is out, a reply owed from before it is read to its end and
    // dropped: the user has ended the session.
    struct Mute {
        bool& Flag;
        ~Mute() { Flag = false; }
    } mute{FMuted};
    FMuted = FQuitSent && FState != psQuit;
    switch (FState) {
        case psGreeting: GreetingReply(); break;
        case psUser: UserReply(); break;
        case psPass: PassReply(); break;
        case psStat: StatReply(); break;
        case psList: ListReply(); break;
        case psTop: TopReply(); break;
        case psRetr: RetrReply(); break;
        case psDele: DeleReply(); break;
        case psQuit: QuitReply(); break;
        case psCapa: CapaReply(); break;
        case psStls: StlsReply(); break;
        case psUidl: UidlReply(); break;
        default: FRecvPos = FRecvLen; break;  // psIdle: nothing is awaited, the bytes are dropped
    }
}

// Adds the latest read to the single-line reply. True, with the whole text in
// Line, once a line end has arrived; the state is then back to psIdle.
bool TKrPop3List::GatherLine(std::string& Line) {
    const std::string_view chunk = Received();
    const std::size_t end = EndAcross(FLine, chunk, kLineBreak);
    if (!WithinBound(FLine.size() + (end == std::string_view::npos ? chunk.size() : end), MAX_STATUS_LINE)) {
        return false;
    }
    if (end == std::string_view::npos) {
        FLine.append(chunk);
        FRecvPos = FRecvLen;
        return false;
    }
    TakeReplyBytes(FLine, chunk, end);
    ReplyEnded();
    Line = std::move(FLine);
    FLine.clear();
    return true;
}

// A reply ends End bytes into Chunk. With more replies awaited the rest of
// the chunk is theirs; otherwise the reply takes the whole chunk, whatever
// follows its end included.
void TKrPop3List::TakeReplyBytes(std::string& Reply, std::string_view Chunk, std::size_t End) {
    const std::size_t taken = FAwaited.empty() ? Chunk.size() : End;
    Reply.append(Chunk.substr(0, taken));
    FRecvPos += taken;
}

void TKrPop3List::ReplyEnded() {
    FReplyNumber = FNumber;
    if (FAwaited.empty()) {
        FState = psIdle;
        FNumber = 0;
        return;
    }
    const TAwaited next = FAwaited.front();
    FAwaited.pop_front();
    FState = next.State;
    FNumber = next.Number;
    // Emptied only once this reply's own handler is done with it.
    FClearReply = next.EmptiesReply;
}

// Adds the latest read to FReply. True once the reply is complete: the end
// line of a positive reply has arrived, or the status line of a negative one.
// Only the bytes where a new end can be are searched.
bool TKrPop3List::GatherMultiLine(std::string& Reply) {
    const std::string_view chunk = Received();
    // A reply that does not begin with "+OK" is one status line. Once a reply
    // begins with "+OK" it stays positive, so an earlier line break would
    // already have completed it.
    const bool positive = PositiveAcross(Reply, chunk);
    const std::size_t end = EndAcross(Reply, chunk, positive ? kMultiLineEnd : kLineBreak);
    // A negative answer is one status line.
    const std::size_t bound = positive ? ReplyBound() : MAX_STATUS_LINE;
    if (!WithinBound(Reply.size() + (end == std::string_view::npos ? chunk.size() : end), bound)) return false;
    if (end == std::string_view::npos) {
        Reply.append(chunk);
        FRecvPos = FRecvLen;
    } else {
        TakeReplyBytes(Reply, chunk, end);
    }
    if (&Reply == &FReply && !FReplySized) {
        // A reply that announces its size gets its room at once, rather than
        // being copied over and over as it grows. The room is bounded, so a
        // false announcement costs nothing but address space.
        const std::size_t lineEnd = FReply.find(kLineBreak);
        if (lineEnd != std::string::npos) {
            FReplySized = true;
            const std::size_t announced = pop3::AnnouncedSize(std::string_view(FReply).substr(0, lineEnd));
            if (announced > 0) {
                FReply.reserve(std::min({announced + announced / 32 + 4096, MAX_REPLY_RESERVE, bound}));
            }
        }
    }
    return end != std::string_view::npos;
}

// A complete single-line reply less its first "\r\n", and its status.
bool TKrPop3List::TakeStatusLine(std::string& Text, bool& IsAnswer) {
    if (!GatherLine(Text)) return false;
    Text = pop3::DeleteFirstLineBreak(std::move(Text));
    IsAnswer = pop3::IsPositive(Text);
    return true;
}

void TKrPop3List::GreetingReply() {
    std::string text;
    bool isAnswer = false;
    if (!TakeStatusLine(text, isAnswer)) return;
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    if (isAnswer) {
        // The server's capabilities come before anything else is sent.
        if (const int error = SendInternal(psCapa, "CAPA\r\n"); error != 0) {
            Fire(OnError, ErrorText(error));
            return;
        }
    } else {
        ReleaseHeld();
    }
    Fire(OnConnecting_To_Host, FHostIP, std::move(text), isAnswer);
}

void TKrPop3List::UserReply() {
    std::string text;
    bool isAnswer = false;
    if (TakeStatusLine(text, isAnswer)) Fire(OnUserRecv, std::move(text), isAnswer);
}

void TKrPop3List::PassReply() {
    std::string text;
    bool isAnswer = false;
    if (TakeStatusLine(text, isAnswer)) Fire(OnPassRecv, std::move(text), isAnswer);
}

void TKrPop3List::StatReply() {
    std::string text;
    bool isAnswer = false;
    if (!TakeStatusLine(text, isAnswer)) return;
    const pop3::StatValues values = [&text] {
        try {
            return pop3::ParseStat(text);
        } catch (...) {
            return pop3::StatValues{};
        }
    }();
    if (isAnswer) FStatCount = values.CountMail > 0 ? values.CountMail : 0;
    Fire(OnStatRecv, std::move(text), isAnswer, values.CountMail, values.SumSize);
}

void TKrPop3List::ListReply() {
    std::string text;
    if (!GatherLine(text)) return;
    const bool isAnswer = pop3::IsPositive(text);
    std::int32_t size = 0;
    try {
        size = pop3::ParseList(text);
    } catch (...) {
    }
    // Kept to bound the message's RETR.
    const std::int32_t number = FReplyNumber;
    if (isAnswer && size > 0 && number >= 1 && number <= MAX_UIDL_MESSAGES) {
        const auto index = static_cast<std::size_t>(number);
        if (FListedSizes.size() <= index) FListedSizes.resize(index + 1, 0);
        FListedSizes[index] = static_cast<std::uint32_t>(size) + 1;
    }
    Fire(OnListRecv, std::move(text), isAnswer, size);
}

void TKrPop3List::TopReply() {
    if (!GatherMultiLine(FReply)) return;
    ReplyEnded();
    // The decode's handler may already send the next command, and TOP, RETR
    // and DELE empty FReply: the reply event still carries this reply.
    std::string answer = FReply;
    const bool isAnswer = pop3::IsPositive(answer);
    if (isAnswer) DecodeTop();
    Fire(OnTopRecv, std::move(answer), isAnswer);
}

void TKrPop3List::RetrReply() {
    if (!GatherMultiLine(FReply)) return;
    ReplyEnded();
    const bool isAnswer = pop3::IsPositive(FReply);
    Fire(OnRetrRecv, FReply, isAnswer);
}

void TKrPop3List::UidlReply() {
    if (!GatherMultiLine(FReply)) return;
    ReplyEnded();
    const bool isAnswer = pop3::IsPositive(FReply);
    // The ids of a large mailbox run to tens of megabytes: the reply is
    // handed over whole rather than copied, and Reply() is empty after it.
    std::string answer = std::move(FReply);
    FReply.clear();
    FReplySized = false;
    Fire(OnUidlRecv, std::move(answer), isAnswer);
}

void TKrPop3List::DeleReply() {
    std::string text;
    bool isAnswer = false;
    if (TakeStatusLine(text, isAnswer)) Fire(OnDeleRecv, std::move(text), isAnswer);
}

void TKrPop3List::QuitReply() {
    std::string text;
    bool isAnswer = false;  // not looked at: any answer ends the session
    if (!TakeStatusLine(text, isAnswer)) return;
    Fire(OnDisconnecing_To_Host, std::move(text));
    CloseConnection();
}

void TKrPop3List::DecodeTop() {
    try {
        pop3::TopHeader header = pop3::DecodeTopLines(FReply);
        Fire(OnTopDecode, std::move(header.Subj), std::move(header.From));
    } catch (...) {
    }
}

// ------------------------------------------------------------------ bounds

std::int64_t TKrPop3List::ListedSize(std::int32_t Number) const {
    if (Number < 1 || static_cast<std::size_t>(Number) >= FListedSizes.size()) return -1;
    const std::uint32_t kept = FListedSizes[static_cast<std::size_t>(Number)];
    return kept == 0 ? -1 : static_cast<std::int64_t>(kept) - 1;
}

std::size_t TKrPop3List::ReplyBound() const {
    switch (FState) {
        case psCapa:
            return MAX_CAPA_REPLY;
        case psTop:
            return MAX_TOP_REPLY;
        case psUidl: {
            const std::int32_t count = FStatCount < 0 ? MAX_UIDL_MESSAGES : std::min(FStatCount, MAX_UIDL_MESSAGES);
            return MIN_UIDL_REPLY + static_cast<std::size_t>(count) * UIDL_BYTES_PER_MESSAGE;
        }
        case psRetr: {
            const std::int64_t size = ListedSize(FNumber);
            if (size < 0) return MAX_RETR_REPLY;
            return std::min(2 * static_cast<std::size_t>(size) + RETR_SLACK, MAX_RETR_REPLY);
        }
        default:
            return MAX_STATUS_LINE;
    }
}

bool TKrPop3List::WithinBound(std::size_t Size, std::size_t Bound) {
    if (Size <= Bound) return true;
    std::string reason = FState == psGreeting ? std::string(kGreeting) : std::string(kAnswerTo) + std::string(CommandWord(FState));
    reason.append(kLongerThan).append(std::to_string(Bound)).append(kBytesClosed);
    FLimitBreach = reason;
    // Nothing more of the reply is read, and nothing of it is kept.
    FRecvPos = FRecvLen;
    FLine = std::string();
    FReply = std::string();
    FReplySized = false;
    FCapaReply = std::string();
    // A reply the user no longer waits for (QUIT is out): the session ends
    // as asked, only sooner.
    FMuted = false;
    if (FQuitSent) {
        QuitEnded();
        return false;
    }
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    CloseConnection();
    Fire(OnError, std::move(reason));
    return false;
}
