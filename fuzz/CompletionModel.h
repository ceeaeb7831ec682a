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

#include <string>
#include <string_view>
#include <vector>

namespace fuzzmodel {

enum class Awaiting { None, Greeting, User, Pass, Stat, List, Top, Retr, Dele, Quit };

// An event the client owes. Line is the event as the harness writes it
// ("User|<answer>|1"); TopDecode is written "TopDecode" alone, and Answer
// then holds the reply whose header it decodes.
struct Due {
    std::string Line;
    std::string Answer;
};

class CompletionModel {
public:
    // A command line went out whole. Anything but the eight commands is a
    // fault of the client and gives false.
    bool CommandSent(std::string_view Line);
    // A command could not be sent: nothing is awaited.
    void SendFailed() { Reset(Awaiting::None); }
    // The connection stands and its greeting is awaited.
    void GreetingAwaited(std::string HostIP) {
        FHostIP = std::move(HostIP);
        Reset(Awaiting::Greeting);
    }
    void ConnectionClosed() { Reset(Awaiting::None); }

    // One read returned these bytes: the events now due, in order.
    std::vector<Due> Read(std::string_view Bytes);

    Awaiting Current() const { return FAwaiting; }

private:
    void Reset(Awaiting Next) {
        FAwaiting = Next;
        FGathered.clear();
    }

    Awaiting FAwaiting = Awaiting::None;
    std::string FGathered;
    std::string FHostIP;
};

}  // namespace fuzzmodel
