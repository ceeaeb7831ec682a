#pragma once
// A reference model of POP3 reply completion, written from the protocol
// rules alone and fed only with what crosses the socket layer: the command
// lines that went out, the bytes each read returned, the greeting being
// awaited and the connection being closed. For every read it tells which
// events a client must fire now, with which Answer.
//
// Rules: a single-line reply (greeting, USER, PASS, STAT, LIST, DELE, QUIT)
// is complete with the read that brings its first "\r\n"; its Answer is all
// bytes read since the command less that first "\r\n" (LIST keeps it). A
// multi-line reply (TOP, RETR) is complete with the read that brings
// "\r\n.\r\n", or, when it does not begin with "+OK", its first "\r\n"; its
// Answer is every byte read since the command. The status is "+OK" as the
// first three bytes. A positive TOP reply fires TopDecode before Top.
// QUIT does not wait: sent while a reply is owed, it goes out at once; the
// owed reply ends exactly where its end is, fires nothing, and the bytes
// after it begin QUIT's answer.
//
// After a positive greeting the client asks CAPA by itself: a multi-line
// reply whose Answer is every byte read less a final "\r\n". When its
// capability lines (between the status line and the end line, a doubled
// leading dot made single) hold one whose first word is STLS in any case,
// the client sends STLS by itself; a positive answer starts the TLS
// handshake, which the scripted layer never ends, and a negative one closes
// the connection with an error. Otherwise the session goes on in plain text
// ("PlainText" follows "Capa"), and a command the application gave while
// CAPA, STLS or the handshake was awaited goes out first (Held).
//
// Every reply has a bound (Bounds): a status line, and any negative answer,
// StatusLine bytes; a positive CAPA, TOP or RETR answer its own. A reply
// whose bytes up to its end (all of them, while it has none) pass its bound
// ends the session at once: the connection is closed and an error is
// reported, or, once QUIT is out, the session just ends ("Disconnecing|").
// A RETR answer may hold twice the size a positive LIST answer of this
// connection gave for the message, plus RetrSlack, never more than Retr.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzmodel {

enum class Awaiting { None, Greeting, User, Pass, Stat, List, Top, Retr, Dele, Quit, Capa, Stls, Handshake };

// An event the client owes. Line is the event as the harness writes it
// ("User|<answer>|1"); TopDecode is written "TopDecode" alone, and Answer
// then holds the reply whose header it decodes.
struct Due {
    std::string Line;
    std::string Answer;
};

struct Bounds {
    std::size_t StatusLine;
    std::size_t Capa;
    std::size_t Top;
    std::size_t RetrSlack;
    std::size_t Retr;
};

class CompletionModel {
public:
    explicit CompletionModel(Bounds Limits) : FBounds(Limits) {}

    // A command line went out whole. Anything but the eight commands, or
    // CAPA and STLS when the client owes them, is a fault of the client and
    // gives false.
    bool CommandSent(std::string_view Line);
    // A command could not be sent: nothing is awaited. A QUIT that only
    // would have blocked still ends the session (KeepQuitting).
    void SendFailed(bool KeepQuitting = false) {
        Reset(Awaiting::None);
        FQuitBehind = false;
        FQuitting = KeepQuitting;
    }
    // The connection stands and its greeting is awaited.
    void GreetingAwaited(std::string HostIP) {
        FHostIP = std::move(HostIP);
        FListed.clear();
        Reset(Awaiting::Greeting);
    }
    void ConnectionClosed() {
        Reset(Awaiting::None);
        FQuitBehind = false;
        FQuitting = false;
        FListed.clear();
    }
    // QUIT went out on the open connection: nothing more is sent, the reply
    // still owed from before it fires no event, and the session ends with
    // QUIT's answer, or as its end (never as an error) when the server hangs
    // up or a time limit runs out.
    bool Quitting() const { return FQuitting; }

    // One read returned these bytes: the events now due, in order.
    std::vector<Due> Read(std::string_view Bytes);

    Awaiting Current() const { return FAwaiting; }

    // CAPA, STLS or the handshake is awaited: the application's commands are
    // held (QUIT closes at once).
    bool Securing() const {
        return FAwaiting == Awaiting::Capa || FAwaiting == Awaiting::Stls || FAwaiting == Awaiting::Handshake;
    }
    // What the client sends by itself now (after the read that Read saw):
    // "CAPA\r\n", "STLS\r\n", Held for the held command, or nothing.
    enum class OwnSend { None, Capa, Stls, Held };
    OwnSend Owed() const { return FOwed; }
    // The application gave a command while securing; false takes it back
    // (the component refused it, so an earlier one stays held).
    void Hold(bool Value) { FHeld = Value; }
    bool Held() const { return FHeld; }
    // The last read ended the session with an error the client reports.
    bool ErrorOwed() const { return FErrorOwed; }

private:
    void Reset(Awaiting Next) {
        FAwaiting = Next;
        FGathered.clear();
        FOwed = OwnSend::None;
        FErrorOwed = false;
        if (Next == Awaiting::None || Next == Awaiting::Greeting) FHeld = false;
    }
    void CapaDone(std::vector<Due>& DueNow);
    std::vector<Due> QuitAfter(std::size_t End);
    // The bytes the reply gathered so far may hold (Positive: it began "+OK").
    std::size_t BoundNow(bool Positive) const;
    // The reply passed its bound: the events due now.
    std::vector<Due> Breach();

    Awaiting FAwaiting = Awaiting::None;
    bool FQuitBehind = false;  // QUIT went out while FAwaiting's reply was owed
    bool FQuitting = false;
    OwnSend FOwed = OwnSend::None;
    bool FHeld = false;
    bool FErrorOwed = false;
    std::string FGathered;
    std::string FHostIP;
    Bounds FBounds;
    std::int32_t FNumber = 0;                      // the message the awaited reply is about
    std::map<std::int32_t, std::int64_t> FListed;  // sizes positive LIST answers gave
};

}  // namespace fuzzmodel
