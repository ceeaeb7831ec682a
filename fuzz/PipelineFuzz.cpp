// Sending ahead against one exchange at a time. From the input it decodes a
// script of commands with well-formed replies (positive and negative, empty
// lines, dot-stuffed lines, any bytes but CR and LF inside a line), how much
// the socket takes at a time, when each command goes out and how the replies
// are cut into reads. A component on a server that lists PIPELINING runs the
// script that way; another, on a server that does not, sends each command
// once the previous reply has come whole. Both must fire the same events
// with the same texts and message numbers, and end with nothing awaited.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FakeSocketLayer.h"
#include "KrPop3List.h"

namespace {

class Input {
public:
    Input(const std::uint8_t* Data, std::size_t Size) : FData(Data), FSize(Size) {}
    std::uint8_t Next() { return FAt < FSize ? FData[FAt++] : 0; }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FAt = 0;
};

enum Kind { kTop, kList, kRetr, kDele, kStat, kKinds };

struct Exchange {
    Kind What;
    std::int32_t Number;
    std::string Reply;
};

// Up to Max bytes of the input, any byte but CR and LF.
std::string LineText(Input& In, int Max) {
    const int length = In.Next() % (Max + 1);
    std::string text;
    for (int i = 0; i < length; ++i) {
        const char c = static_cast<char>(In.Next());
        text += c == '\r' || c == '\n' ? ' ' : c;
    }
    return text;
}

std::string ReplyFor(Kind What, Input& In) {
    const bool positive = In.Next() % 4 != 0;
    std::string reply = (positive ? "+OK" : "-ERR") + LineText(In, 20) + "\r\n";
    if (!positive || (What != kTop && What != kRetr)) return reply;
    const int lines = In.Next() % 6;
    for (int i = 0; i < lines; ++i) {
        std::string line = LineText(In, 30);
        if (!line.empty() && line[0] == '.') line.insert(0, 1, '.');
        reply += line + "\r\n";
    }
    return reply + ".\r\n";
}

void Send(TKrPop3List& Pop, const Exchange& E) {
    switch (E.What) {
        case kTop: Pop.Top(E.Number); break;
        case kList: Pop.List(E.Number); break;
        case kRetr: Pop.Retr(E.Number); break;
        case kDele: Pop.Dele(E.Number); break;
        default: Pop.Stat(); break;
    }
}

struct Client {
    testsupport::FakeSocketLayer Layer;
    TKrPop3List Pop{Layer};
    std::vector<std::string> Events;

    explicit Client(bool Pipelining) {
        const auto note = [this](std::string Line) {
            Events.push_back(std::to_string(Pop.ReplyNumber()) + "#" + std::move(Line));
        };
        Pop.OnListRecv = [note](TKrPop3List*, std::string A, bool I, std::int32_t S) {
            note("List|" + A + "|" + (I ? "1" : "0") + "|" + std::to_string(S));
        };
        Pop.OnTopRecv = [note](TKrPop3List*, std::string A, bool I) { note("Top|" + A + (I ? "|1" : "|0")); };
        Pop.OnTopDecode = [note](TKrPop3List*, std::string S, std::string F) { note("Decode|" + S + "|" + F); };
        Pop.OnRetrRecv = [note](TKrPop3List*, std::string A, bool I) { note("Retr|" + A + (I ? "|1" : "|0")); };
        Pop.OnDeleRecv = [note](TKrPop3List*, std::string A, bool I) { note("Dele|" + A + (I ? "|1" : "|0")); };
        Pop.OnStatRecv = [note](TKrPop3List*, std::string A, bool I, std::int32_t C, std::int32_t S) {
            note("Stat|" + A + (I ? "|1|" : "|0|") + std::to_string(C) + "|" + std::to_string(S));
        };
        Pop.OnError = [note](TKrPop3List*, std::string E) { note("Error|" + E); };
        Pop.SetIsConnect(true);
        Pop.SetHostName("mail.test");
        Pop.Connect();
        Layer.CompleteLookup(0);
        Layer.CompleteConnect(0);
        Layer.Arrive("+OK ready\r\n");
        Layer.Arrive(Pipelining ? "+OK\r\nTOP\r\nPIPELINING\r\n.\r\n" : "+OK\r\nTOP\r\n.\r\n");
        if (Pop.Pipelining() != Pipelining) std::abort();
        Layer.Sends.clear();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    Input in(Data, Size);
    std::vector<Exchange> script(1 + in.Next() % 24);
    std::string replies;
    for (Exchange& e : script) {
        e.What = static_cast<Kind>(in.Next() % kKinds);
        e.Number = 1 + in.Next() % 200;
        e.Reply = ReplyFor(e.What, in);
        replies += e.Reply;
    }

    Client one(false);
    for (const Exchange& e : script) {
        Send(one.Pop, e);
        one.Layer.Arrive(e.Reply);
    }
    // One send per command there: the text of each.
    const std::vector<std::string> commands = one.Layer.Sends;
    if (commands.size() != script.size()) std::abort();

    Client ahead(true);
    const std::size_t room = 1 + in.Next() % 64;
    ahead.Layer.SendRoom = in.Next() % 2 == 0 ? SIZE_MAX : room;
    std::size_t sent = 0;        // commands issued
    std::string issued;          // their text
    std::size_t delivered = 0;   // reply bytes that have arrived
    std::size_t answerable = 0;  // reply bytes of the commands issued
    while (delivered < replies.size()) {
        if (delivered == answerable || (sent < script.size() && in.Next() % 3 == 0)) {
            // A batch of the next commands.
            const std::size_t batch = std::min<std::size_t>(1 + in.Next() % 8, script.size() - sent);
            ahead.Pop.BeginBatch();
            for (std::size_t i = 0; i < batch; ++i, ++sent) {
                Send(ahead.Pop, script[sent]);
                issued += commands[sent];
                answerable += script[sent].Reply.size();
            }
            ahead.Pop.EndBatch();
            // The server answers what reached it: the socket takes the rest
            // as it makes room.
            while (ahead.Layer.AllSent().size() < issued.size()) ahead.Layer.Writable(room);
            if (ahead.Layer.AllSent() != issued) std::abort();
            continue;
        }
        const std::size_t chunk = std::min<std::size_t>(1 + in.Next() % 96, answerable - delivered);
        ahead.Layer.Arrive(replies.substr(delivered, chunk));
        delivered += chunk;
    }
    if (sent != script.size()) std::abort();
    if (ahead.Events != one.Events) std::abort();
    if (ahead.Pop.Outstanding() != 0 || one.Pop.Outstanding() != 0) std::abort();
    if (ahead.Pop.Reply() != one.Pop.Reply()) std::abort();
    return 0;
}
