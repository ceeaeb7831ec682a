#include "ExchangeGate.h"

#include <utility>

TExchangeGate::TExchangeGate(std::function<std::size_t()> InFlight, std::size_t Limit)
    : FInFlight(std::move(InFlight)), FBaseLimit(Limit == 0 ? 1 : Limit), FLimit(FBaseLimit) {}

void TExchangeGate::Submit(TSend Send) {
    if (FClosing) return;
    if (HasRoom()) {
        Send();
    } else {
        FQueue.push_back(std::move(Send));
    }
}

void TExchangeGate::Close(TSend Send) {
    FQueue.clear();
    FClosing = true;
    FLast = nullptr;
    if (FInFlight() == 0) {
        Send();
    } else {
        FLast = std::move(Send);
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
    if (FLast && FInFlight() == 0) {
        TSend last = std::move(FLast);
        FLast = nullptr;
        last();
    }
}

void TExchangeGate::Halt() {
    FQueue.clear();
    FLast = nullptr;
    FClosing = true;
}

void TExchangeGate::Reset() {
    FQueue.clear();
    FLast = nullptr;
    FClosing = false;
    FLimit = FBaseLimit;
}
