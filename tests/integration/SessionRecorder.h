#pragma once
// The component on the real socket layer, with its events recorded as text
// lines ("Name|arg|...") and reactions that drive the session: When("User",
// ...) runs its action each time an event whose line begins so is recorded.
// The events of securing the session are recorded too ("Capa|...",
// "Stls|...", "TlsConnected|...", "TlsUntrusted|reason|fingerprint",
// "PlainText", "TlsRequired").

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KrPop3List.h"
#include "QtSocketLayer.h"
#include "ReadTap.h"

struct Session {
    platform::QtSocketLayer Layer;
    ReadTap Reads{Layer};  // where each of the component's reads ended
    TKrPop3List Pop{Reads};
    std::vector<std::string> Events;
    std::vector<std::pair<std::string, std::function<void()>>> Reactions;

    Session& When(std::string Prefix, std::function<void()> Action) {
        Reactions.emplace_back(std::move(Prefix), std::move(Action));
        return *this;
    }

    // The usual login: USER and PASS with these credentials, each sent from
    // the event of the reply before it.
    Session& LogIn(const std::string& User, const std::string& Password) {
        When("Connecting|", [this, User] { Pop.User(User); });
        return When("User|", [this, Password] { Pop.Pass(Password); });
    }

    Session() {
        auto note = [this](std::string Event) {
            Events.push_back(Event);
            for (const auto& [prefix, action] : Reactions) {
                if (Event.rfind(prefix, 0) == 0) action();
            }
        };
        auto b = [](bool Value) { return std::string(Value ? "1" : "0"); };
        Pop.OnTimeout = [note](TKrPop3List*) { note("Timeout"); };
        Pop.OnCannot_Find_Host_Address = [note](TKrPop3List*) { note("CannotFind"); };
        Pop.OnDisconnecing_To_Host = [note](TKrPop3List*, std::string A) { note("Disconnecing|" + A); };
        Pop.OnError = [note](TKrPop3List*, std::string E) { note("Error|" + E); };
        Pop.OnConnecting_To_Host = [note, b](TKrPop3List*, std::string H, std::string A, bool I) {
            note("Connecting|" + H + "|" + A + "|" + b(I));
        };
        Pop.OnTimeoutConnect = [note](TKrPop3List*) { note("TimeoutConnect"); };
        Pop.OnUserRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("User|" + A + "|" + b(I)); };
        Pop.OnPassRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Pass|" + A + "|" + b(I)); };
        Pop.OnStatRecv = [note, b](TKrPop3List*, std::string A, bool I, std::int32_t C, std::int32_t S) {
            note("Stat|" + A + "|" + b(I) + "|" + std::to_string(C) + "|" + std::to_string(S));
        };
        Pop.OnListRecv = [note, b](TKrPop3List*, std::string A, bool I, std::int32_t S) {
            note("List|" + A + "|" + b(I) + "|" + std::to_string(S));
        };
        Pop.OnTopRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Top|" + A + "|" + b(I)); };
        Pop.OnRetrRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Retr|" + A + "|" + b(I)); };
        Pop.OnDeleRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Dele|" + A + "|" + b(I)); };
        Pop.OnTopDecode = [note](TKrPop3List*, std::string S, std::string F) { note("TopDecode|" + S + "|" + F); };
        Pop.OnCapaRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Capa|" + A + "|" + b(I)); };
        Pop.OnStlsRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Stls|" + A + "|" + b(I)); };
        Pop.OnTlsConnected = [note](TKrPop3List*, std::string D) { note("TlsConnected|" + D); };
        Pop.OnTlsUntrusted = [note](TKrPop3List*, std::string R, std::string F) {
            note("TlsUntrusted|" + R + "|" + F);
        };
        Pop.OnPlainText = [note](TKrPop3List*) { note("PlainText"); };
        Pop.OnTlsRequired = [note](TKrPop3List*) { note("TlsRequired"); };
        Pop.OnAuthRecv = [note, b](TKrPop3List*, std::string A, bool I) { note("Auth|" + A + "|" + b(I)); };
        Pop.OnAuthChallenge = [note](TKrPop3List*, std::string A, std::string D) {
            note("Challenge|" + A + "|" + D);
        };
    }

    void Start(const std::string& Host, int Port) {
        Pop.SetIsConnect(true);
        Pop.SetHostName(Host);
        Pop.SetPort(Port);
        Pop.Connect();
    }

    // The recorded events less those of securing the session.
    std::vector<std::string> Protocol() const {
        std::vector<std::string> kept;
        for (const auto& e : Events) {
            if (e.rfind("Capa|", 0) != 0 && e != "PlainText") kept.push_back(e);
        }
        return kept;
    }

    bool Has(const std::string& Prefix) const {
        for (const auto& e : Events) {
            if (e.rfind(Prefix, 0) == 0) return true;
        }
        return false;
    }
};
