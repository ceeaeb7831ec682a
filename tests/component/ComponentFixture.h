#pragma once
// A component wired to the scripted socket layer, with every event recorded as
// one line of text: "Name|arg|arg...". Beside each line, StatesSeen notes the
// session state the handler saw, so a test can check that the component was
// complete (back in psIdle, say) when the event fired.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "FakeSocketLayer.h"
#include "KrPop3List.h"

class ComponentTest : public ::testing::Test {
protected:
    testsupport::FakeSocketLayer Layer;
    std::unique_ptr<TKrPop3List> Pop;
    std::vector<std::string> Events;
    std::vector<std::int32_t> StatesSeen;  // FState as each event's handler saw it
    // Runs inside every event handler after the event is recorded.
    std::function<void(const std::string& Event)> Reaction;

    void SetUp() override { Create(); }

    void Create() {
        Pop = std::make_unique<TKrPop3List>(Layer);
        Record();
    }

    void Note(std::string Event) {
        Events.push_back(Event);
        StatesSeen.push_back(Pop->State());
        if (Reaction) Reaction(Event);
    }

    static std::string B(bool Value) { return Value ? "1" : "0"; }

    void Record() {
        TKrPop3List* p = Pop.get();
        p->OnTimeout = [this](TKrPop3List*) { Note("Timeout"); };
        p->OnCannot_Find_Host_Address = [this](TKrPop3List*) { Note("CannotFind"); };
        p->OnDisconnecing_To_Host = [this](TKrPop3List*, std::string A) { Note("Disconnecing|" + A); };
        p->OnError = [this](TKrPop3List*, std::string E) { Note("Error|" + E); };
        p->OnConnecting_To_Host = [this](TKrPop3List*, std::string H, std::string A, bool I) {
            Note("Connecting|" + H + "|" + A + "|" + B(I));
        };
        p->OnTimeoutConnect = [this](TKrPop3List*) { Note("TimeoutConnect"); };
        p->OnTimeoutReply = [this](TKrPop3List*) { Note("TimeoutReply"); };
        p->OnUserRecv = [this](TKrPop3List*, std::string A, bool I) { Note("User|" + A + "|" + B(I)); };
        p->OnPassRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Pass|" + A + "|" + B(I)); };
        p->OnStatRecv = [this](TKrPop3List*, std::string A, bool I, std::int32_t C, std::int32_t S) {
            Note("Stat|" + A + "|" + B(I) + "|" + std::to_string(C) + "|" + std::to_string(S));
        };
        p->OnListRecv = [this](TKrPop3List*, std::string A, bool I, std::int32_t S) {
            Note("List|" + A + "|" + B(I) + "|" + std::to_string(S));
        };
        p->OnTopRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Top|" + A + "|" + B(I)); };
        p->OnRetrRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Retr|" + A + "|" + B(I)); };
        p->OnDeleRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Dele|" + A + "|" + B(I)); };
        p->OnTopDecode = [this](TKrPop3List*, std::string S, std::string F) { Note("TopDecode|" + S + "|" + F); };
        p->OnCapaRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Capa|" + A + "|" + B(I)); };
        p->OnStlsRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Stls|" + A + "|" + B(I)); };
        p->OnTlsConnected = [this](TKrPop3List*, std::string D) { Note("TlsConnected|" + D); };
        p->OnTlsUntrusted = [this](TKrPop3List*, std::string R, std::string F) { Note("TlsUntrusted|" + R + "|" + F); };
        p->OnPlainText = [this](TKrPop3List*) { Note("PlainText"); };
        p->OnTlsRequired = [this](TKrPop3List*) { Note("TlsRequired"); };
        p->OnUidlRecv = [this](TKrPop3List*, std::string A, bool I) { Note("Uidl|" + A + "|" + B(I)); };
    }

    // Switch on and Connect: the lookup of mail.test is outstanding.
    void StartLookup() {
        Pop->SetIsConnect(true);
        Pop->SetHostName("mail.test");
        Pop->Connect();
    }

    // Connect, resolve to 127.0.0.1 and end the connect attempt: the greeting
    // is now awaited.
    void StartGreeting() {
        StartLookup();
        Layer.CompleteLookup(0);
        Layer.CompleteConnect(0);
    }

    // A session that has had its greeting and Capa as the answer to the CAPA
    // that follows it: between commands, with nothing recorded or sent yet.
    void Session(const std::string& Capa) {
        StartGreeting();
        Layer.Arrive("+OK ready\r\n");
        Layer.Arrive(Capa);
        ClearEvents();
        Layer.Sends.clear();
        Layer.PlainSends.clear();
    }

    // The same with a server without CAPA: the session goes on in plain text.
    void Connected() { Session("-ERR unknown command\r\n"); }

    void ClearEvents() {
        Events.clear();
        StatesSeen.clear();
    }

    // Every handler so far ran with the session back in psIdle.
    void ExpectHandlersSawIdle() {
        for (std::size_t i = 0; i < StatesSeen.size(); ++i) {
            EXPECT_EQ(StatesSeen[i], psIdle) << Events[i];
        }
    }
};
