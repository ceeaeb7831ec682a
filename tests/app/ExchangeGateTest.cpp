// The exchange gate alone, with the session's count of replies in flight
// played by the test: the order of what waits, what waits in line when the
// session ends, and the limit a new session starts with.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ExchangeGate.h"

namespace {

class ExchangeGateTest : public ::testing::Test {
protected:
    std::size_t InFlight = 0;
    std::vector<std::string> Sent;
    TExchangeGate Gate{[this] { return InFlight; }};

    // A request that, when it goes out, is recorded and awaits its reply.
    TExchangeGate::TSend Command(std::string Name) {
        return [this, Name] {
            Sent.push_back(Name);
            ++InFlight;
        };
    }
    // The reply to the oldest command has been read and handled.
    void Reply() {
        ASSERT_GT(InFlight, 0u);
        --InFlight;
        Gate.Pump();
    }
};

// Requests wait while one exchange is under way and go out in order, one per
// reply.
TEST_F(ExchangeGateTest, OneExchangeAtATimeInTheOrderAsked) {
    Gate.Submit(Command("TOP 1 1"));
    Gate.Submit(Command("RETR 1"));
    Gate.Submit(Command("LIST 1"));
    EXPECT_EQ(Sent, (std::vector<std::string>{"TOP 1 1"}));
    Reply();
    EXPECT_EQ(Sent, (std::vector<std::string>{"TOP 1 1", "RETR 1"}));
    Reply();
    Reply();
    EXPECT_EQ(Sent, (std::vector<std::string>{"TOP 1 1", "RETR 1", "LIST 1"}));
}

// Disconnect while a Dele waits its turn behind the exchange under way: the
// Dele never goes out, and nothing asked afterwards either.
TEST_F(ExchangeGateTest, HaltDropsTheRequestsStillWaiting) {
    Gate.Submit(Command("TOP 1 1"));
    Gate.Submit(Command("DELE 2"));
    Gate.Halt();
    Gate.Submit(Command("RETR 3"));
    while (InFlight > 0) Reply();
    Gate.Pump();
    EXPECT_EQ(Sent, (std::vector<std::string>{"TOP 1 1"}));
}

// A session that sent ahead raised the limit; the next session, after Reset,
// is back to one exchange at a time.
TEST_F(ExchangeGateTest, ResetPutsTheLimitBack) {
    Gate.SetLimit(SIZE_MAX);
    Gate.Submit(Command("TOP 1 1"));
    Gate.Submit(Command("LIST 1"));
    EXPECT_EQ(Sent.size(), 2u);
    while (InFlight > 0) Reply();

    Gate.Reset();
    Sent.clear();
    Gate.Submit(Command("TOP 1 1"));
    Gate.Submit(Command("RETR 1"));
    EXPECT_EQ(Sent, (std::vector<std::string>{"TOP 1 1"})) << "RETR went out while TOP was awaited";
    Reply();
    EXPECT_EQ(Sent, (std::vector<std::string>{"TOP 1 1", "RETR 1"}));
}

}  // namespace
