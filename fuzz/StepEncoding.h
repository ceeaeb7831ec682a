#pragma once
// The byte encoding of a fuzz input: a sequence of steps over one component
// on the scripted socket layer. Every byte string decodes to some sequence:
// an opcode is taken modulo the number of opcodes, and a step whose
// arguments run past the end of the input gets zeros for the missing bytes.
//
//   step            bytes after the opcode
//   Connect         flags: bit 0 the lookup cannot start, bit 1 no socket can
//                   be created, bits 2-3 connect: 0 in progress, 1 made at
//                   once, 2 refused at once
//   Command         which (Command below), then User/Pass: length, bytes;
//                   List/Top/Retr/Dele: int32 little-endian; Stat/Quit: none
//   Arrive          length (uint16 little-endian), bytes: they arrive at once
//   ArriveRepeated  times (255 stands for 4096), length, bytes: the pattern
//                   repeated, at most 540000 bytes per input
//   LookupDone      kind: 0 found 127.0.0.1, 1 found the next 4 bytes, 2 found
//                   no address, 3 failed (host not found)
//   ConnectDone     error: 0 connected, else refused
//   PeerClose       error: 0 an orderly close, else reset
//   Timer           id: even the lookup's time limit, odd the greeting's
//   Disconnect, SwitchOff (IsConnect false), SwitchOn (IsConnect true),
//   EmptyRead (a data notification with nothing to read): no bytes
//   Reaction        one more step, run from inside the next event
//   SendFailure     mode: 0 sends succeed, 1 fail (broken pipe), 2 would block
//
// Steps that cannot happen at that point on a real connection (bytes before
// the connection stands, a second connect notification, a timer that is not
// running) are skipped by the harness.

#include <cstdint>
#include <string>
#include <string_view>

namespace fuzzsteps {

enum Op : std::uint8_t {
    kConnect = 0,
    kCommand,
    kArrive,
    kArriveRepeated,
    kLookupDone,
    kConnectDone,
    kPeerClose,
    kTimer,
    kDisconnect,
    kSwitchOff,
    kSwitchOn,
    kReaction,
    kSendFailure,
    kEmptyRead,
    kOpCount
};

enum Command : std::uint8_t { kUser = 0, kPass, kStat, kList, kTop, kRetr, kDele, kQuit, kCommandCount };

// Writers, for seeds and tests.
inline std::string Step(Op Code) { return std::string(1, static_cast<char>(Code)); }

inline std::string Connect(std::uint8_t Flags = 0) { return Step(kConnect) + static_cast<char>(Flags); }

inline std::string Int32(std::int32_t Value) {
    const auto bits = static_cast<std::uint32_t>(Value);
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((bits >> (8 * i)) & 0xFF);
    return out;
}

inline std::string TextCommand(Command Which, std::string_view Argument) {
    const std::string_view cut = Argument.substr(0, 255);
    return Step(kCommand) + static_cast<char>(Which) + static_cast<char>(cut.size()) + std::string(cut);
}

inline std::string NumberCommand(Command Which, std::int32_t Number) {
    return Step(kCommand) + static_cast<char>(Which) + Int32(Number);
}

inline std::string PlainCommand(Command Which) { return Step(kCommand) + static_cast<char>(Which); }

// Bytes arriving at once; more than one step's worth arrives in several steps.
inline std::string Arrive(std::string_view Bytes) {
    std::string out;
    do {
        const std::string_view part = Bytes.substr(0, 0xFFFF);
        Bytes.remove_prefix(part.size());
        out += Step(kArrive) + static_cast<char>(part.size() & 0xFF) + static_cast<char>(part.size() >> 8) +
               std::string(part);
    } while (!Bytes.empty());
    return out;
}

inline std::string LookupDone(std::uint8_t Kind = 0) { return Step(kLookupDone) + static_cast<char>(Kind); }
inline std::string ConnectDone(std::uint8_t Error = 0) { return Step(kConnectDone) + static_cast<char>(Error); }
inline std::string PeerClose(std::uint8_t Error = 0) { return Step(kPeerClose) + static_cast<char>(Error); }
inline std::string Reaction(const std::string& Inner) { return Step(kReaction) + Inner; }

}  // namespace fuzzsteps
