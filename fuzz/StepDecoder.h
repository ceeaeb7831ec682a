#pragma once
// Turns a fuzz input into steps (see StepEncoding.h). Any byte string
// decodes: opcodes are taken modulo their number and arguments that run
// past the end read as zeros.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "StepEncoding.h"

namespace fuzzsteps {

// One decoded step.
struct Action {
    Op Code = kConnect;
    std::uint8_t Arg = 0;    // flags, command, kind, error, timer id or mode
    std::string Text;        // bytes that arrive, or a command's text argument
    std::int32_t Number = 0; // a command's message number
    std::vector<Action> Inner;  // Reaction: the step run from the next event
};

class StepDecoder {
public:
    StepDecoder(const std::uint8_t* Data, std::size_t Size) : FData(Data), FLeft(Size) {}
    bool Done() const { return FLeft == 0; }
    Action Next() { return Decode(false); }

    // Repeated patterns make replies larger than the 64 reads of 8192 bytes
    // the component takes per notification, within a bound per input.
    static constexpr std::size_t kMostBytesPerStep = 540000;
    static constexpr std::size_t kMostRepeatedBytes = 540000;

private:
    Action Decode(bool Nested);
    std::uint8_t Byte();
    std::uint16_t U16();
    std::int32_t I32();
    std::string Bytes(std::size_t Count);

    const std::uint8_t* FData;
    std::size_t FLeft;
    std::size_t FRepeatedBudget = kMostRepeatedBytes;
};

}  // namespace fuzzsteps
