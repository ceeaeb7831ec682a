#include "ExchangeGate.h"

#include <utility>

TExchangeGate::TExchangeGate(std::function<std::size_t()> InFlight, std::size_t Limit)
    : FInFlight(std::move(InFlight)), FBaseLimit(Limit == 0 ? 1 : Limit), FLimit(FBaseLimit) {}

void TExchangeGate::Submit(TSend Send) {
    if (FHalted) return;
    if (HasRoom()) {
        Send();
    } else {
        FQueue.push_back(std::move(Send));
    }
}

void TExchangeGate::Pump() {
    // A send can report a failure synchronously, and the handler of that
    // report can end the session (Reset) or submit again: one pump at a time.
    if (FPumping) return;
    struct Guard {
        bool& Flag;
        ~Guard() { Flag = false; }
    } guard{FPumping};
    FPumping = true;
    while (!FQueue.empty() && HasRoom()) {
        TSend send = std::move(FQueue.front());
        FQueue.pop_front();
        send();
    }
}

void TExchangeGate::Halt() {
    FQueue.clear();
    FHalted = true;
}

void TExchangeGate::Reset() {
    FQueue.clear();
    FHalted = false;
    FLimit = FBaseLimit;
}
