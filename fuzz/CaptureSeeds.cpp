// Seeds for the component fuzzer from a real server: runs POP3 sessions
// against a private Dovecot on 127.0.0.1 with a raw client, records every
// reply byte for byte and writes each session in the fuzzer's step encoding.
//
//   fuzz_seeds --write DIR    writes the seed files into DIR
//   fuzz_seeds --check DIR    exits 1 when DIR's seeds differ from a fresh capture
//
// Exits 77 (skipped) where Dovecot cannot run (not root, not installed).

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "DovecotServer.h"
#include "RawClient.h"
#include "StepEncoding.h"

namespace {

namespace fs = std::filesystem;
using namespace fuzzsteps;

constexpr int kSkipped = 77;
const std::string kUserName = "demo";
const std::string kPassword = "secret";

// Three messages for a listing; the second is long enough that its RETR
// reply takes more than one 8192-byte read.
std::vector<std::string> Messages() {
    std::string body;
    for (int i = 0; body.size() < 12000; ++i) body += "Line " + std::to_string(i) + " of the second body\n";
    body += ".a line that begins with a dot\n";
    return {
        "From: Alice <alice@example.org>\nSubject: First\n\nHello one\n",
        "From: Bob <bob@example.org>\nSubject: Second\n\n" + body,
        "Subject: Third\nfrom: carol@example.org\n\nHello three\n",
    };
}

// One command and the server's reply to it, as bytes.
struct Exchange {
    std::string Step;   // the command step; empty for the greeting and the CAPA the client sends itself
    std::string Reply;
};

// Reads one reply: a status line, and for a positive multi-line reply every
// line up to the end line. Line ends are "\r\n", so the bytes are exact.
std::optional<std::string> ReadReply(testsupport::RawClient& Client, bool MultiLine) {
    auto status = Client.ReadLine();
    if (!status) return std::nullopt;
    std::string reply = *status + "\r\n";
    if (!MultiLine || status->rfind("+OK", 0) != 0) return reply;
    for (;;) {
        auto line = Client.ReadLine();
        if (!line) return std::nullopt;
        reply += *line + "\r\n";
        if (*line == ".") return reply;
    }
}

struct Command {
    std::string Line;   // as sent, without "\r\n"
    std::string Step;   // the same command in the step encoding
    bool MultiLine = false;
};

std::vector<Command> SessionCommands(const std::string& User, const std::string& Password) {
    std::vector<Command> commands = {
        {"USER " + User, TextCommand(kUser, User)},
        {"PASS " + Password, TextCommand(kPass, Password)},
        {"STAT", PlainCommand(kStat)},
    };
    for (int n = 1; n <= 3; ++n) {
        commands.push_back({"TOP " + std::to_string(n) + " 1", NumberCommand(kTop, n), true});
        commands.push_back({"LIST " + std::to_string(n), NumberCommand(kList, n)});
    }
    commands.push_back({"RETR 2", NumberCommand(kRetr, 2), true});
    commands.push_back({"TOP 9 1", NumberCommand(kTop, 9), true});
    commands.push_back({"LIST 9", NumberCommand(kList, 9)});
    commands.push_back({"DELE 3", NumberCommand(kDele, 3)});
    commands.push_back({"QUIT", PlainCommand(kQuit)});
    return commands;
}

// Runs the commands against a fresh server; nothing when the session fails.
std::optional<std::vector<Exchange>> Capture(const std::vector<Command>& Commands, std::string* Error) {
    testsupport::DovecotServer server(Messages(), kUserName, kPassword);
    if (!server.Start(Error)) return std::nullopt;
    testsupport::RawClient client;
    if (!client.Connect(server.Port())) {
        *Error = "cannot connect to Dovecot";
        return std::nullopt;
    }
    std::vector<Exchange> exchanges;
    auto greeting = ReadReply(client, false);
    if (!greeting) {
        *Error = "no greeting";
        return std::nullopt;
    }
    exchanges.push_back({"", *greeting});
    // The client asks for the capabilities by itself after the greeting.
    if (!client.SendLine("CAPA")) {
        *Error = "cannot send CAPA";
        return std::nullopt;
    }
    auto capabilities = ReadReply(client, true);
    if (!capabilities) {
        *Error = "no reply to CAPA";
        return std::nullopt;
    }
    exchanges.push_back({"", *capabilities});
    for (const auto& command : Commands) {
        if (!client.SendLine(command.Line)) {
            *Error = "cannot send " + command.Line;
            return std::nullopt;
        }
        auto reply = ReadReply(client, command.MultiLine);
        if (!reply) {
            *Error = "no reply to " + command.Line;
            return std::nullopt;
        }
        exchanges.push_back({command.Step, *reply});
    }
    return exchanges;
}

const std::string kOpening = Step(kSwitchOn) + Connect() + LookupDone();

// Each command as its own step, each reply arriving whole.
std::string Whole(const std::vector<Exchange>& Session) {
    std::string seed = kOpening + ConnectDone();
    for (const auto& e : Session) seed += e.Step + Arrive(e.Reply);
    return seed;
}

// Each reply arriving in two parts, split in its middle.
std::string Halves(const std::vector<Exchange>& Session) {
    std::string seed = kOpening + ConnectDone();
    for (const auto& e : Session) {
        const std::size_t half = e.Reply.size() / 2;
        seed += e.Step + Arrive(e.Reply.substr(0, half)) + Arrive(e.Reply.substr(half));
    }
    return seed;
}

// Each reply arriving in pieces that end between "\r" and "\n", so every
// line end is split over two reads.
std::string LineEndsSplit(const std::vector<Exchange>& Session) {
    std::string seed = kOpening + ConnectDone();
    for (const auto& e : Session) {
        seed += e.Step;
        std::size_t from = 0;
        for (std::size_t at = e.Reply.find("\r\n"); at != std::string::npos; at = e.Reply.find("\r\n", at + 2)) {
            seed += Arrive(e.Reply.substr(from, at + 1 - from));
            from = at + 1;
        }
        seed += Arrive(e.Reply.substr(from));
    }
    return seed;
}

// Each command sent from inside the event of the reply before it, as the
// program's session chain does: USER from the greeting's event, held until
// the capabilities have been answered.
std::string Chained(const std::vector<Exchange>& Session) {
    std::string seed = kOpening + ConnectDone();
    for (std::size_t i = 0; i < Session.size(); ++i) {
        // The client's own CAPA arms nothing: its command was armed before.
        std::size_t next = i + 1;
        while (next < Session.size() && Session[next].Step.empty()) ++next;
        if (next < Session.size() && (i == 0 || !Session[i].Step.empty())) seed += Reaction(Session[next].Step);
        seed += Arrive(Session[i].Reply);
    }
    return seed;
}

std::optional<std::map<std::string, std::string>> Seeds(std::string* Error) {
    const std::string& user = kUserName;
    auto session = Capture(SessionCommands(user, kPassword), Error);
    if (!session) return std::nullopt;
    // A refused login, then QUIT.
    auto refused = Capture({{"USER " + user, TextCommand(kUser, user)},
                            {"PASS wrong", TextCommand(kPass, "wrong")},
                            {"QUIT", PlainCommand(kQuit)}},
                           Error);
    if (!refused) return std::nullopt;
    return std::map<std::string, std::string>{
        {"dovecot-session", Whole(*session)},
        {"dovecot-session-halves", Halves(*session)},
        {"dovecot-session-line-ends-split", LineEndsSplit(*session)},
        {"dovecot-session-chained", Chained(*session)},
        {"dovecot-refused-login", Whole(*refused)},
    };
}

std::string ReadFile(const fs::path& Path) {
    std::ifstream in(Path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc == 3 ? argv[1] : "";
    if (mode != "--write" && mode != "--check") {
        std::fprintf(stderr, "usage: %s --write|--check DIR\n", argv[0]);
        return 2;
    }
    const fs::path dir = argv[2];
    std::string why;
    if (!testsupport::DovecotServer::Available(&why)) {
        std::printf("skipped: %s\n", why.c_str());
        return kSkipped;
    }
    std::string error;
    const auto seeds = Seeds(&error);
    if (!seeds) {
        std::fprintf(stderr, "capture failed: %s\n", error.c_str());
        return 1;
    }
    int differing = 0;
    for (const auto& [name, bytes] : *seeds) {
        const fs::path path = dir / name;
        if (mode == "--write") {
            fs::create_directories(dir);
            std::ofstream(path, std::ios::binary) << bytes;
            std::printf("wrote %s (%zu bytes)\n", path.c_str(), bytes.size());
        } else if (ReadFile(path) != bytes) {
            std::fprintf(stderr, "%s differs from a fresh capture; run fuzz_seeds --write %s\n", path.c_str(),
                         dir.c_str());
            ++differing;
        }
    }
    if (mode == "--check" && differing == 0) std::printf("%zu seeds match a fresh capture\n", seeds->size());
    return differing == 0 ? 0 : 1;
}
