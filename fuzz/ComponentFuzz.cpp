// libFuzzer target: one TKrPop3List on the scripted socket layer, driven by
// a sequence of steps decoded from the input (StepEncoding.h). Everything
// that crosses the layer is watched: the command lines that go out, the bytes
// each read returns, the sockets opened and closed. A reference model of
// reply completion (CompletionModel.h), fed only with those, says which
// events are due; the events the component fires must be exactly those, in
// order, each once, with the same Answer (the model knows CAPA, the STLS the
// client sends when offered, and the command it holds meanwhile; the TLS
// handshake never ends on the scripted layer). After every step the session must
// be in a consistent state and an idle, closed session must leave no timer,
// lookup or socket behind. Any violation aborts with a message.

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "CompletionModel.h"
#include "FakeSocketLayer.h"
#include "KrPop3List.h"
#include "StepDecoder.h"

namespace {

using fuzzmodel::Awaiting;
using fuzzmodel::CompletionModel;
using fuzzmodel::Due;
using namespace fuzzsteps;

[[noreturn]] void Fail(const std::string& What) {
    std::fprintf(stderr, "component check failed: %s\n", What.c_str());
    std::abort();
}

#define CHECK(condition, what)                                            \
    do {                                                                  \
        if (!(condition)) Fail(std::string(#condition) + ": " + (what)); \
    } while (0)

// Bytes shown in a failure message.
std::string Shown(const std::string& Bytes) {
    std::string out;
    for (unsigned char c : Bytes.substr(0, 300)) {
        if (c >= 32 && c < 127) {
            out += static_cast<char>(c);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
    }
    return Bytes.size() > 300 ? out + "...(" + std::to_string(Bytes.size()) + " bytes)" : out;
}

std::int32_t StateOf(Awaiting A) {
    switch (A) {
        case Awaiting::None: return psIdle;
        case Awaiting::Greeting: return psGreeting;
        case Awaiting::User: return psUser;
        case Awaiting::Pass: return psPass;
        case Awaiting::Stat: return psStat;
        case Awaiting::List: return psList;
        case Awaiting::Top: return psTop;
        case Awaiting::Retr: return psRetr;
        case Awaiting::Dele: return psDele;
        case Awaiting::Quit: return psQuit;
        case Awaiting::Capa: return psCapa;
        case Awaiting::Stls: return psStls;
        case Awaiting::Handshake: return psTlsHandshake;
    }
    return -1;
}

// Lifecycle events an action may cause (each at most once).
enum Allow : unsigned {
    kAllowError = 1,
    kAllowCannotFind = 2,
    kAllowTimeout = 4,
    kAllowTimeoutConnect = 8,
};

class Harness;

// The scripted layer, watched.
class WatchedLayer : public testsupport::FakeSocketLayer {
public:
    explicit WatchedLayer(Harness& Owner) : FOwner(Owner) {}
    platform::SocketHandle Socket() override;
    int Connect(platform::SocketHandle Socket, const platform::SockAddrIn& Address) override;
    int Recv(platform::SocketHandle Socket, char* Buffer, int Length) override;
    int Send(platform::SocketHandle Socket, const char* Buffer, int Length) override;
    void CloseSocket(platform::SocketHandle Socket) override;

private:
    Harness& FOwner;
};

class Harness {
public:
    Harness() : Layer(*this) {
        Pop = std::make_unique<TKrPop3List>(Layer);
        // The model knows one exchange at a time; sending ahead, which a CAPA
        // answer listing PIPELINING turns on, has tests of its own.
        Pop->SetUsePipelining(false);
        Bind();
    }

    void Step(const Action& A) {
        Run(A);
        CheckSession();
    }

    // ---- what the layer saw
    void SocketOpened(platform::SocketHandle Handle) {
        FSocket = Handle;
        FConnectPending = false;
        FConnected = false;
        FPeerClosed = false;
    }
    void ConnectCalled(int Result) {
        FConnectPending = Result == 0 || (Result == platform::SOCKET_ERROR && Layer.GetLastError() == EINPROGRESS);
    }
    void Read(const std::string& Bytes) {
        CHECK(!FFrames.empty(), "reads happen inside a step");
        for (auto& due : FModel.Read(Bytes)) {
            if (due.Line.rfind("Disconnecing|", 0) == 0) FQuitAnswered = FSocket;
            FFrames.back().Due.push_back(std::move(due));
        }
        if (FModel.ErrorOwed()) {
            FFrames.back().Allowed |= kAllowError;
            FFrames.back().MustError = true;
        }
    }
    void Sent(const std::string& Line, bool Ok) {
        CHECK(Line.size() <= SEND_BUF_SIZE - 1, "a command fits its buffer: " + Shown(Line));
        const auto owed = FModel.Owed();
        CHECK(!FFrames.empty() && (FFrames.back().Command || owed != CompletionModel::OwnSend::None),
              "only a command method, or the client's own step, sends: " + Shown(Line));
        Frame& frame = FFrames.back();
        if (owed == CompletionModel::OwnSend::None) frame.Sent = true;
        if (!Ok) {
            // The client's own step failed: the session is reported ended (a
            // greeting whose CAPA cannot go out is not reported at all); a
            // held command that cannot go out is reported like any other.
            if (owed != CompletionModel::OwnSend::None) frame.Allowed |= kAllowError;
            if (owed == CompletionModel::OwnSend::Capa) {
                std::erase_if(frame.Due, [](const Due& D) { return D.Line.rfind("Connecting|", 0) == 0; });
            }
            // A QUIT that would only have blocked still ends the session in time.
            FModel.SendFailed(Line == "QUIT\r\n" && Layer.SendError == EWOULDBLOCK && Layer.SocketOpen(FSocket));
            return;
        }
        CHECK(FModel.CommandSent(Line), "one well-formed command line: " + Shown(Line));
    }
    void Closed(platform::SocketHandle Handle) {
        if (Handle != FSocket) return;
        // A session that goes on in plain text says so only while it stands.
        for (auto& frame : FFrames) {
            std::erase_if(frame.Due, [](const Due& D) { return D.Line == "PlainText"; });
        }
        FModel.ConnectionClosed();
        FSocket = 0;
        FConnectPending = false;
        FConnected = false;
    }

    WatchedLayer Layer;
    std::unique_ptr<TKrPop3List> Pop;

private:
    struct Frame {
        unsigned Allowed = 0;
        unsigned Fired = 0;
        bool Command = false;  // a command method runs
        bool Sent = false;
        bool MustError = false;        // the step ends the session with an error report
        bool SecuringAtStart = false;  // a command given now is held
        bool HeldBefore = false;       // what was held before it
        std::deque<Due> Due;
    };

    // ---- running steps
    void Run(const Action& A) {
        Frame frame;
        frame.Allowed = AllowedFor(A);
        frame.Command = A.Code == kCommand;
        if (A.Code == kSwitchOff) frame.Due.push_back({"Disconnecing|", ""});
        if (frame.Command && FModel.Securing()) {
            frame.SecuringAtStart = true;
            frame.HeldBefore = FModel.Held();
            if (A.Arg == kQuit) {
                frame.Due.push_back({"Disconnecing|", ""});  // QUIT closes at once
            } else {
                FModel.Hold(true);
            }
        }
        // QUIT while the connection is still being made closes it at once too.
        if (frame.Command && A.Arg == kQuit && FConnectPending && Pop->IsConnect() && Layer.SocketOpen(FSocket)) {
            frame.Due.push_back({"Disconnecing|", ""});
        }
        const bool greetingExpires = A.Code == kTimer && (A.Arg % 2) == 1 && Layer.TimerRunning(TIMER_GREETING);
        const platform::SocketHandle peerCloses = A.Code == kPeerClose && PeerMayClose() ? FSocket : 0;
        // Once QUIT is out, a hang-up or the greeting's limit ends the session as its end.
        const bool quitting = FModel.Quitting();
        if (quitting && (peerCloses != 0 || greetingExpires)) frame.Due.push_back({"Disconnecing|", ""});
        FFrames.push_back(std::move(frame));
        Perform(A);
        CHECK(FModel.Owed() == CompletionModel::OwnSend::None, "the client's own step went out in its step");
        const Frame done = std::move(FFrames.back());
        FFrames.pop_back();
        if (!done.Due.empty()) Fail("an event that is due never fired: " + Shown(done.Due.front().Line));
        if (done.MustError) CHECK((done.Fired & kAllowError) != 0, "a refused STLS is reported");
        if (peerCloses != 0) {
            CHECK(!Layer.SocketOpen(peerCloses), "the server's close closes our socket");
            // Reported, unless it is the end of a session that is quitting.
            CHECK(((done.Fired & kAllowError) != 0) == !quitting, "the server's close is reported as an error");
        }
        if (greetingExpires) {
            CHECK(((done.Fired & kAllowTimeoutConnect) != 0) == !quitting, "the greeting time limit reports");
            CHECK(Pop->Socket() == 0, "the greeting time limit closes the socket");
        }
    }

    static unsigned AllowedFor(const Action& A) {
        switch (A.Code) {
            case kConnect: return kAllowCannotFind;
            case kCommand: return kAllowError;
            case kLookupDone: return kAllowCannotFind | kAllowError;
            case kConnectDone: return kAllowError;
            case kPeerClose: return kAllowError;
            case kTimer: return (A.Arg % 2) == 0 ? kAllowTimeout : kAllowTimeoutConnect;
            default: return 0;
        }
    }

    bool ConnectionStands() const {
        return FSocket != 0 && FConnected && !FPeerClosed && Layer.SocketOpen(FSocket);
    }
    // The real layer reports the close only after every byte was read.
    bool PeerMayClose() const { return ConnectionStands() && Layer.Unread() == 0; }

    void Perform(const Action& A) {
        switch (A.Code) {
            case kConnect:
                Layer.LookupCanStart = (A.Arg & 1) == 0;
                Layer.SocketCanBeCreated = (A.Arg & 2) == 0;
                Layer.ConnectError = ((A.Arg >> 2) & 3) == 1 ? 0 : ((A.Arg >> 2) & 3) == 2 ? ECONNREFUSED : EINPROGRESS;
                Pop->SetHostName("mail.test");
                Pop->Connect();
                break;
            case kCommand:
                Command(A);
                break;
            case kArrive:
            case kArriveRepeated:
                if (ConnectionStands() && !A.Text.empty()) Layer.Arrive(A.Text);
                break;
            case kEmptyRead:
                if (ConnectionStands()) Layer.EmptyRead();
                break;
            case kLookupDone:
                if (!Layer.LookupOutstanding()) break;
                switch (A.Arg % 4) {
                    case 0: FHostIP = "127.0.0.1"; Layer.CompleteLookup(0); break;
                    case 1: {
                        std::array<std::uint8_t, 4> address{};
                        for (std::size_t i = 0; i < 4 && i < A.Text.size(); ++i) {
                            address[i] = static_cast<std::uint8_t>(A.Text[i]);
                        }
                        FHostIP = std::to_string(address[0]) + "." + std::to_string(address[1]) + "." +
                                  std::to_string(address[2]) + "." + std::to_string(address[3]);
                        Layer.CompleteLookup(0, {address});
                        break;
                    }
                    case 2: Layer.CompleteLookup(0, {}); break;
                    default: Layer.CompleteLookup(1 /* host not found */); break;
                }
                break;
            case kConnectDone:
                if (FSocket == 0 || !FConnectPending || !Layer.SocketOpen(FSocket)) break;
                FConnectPending = false;
                if (A.Arg == 0) {
                    FConnected = true;
                    FModel.GreetingAwaited(FHostIP);
                }
                Layer.CompleteConnect(A.Arg == 0 ? 0 : ECONNREFUSED);
                break;
            case kPeerClose:
                if (!PeerMayClose()) break;
                FPeerClosed = true;
                Layer.PeerClose(A.Arg == 0 ? 0 : ECONNRESET);
                break;
            case kTimer:
                Layer.ExpireTimer((A.Arg % 2) == 0 ? TIMER_LOOKUP : TIMER_GREETING);
                break;
            case kDisconnect:
                Pop->Disconnect();
                break;
            case kSwitchOff:
                Pop->SetIsConnect(false);
                break;
            case kSwitchOn:
                Pop->SetIsConnect(true);
                break;
            case kReaction:
                for (const auto& inner : A.Inner) FReactions.push_back(inner);
                break;
            case kSendFailure:
                Layer.SendError = A.Arg % 3 == 1 ? EPIPE : A.Arg % 3 == 2 ? EWOULDBLOCK : 0;
                break;
            default:
                break;
        }
    }

    void Command(const Action& A) {
        switch (A.Arg) {
            case kUser: Pop->User(A.Text); break;
            case kPass: Pop->Pass(A.Text); break;
            case kStat: Pop->Stat(); break;
            case kList: Pop->List(A.Number); break;
            case kTop: Pop->Top(A.Number); break;
            case kRetr: Pop->Retr(A.Number); break;
            case kDele: Pop->Dele(A.Number); break;
            default: Pop->Quit(); break;
        }
    }

    // ---- events
    void Bind() {
        auto b = [](bool Value) { return std::string(Value ? "1" : "0"); };
        Pop->OnTimeout = [this](TKrPop3List*) { Lifecycle(kAllowTimeout, "Timeout"); };
        Pop->OnCannot_Find_Host_Address = [this](TKrPop3List*) { Lifecycle(kAllowCannotFind, "CannotFind"); };
        Pop->OnError = [this](TKrPop3List*, std::string E) { Lifecycle(kAllowError, "Error|" + E); };
        Pop->OnTimeoutConnect = [this](TKrPop3List*) {
            CHECK(Pop->Socket() == 0, "the socket is closed before the greeting time-out is reported");
            Lifecycle(kAllowTimeoutConnect, "TimeoutConnect");
        };
        Pop->OnDisconnecing_To_Host = [this](TKrPop3List*, std::string A) { Reply("Disconnecing|" + A); };
        Pop->OnConnecting_To_Host = [this, b](TKrPop3List*, std::string H, std::string A, bool I) {
            CHECK(!Layer.TimerRunning(TIMER_GREETING), "the greeting stops its time limit");
            Reply("Connecting|" + H + "|" + A + "|" + b(I));
        };
        Pop->OnUserRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("User|" + A + "|" + b(I)); };
        Pop->OnPassRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("Pass|" + A + "|" + b(I)); };
        Pop->OnStatRecv = [this, b](TKrPop3List*, std::string A, bool I, std::int32_t, std::int32_t) {
            Reply("Stat|" + A + "|" + b(I));
        };
        Pop->OnListRecv = [this, b](TKrPop3List*, std::string A, bool I, std::int32_t) {
            Reply("List|" + A + "|" + b(I));
        };
        Pop->OnTopRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("Top|" + A + "|" + b(I)); };
        Pop->OnRetrRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("Retr|" + A + "|" + b(I)); };
        Pop->OnDeleRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("Dele|" + A + "|" + b(I)); };
        Pop->OnTopDecode = [this](TKrPop3List*, std::string S, std::string F) { Decoded(S, F); };
        Pop->OnCapaRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("Capa|" + A + "|" + b(I)); };
        Pop->OnStlsRecv = [this, b](TKrPop3List*, std::string A, bool I) { Reply("Stls|" + A + "|" + b(I)); };
        Pop->OnPlainText = [this](TKrPop3List*) { Reply("PlainText"); };
        // The handshake never ends here, and no host is required to speak TLS.
        Pop->OnTlsConnected = [](TKrPop3List*, std::string) { Fail("TLS connected on the scripted layer"); };
        Pop->OnTlsUntrusted = [](TKrPop3List*, std::string, std::string) { Fail("a certificate on the scripted layer"); };
        Pop->OnTlsRequired = [](TKrPop3List*) { Fail("TLS required though never asked for"); };
    }

    void CheckStateAgrees(const std::string& When) {
        CHECK(Pop->State() == StateOf(FModel.Current()),
              When + ": state " + std::to_string(Pop->State()) + ", awaited " +
                  std::to_string(StateOf(FModel.Current())));
    }

    Frame& Current(const std::string& Event) {
        if (FFrames.empty()) Fail("an event outside any step: " + Shown(Event));
        return FFrames.back();
    }

    void Lifecycle(unsigned Kind, const std::string& Event) {
        Frame& frame = Current(Event);
        CHECK((frame.Allowed & Kind) != 0, "an event without a cause: " + Shown(Event));
        CHECK((frame.Fired & Kind) == 0, "reported twice: " + Shown(Event));
        frame.Fired |= Kind;
        // A command that was refused, or not sent, leaves nothing awaited;
        // while the session is being secured it leaves the awaited step and
        // what was held before it.
        if (frame.Command && !frame.Sent) {
            if (frame.SecuringAtStart) {
                FModel.Hold(frame.HeldBefore);
            } else {
                FModel.SendFailed();
            }
        }
        CheckStateAgrees(Event);
        React();
    }

    void Reply(const std::string& Event) {
        Frame& frame = Current(Event);
        if (frame.Due.empty()) Fail("an event that is not due: " + Shown(Event));
        const std::string& due = frame.Due.front().Line;
        if (due != Event) Fail("event " + Shown(Event) + "\n  where due: " + Shown(due));
        frame.Due.pop_front();
        CheckStateAgrees(Event);
        React();
    }

    void Decoded(const std::string& Subj, const std::string& From) {
        Frame& frame = Current("TopDecode");
        if (frame.Due.empty() || frame.Due.front().Line != "TopDecode") Fail("a decode that is not due");
        const std::string& answer = frame.Due.front().Answer;
        CHECK(answer.find(Subj) != std::string::npos, "the subject comes from the reply: " + Shown(Subj));
        CHECK(answer.find(From) != std::string::npos, "the sender comes from the reply: " + Shown(From));
        frame.Due.pop_front();
        CheckStateAgrees("TopDecode");
        React();
    }

    // The steps armed for this event run now, from inside it.
    void React() {
        std::vector<Action> reactions;
        reactions.swap(FReactions);
        for (const auto& reaction : reactions) Run(reaction);
    }

    // ---- after every step
    void CheckSession() {
        const std::int32_t state = Pop->State();
        CHECK(state >= psIdle && state <= psTlsTrust, "a named state: " + std::to_string(state));
        CheckStateAgrees("after the step");
        if (Pop->Socket() != 0) CHECK(Layer.SocketOpen(Pop->Socket()), "the session's socket is open");
        if (Pop->LookupPending()) {
            CHECK(Layer.LookupOutstanding(), "a pending lookup is outstanding");
            CHECK(Layer.TimerRunning(TIMER_LOOKUP), "a pending lookup has its time limit");
        }
        if (state == psIdle && Pop->Socket() == 0 && !Pop->LookupPending()) {
            CHECK(!Layer.TimerRunning(TIMER_LOOKUP), "no lookup time limit left behind");
            CHECK(!Layer.TimerRunning(TIMER_GREETING), "no greeting time limit left behind");
            CHECK(!Layer.LookupOutstanding(), "no lookup left behind");
            CHECK(Layer.OpenSocketCount() == 0, "no socket left behind");
        }
        CHECK(Layer.OpenSocketCount() <= 1, "one socket at a time");
        if (FModel.Current() == Awaiting::Greeting) {
            CHECK(Layer.TimerRunning(TIMER_GREETING), "an awaited greeting has its time limit");
        }
        if (FModel.Current() == Awaiting::Handshake) {
            CHECK(Layer.TimerRunning(TIMER_GREETING), "a TLS handshake has its time limit");
        }
        if (FQuitAnswered != 0) {
            CHECK(!Layer.SocketOpen(FQuitAnswered), "the answer to QUIT closes the connection");
            FQuitAnswered = 0;
        }
    }

    CompletionModel FModel{fuzzmodel::Bounds{MAX_STATUS_LINE, MAX_CAPA_REPLY, MAX_TOP_REPLY, RETR_SLACK, MAX_RETR_REPLY}};
    std::vector<Frame> FFrames;
    std::vector<Action> FReactions;
    std::string FHostIP = "127.0.0.1";
    platform::SocketHandle FSocket = 0;
    platform::SocketHandle FQuitAnswered = 0;  // the socket whose QUIT was answered in this step
    bool FConnectPending = false;
    bool FConnected = false;
    bool FPeerClosed = false;
};

platform::SocketHandle WatchedLayer::Socket() {
    const platform::SocketHandle handle = FakeSocketLayer::Socket();
    if (handle != 0) FOwner.SocketOpened(handle);
    return handle;
}

int WatchedLayer::Connect(platform::SocketHandle Socket, const platform::SockAddrIn& Address) {
    const int result = FakeSocketLayer::Connect(Socket, Address);
    FOwner.ConnectCalled(result);
    return result;
}

int WatchedLayer::Recv(platform::SocketHandle Socket, char* Buffer, int Length) {
    const int count = FakeSocketLayer::Recv(Socket, Buffer, Length);
    if (count > 0) FOwner.Read(std::string(Buffer, static_cast<std::size_t>(count)));
    return count;
}

int WatchedLayer::Send(platform::SocketHandle Socket, const char* Buffer, int Length) {
    const int result = FakeSocketLayer::Send(Socket, Buffer, Length);
    FOwner.Sent(std::string(Buffer, static_cast<std::size_t>(Length < 0 ? 0 : Length)), result == Length);
    return result;
}

void WatchedLayer::CloseSocket(platform::SocketHandle Socket) {
    FOwner.Closed(Socket);
    FakeSocketLayer::CloseSocket(Socket);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    StepDecoder steps(Data, Size);
    Harness harness;
    while (!steps.Done()) harness.Step(steps.Next());
    return 0;
}
