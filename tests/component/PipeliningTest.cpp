// Sending commands ahead of their replies where the server lists PIPELINING,
// against the scripted layer: the same events as one command at a time, each
// reply with its own bytes and its own message number, however the replies
// are cut into reads; one send for a batch; and an end to everything awaited
// when the session ends.

#include <cerrno>

#include "ComponentFixture.h"

namespace {

const std::string kCapaPipelining = "+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.\r\n";
const std::string kCapaPlain = "+OK\r\nTOP\r\nUSER\r\n.\r\n";

// Commands and their replies, in the order sent: a refused TOP and a refused
// LIST in the middle, a reply with a doubled dot, a RETR that announces its
// size and a DELE.
struct Step {
    std::function<void(TKrPop3List&)> Send;
    std::string Command;
    std::string Reply;
};

const std::vector<Step>& Steps() {
    static const std::vector<Step> steps = {
        {[](TKrPop3List& p) { p.Top(1); }, "TOP 1 1\r\n", "+OK\r\nSubject: one\r\nFrom: a@x\r\n\r\nbody\r\n.\r\n"},
        {[](TKrPop3List& p) { p.List(1); }, "LIST 1\r\n", "+OK 1 120\r\n"},
        {[](TKrPop3List& p) { p.Top(2); }, "TOP 2 1\r\n", "-ERR no such message\r\n"},
        {[](TKrPop3List& p) { p.List(2); }, "LIST 2\r\n", "-ERR no such message\r\n"},
        {[](TKrPop3List& p) { p.Top(3); }, "TOP 3 1\r\n", "+OK\r\nSubject: three\r\n\r\n..dotted\r\n.\r\n"},
        {[](TKrPop3List& p) { p.List(3); }, "LIST 3\r\n", "+OK 3 300\r\n"},
        {[](TKrPop3List& p) { p.Retr(4); }, "RETR 4\r\n", "+OK 31 octets\r\nSubject: four\r\n\r\nbody\r\n.\r\n"},
        {[](TKrPop3List& p) { p.Dele(4); }, "DELE 4\r\n", "+OK message 4 deleted\r\n"},
    };
    return steps;
}

std::string AllCommands() {
    std::string all;
    for (const Step& step : Steps()) all += step.Command;
    return all;
}

std::string AllReplies() {
    std::string all;
    for (const Step& step : Steps()) all += step.Reply;
    return all;
}

class Pipelining : public ComponentTest {
protected:
    std::vector<std::int32_t> Numbers;  // ReplyNumber as each handler saw it
    std::string ReplyOneAtATime;        // Reply() after the steps one at a time

    void SetUp() override {
        ComponentTest::SetUp();
        Reaction = [this](const std::string&) { Numbers.push_back(Pop->ReplyNumber()); };
    }

    // Greeting and CAPA answered: between commands, no reply numbers noted.
    void Session(const std::string& Capa) {
        ComponentTest::Session(Capa);
        Numbers.clear();
    }

    // The ways a session ends in the middle of its exchanges.
    std::vector<std::pair<const char*, std::function<void()>>> SessionEnds() {
        return {
            {"Disconnect", [this] { Pop->Disconnect(); }},
            {"switched off", [this] { Pop->SetIsConnect(false); }},
            {"peer closed", [this] { Layer.PeerClose(); }},
            {"send failed", [this] {
                 Layer.SendError = ECONNRESET;
                 Pop->List(9);
                 Layer.SendError = 0;
             }},
        };
    }

    void SendAllAhead() {
        Pop->BeginBatch();
        for (const Step& step : Steps()) step.Send(*Pop);
        Pop->EndBatch();
    }

    // A fresh pipelined session (switched on again after an end) whose
    // socket took only the first 12 bytes of the whole batch.
    void BatchPartlySent() {
        Pop->SetIsConnect(true);
        Session(kCapaPipelining);
        Layer.SendRoom = 12;
        SendAllAhead();
    }

    // The events of the steps one at a time, each reply awaited before the
    // next command, on a server without PIPELINING.
    std::pair<std::vector<std::string>, std::vector<std::int32_t>> OneAtATime() {
        Session(kCapaPlain);
        for (const Step& step : Steps()) {
            step.Send(*Pop);
            Layer.Arrive(step.Reply);
        }
        EXPECT_EQ(Layer.AllSent(), AllCommands());
        ReplyOneAtATime = Pop->Reply();
        return {Events, Numbers};
    }
};

TEST_F(Pipelining, OnlyWhereTheServerListsItAndTheSessionWantsIt) {
    struct Case {
        const char* Name;
        std::string Capa;
        bool Use;
        bool Expected;
    } const cases[] = {
        {"listed", kCapaPipelining, true, true},
        {"listed in lower case", "+OK\r\npipelining\r\n.\r\n", true, true},
        {"not listed", kCapaPlain, true, false},
        {"CAPA refused", "-ERR unknown command\r\n", true, false},
        {"switched off", kCapaPipelining, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Pop->SetUsePipelining(c.Use);
        Session(c.Capa);
        EXPECT_EQ(Pop->Pipelining(), c.Expected);
        Pop->Top(1);
        Pop->List(1);
        // Without it a second command takes the place of the first, as ever.
        EXPECT_EQ(Pop->Outstanding(), c.Expected ? 2u : 1u);
        EXPECT_EQ(Pop->State(), c.Expected ? psTop : psList);
    }
}

TEST_F(Pipelining, BatchGoesOutInOneSendInTheOrderIssued) {
    Session(kCapaPipelining);
    SendAllAhead();
    EXPECT_EQ(Layer.Sends, std::vector<std::string>{AllCommands()});
    EXPECT_EQ(Pop->Outstanding(), Steps().size());
    EXPECT_EQ(Pop->State(), psTop) << "the first reply is read first";
    EXPECT_EQ(Pop->SendBuf(), "DELE 4\r\n") << "the latest command, as ever";
}

// Every way of cutting the replies into reads gives the events, texts and
// message numbers of the same exchanges made one at a time.
TEST_F(Pipelining, RepliesCutAnywhereGiveTheSameEventsAsOneAtATime) {
    const auto [expectedEvents, expectedNumbers] = OneAtATime();
    ASSERT_EQ(expectedEvents.size(), 10u);  // TOP 1 and 3 also decode
    EXPECT_EQ(expectedNumbers, (std::vector<std::int32_t>{1, 1, 1, 2, 2, 3, 3, 3, 4, 4}));

    const std::string replies = AllReplies();
    std::vector<std::pair<std::string, std::vector<std::string>>> cuttings;
    cuttings.push_back({"whole", {replies}});
    for (std::size_t at = 1; at < replies.size(); ++at) {
        cuttings.push_back({"cut at " + std::to_string(at), {replies.substr(0, at), replies.substr(at)}});
    }
    std::vector<std::string> bytes;
    for (char c : replies) bytes.emplace_back(1, c);
    cuttings.push_back({"byte by byte", bytes});

    for (const auto& [name, chunks] : cuttings) {
        SCOPED_TRACE(name);
        Session(kCapaPipelining);
        SendAllAhead();
        Layer.ArriveInChunks(chunks);
        EXPECT_EQ(Events, expectedEvents);
        EXPECT_EQ(Numbers, expectedNumbers);
        EXPECT_EQ(Pop->State(), psIdle);
        EXPECT_EQ(Pop->Outstanding(), 0u);
        EXPECT_EQ(Pop->Reply(), ReplyOneAtATime);
        if (HasFailure()) break;
    }
}

TEST_F(Pipelining, HandlerSeesTheNextReplyAwaitedAndMaySendMore) {
    Session(kCapaPipelining);
    // Each LIST reply asks for the next message, as a listing refills its window.
    Reaction = [this](const std::string& Event) {
        Numbers.push_back(Pop->ReplyNumber());
        if (Event.rfind("List|", 0) == 0 && Pop->ReplyNumber() < 3) Pop->List(Pop->ReplyNumber() + 2);
    };
    Pop->List(1);
    Pop->List(2);
    Layer.Arrive("+OK 1 10\r\n+OK 2 20\r\n");
    EXPECT_EQ(StatesSeen, (std::vector<std::int32_t>{psList, psList}));
    EXPECT_EQ(Layer.AllSent(), "LIST 1\r\nLIST 2\r\nLIST 3\r\nLIST 4\r\n");
    Layer.Arrive("+OK 3 30\r\n+OK 4 40\r\n");
    EXPECT_EQ(Events, (std::vector<std::string>{"List|+OK 1 10\r\n|1|10", "List|+OK 2 20\r\n|1|20", "List|+OK 3 30\r\n|1|30",
                                                "List|+OK 4 40\r\n|1|40"}));
    EXPECT_EQ(Numbers, (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// What the socket does not take at once goes out, in order, when it has room.
TEST_F(Pipelining, WhatTheSocketCannotTakeGoesOutOnWrite) {
    Session(kCapaPipelining);
    Layer.SendRoom = 10;
    SendAllAhead();
    EXPECT_EQ(Layer.AllSent(), AllCommands().substr(0, 10));
    Layer.Writable(0);  // no room after all: nothing is lost
    Layer.Writable(7);
    EXPECT_EQ(Layer.AllSent(), AllCommands().substr(0, 17));
    Pop->List(9);  // queued behind the rest, not sent before it
    Layer.Writable();
    EXPECT_EQ(Layer.AllSent(), AllCommands() + "LIST 9\r\n");
    EXPECT_EQ(Pop->Outstanding(), Steps().size() + 1);
    EXPECT_TRUE(Events.empty());
}

TEST_F(Pipelining, SessionEndDropsEverythingAwaited) {
    for (const auto& [name, end] : SessionEnds()) {
        SCOPED_TRACE(name);
        BatchPartlySent();
        Layer.Arrive(Steps()[0].Reply + Steps()[1].Reply + "+OK\r\nSubj");
        ClearEvents();
        end();
        EXPECT_EQ(Pop->Outstanding(), 0u);
        EXPECT_EQ(Pop->State(), psIdle);
        const std::size_t sent = Layer.AllSent().size();
        Layer.Writable();
        EXPECT_EQ(Layer.AllSent().size(), sent) << "the rest of the batch stays unsent";
        for (const std::string& event : Events) {
            EXPECT_TRUE(event.rfind("Error|", 0) == 0 || event.rfind("Disconnecing|", 0) == 0) << event;
        }
    }
}

// A session that ends in the middle of a batch the socket took only part of
// leaves nothing behind: the next session's first command goes out whole,
// before any room is announced.
TEST_F(Pipelining, NextSessionAfterAnEndMidBatchSendsItsCommandsWhole) {
    for (const auto& [name, end] : SessionEnds()) {
        SCOPED_TRACE(name);
        BatchPartlySent();
        ASSERT_EQ(Layer.AllSent(), AllCommands().substr(0, 12));
        end();

        Layer.SendRoom = SIZE_MAX;
        Pop->SetIsConnect(true);
        Session(kCapaPipelining);
        Pop->User("demo");
        EXPECT_EQ(Layer.AllSent(), "USER demo\r\n");
        Layer.Arrive("+OK\r\n");
        ASSERT_FALSE(Events.empty());
        EXPECT_EQ(Events.back().rfind("User|+OK", 0), 0u) << Events.back();
        Pop->SetIsConnect(false);
    }
}

TEST_F(Pipelining, FailedSendEndsTheExchanges) {
    Session(kCapaPipelining);
    Pop->Top(1);
    Layer.SendError = ECONNRESET;
    Pop->List(1);
    EXPECT_EQ(Events, (std::vector<std::string>{"Error|\xCE\xF8\xE8\xE1\xEA\xE0: " + std::to_string(ECONNRESET)}));
    EXPECT_EQ(Pop->Outstanding(), 0u);
    EXPECT_EQ(Pop->State(), psIdle);
}

TEST_F(Pipelining, RefusedCommandLeavesTheRepliesAwaited) {
    Session(kCapaPipelining);
    Pop->Top(1);
    Pop->List(1);
    Pop->User(std::string("bad\r\nname"));
    ASSERT_EQ(Events.size(), 1u);
    EXPECT_EQ(Events[0].rfind("Error|", 0), 0u);
    EXPECT_EQ(Pop->Outstanding(), 2u);
    Layer.Arrive(Steps()[0].Reply + Steps()[1].Reply);
    EXPECT_EQ(Events.back(), "List|+OK 1 120\r\n|1|120");
}

// What a server said in clear no longer counts once TLS has begun: the
// answer to the CAPA asked again decides.
TEST_F(Pipelining, AfterStlsTheSecuredAnswerDecides) {
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed after TLS" : "listed in clear only");
        StartGreeting();
        Layer.Arrive("+OK ready\r\n");
        Layer.Arrive("+OK\r\nSTLS\r\nPIPELINING\r\n.\r\n");
        Layer.Arrive("+OK Begin TLS\r\n");
        Layer.CompleteTls();
        EXPECT_FALSE(Pop->Pipelining());
        Layer.Arrive(listed ? kCapaPipelining : kCapaPlain);
        EXPECT_EQ(Pop->Pipelining(), listed);
    }
}

}  // namespace
