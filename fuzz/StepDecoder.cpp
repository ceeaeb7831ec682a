/*
 * Reads the input front to back through one cursor: Decode takes an opcode, then just the
 * arguments that opcode has, so its order of reads must match the writers in StepEncoding.h.
 */
#include "StepDecoder.h"

namespace fuzzsteps {

std::uint8_t StepDecoder::Byte() {
    if (FLeft == 0) return 0;
    --FLeft;
    return *FData++;
}

std::uint16_t StepDecoder::U16() {
    // Read in its own statement, since the operands of | are evaluated in no fixed order.
    const std::uint16_t low = Byte();
    return static_cast<std::uint16_t>(low | (Byte() << 8));
}

std::int32_t StepDecoder::I32() {
    std::uint32_t bits = 0;
    for (int i = 0; i < 4; ++i) bits |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return static_cast<std::int32_t>(bits);
}

std::string StepDecoder::Bytes(std::size_t Count) {
    // Near the end of the input the text comes out shorter than Count, not padded.
    const std::size_t n = Count < FLeft ? Count : FLeft;
    std::string out(reinterpret_cast<const char*>(FData), n);
    FData += n;
    FLeft -= n;
    return out;
}

Action StepDecoder::Decode(bool Nested) {
    Action a;
    a.Code = static_cast<Op>(Byte() % kOpCount);
    switch (a.Code) {
        case kConnect:
        case kLookupDone:
        case kConnectDone:
        case kPeerClose:
        case kTimer:
        case kSendFailure:
            a.Arg = Byte();
            if (a.Code == kLookupDone && a.Arg % 4 == 1) a.Text = Bytes(4);
            break;
        case kCommand:
            a.Arg = Byte() % kCommandCount;
            if (a.Arg == kUser || a.Arg == kPass) {
                a.Text = Bytes(Byte());
            } else if (a.Arg != kStat && a.Arg != kQuit) {
                a.Number = I32();
            }
            break;
        case kArrive:
            a.Text = Bytes(U16());
            break;
        case kArriveRepeated: {
            const std::uint8_t count = Byte();
            const std::size_t times = count == 255 ? 4096 : count;
            const std::string pattern = Bytes(Byte());
            if (pattern.empty()) break;
            const std::size_t most = FRepeatedBudget < kMostBytesPerStep ? FRepeatedBudget : kMostBytesPerStep;
            // Only whole copies are added: 4096 times 255 bytes stops at 2117 copies, 539835
            // bytes, leaving 165 for later steps.
            for (std::size_t i = 0; i < times && a.Text.size() + pattern.size() <= most; ++i) a.Text += pattern;
            FRepeatedBudget -= a.Text.size();
            break;
        }
        case kReaction:
            // A Reaction inside a Reaction takes only its opcode and stays empty, which keeps the
            // recursion one level deep.
            if (!Nested) a.Inner.push_back(Decode(true));
            break;
        default:
            break;
    }
    return a;
}

}  // namespace fuzzsteps
