// Securing the session, against the scripted layer: CAPA after the greeting,
// STLS when offered, TLS from the first byte on the POP3S port, the verdict
// on the certificate, and above all what crosses the wire in clear.

#include <cerrno>

#include "ComponentFixture.h"

namespace {

// These strings are compared byte for byte with the event text, so the escapes must stay single
// bytes; typing the letters in a UTF-8 source would break the match. A hex escape also takes in
// whatever hex digits follow it, so the text after one must start with another character, as the
// colon does here.
const std::string kError = "\xCE\xF8\xE8\xE1\xEA\xE0: ";         // "Ошибка: "
const std::string kTlsError = "\xCE\xF8\xE8\xE1\xEA\xE0 TLS: ";  // "Ошибка TLS: "
// Stands behind kTlsError in the expected event, while kPeerClosed follows "Error|" with no prefix
// at all.
const std::string kStlsRefused = "\xF1\xE5\xF0\xE2\xE5\xF0 \xEE\xF2\xEA\xE0\xE7\xE0\xEB \xE2 STLS";
const std::string kPeerClosed = "\xD1\xE5\xF0\xE2\xE5\xF0 \xE7\xE0\xEA\xF0\xFB\xEB \xF1\xEE\xE5\xE4\xE8\xED\xE5\xED\xE8\xE5";

const std::string kOffer = "+OK Capability list follows\r\nTOP\r\nSTLS\r\nUSER\r\n.\r\n";
// A Capa event carries the reply without its final CRLF, then 1 for +OK or 0 for -ERR.
const std::string kOfferAnswer = "Capa|+OK Capability list follows\r\nTOP\r\nSTLS\r\nUSER\r\n.|1";
// Differs from kOffer on purpose: with PIPELINING in it and STLS gone, a test can tell whether
// Capabilities() holds the list from TLS or the one that came in clear.
const std::string kSecuredList = "+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.\r\n";

// The helpers bring a session to a given step by playing the server's part through Layer; the
// tests then compare what was sent, the state and the recorded events.
class Tls : public ComponentTest {
protected:
    // The window's login chain: USER from the greeting, PASS from USER.
    void LogInFromTheEvents() {
        // The closing 1 restricts USER to a positive greeting, and testing the prefix first keeps
        // back() from being called on an empty string. PASS follows any User event, whatever its
        // result.
        Reaction = [this](const std::string& Event) {
            if (Event.rfind("Connecting|", 0) == 0 && Event.back() == '1') Pop->User("demo");
            if (Event.rfind("User|", 0) == 0) Pop->Pass("secret");
        };
    }

    // Greeting and an offer of STLS: the STLS is on its way.
    void ToStls() {
        // The chain has to be in place before the greeting arrives, because the greeting's event
        // is what issues the USER that the later tests expect to be held.
        LogInFromTheEvents();
        StartGreeting();
        Layer.Arrive("+OK ready\r\n");
        Layer.Arrive(kOffer);
    }

    // ... and answered: the handshake runs in the layer.
    void ToHandshake() {
        // Stops with the handshake still open, so the caller can set up Layer.Tls before it calls
        // CompleteTls.
        ToStls();
        Layer.Arrive("+OK Begin TLS\r\n");
    }

    bool Sent(const std::string& Line) const { return Layer.AllSent().find(Line) != std::string::npos; }
};

// The whole path in one test: CAPA, STLS, handshake, CAPA again, then the held USER and PASS. What
// AllSent has beyond AllSentInClear went through TLS.
TEST_F(Tls, StlsSessionSendsOnlyCapaAndStlsInClear) {
    ToStls();
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n") << "the USER from the greeting event waits";
    EXPECT_EQ(Pop->State(), psStls);
    EXPECT_TRUE(Pop->HasCapability("STLS"));

    Layer.Arrive("+OK Begin TLS\r\n");
    EXPECT_TRUE(Layer.HasCall("StartTls mail.test"));
    EXPECT_EQ(Pop->State(), psTlsHandshake);
    // The handshake runs on the greeting's timer, so completing it has to stop that timer, or the
    // limit could still end a session that is already secured.
    EXPECT_EQ(Layer.TimerInterval(TIMER_GREETING), 7000) << "the handshake has a time limit";

    Layer.CompleteTls();
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
    EXPECT_TRUE(Pop->TlsActive());
    EXPECT_EQ(Pop->State(), psCapa) << "capabilities asked again through TLS";
    // The list is emptied as soon as TLS is up, not when the new one arrives, so nothing can be
    // decided on the old list in between.
    EXPECT_TRUE(Pop->Capabilities().empty()) << "what came in clear no longer counts";

    Layer.Arrive(kSecuredList);
    EXPECT_EQ(Pop->Capabilities(), (std::vector<std::string>{"TOP", "USER", "PIPELINING"}));
    EXPECT_TRUE(Pop->HasCapability("pipelining"));
    // This answers the USER that went out when the second list was complete; its event makes the
    // chain send PASS.
    Layer.Arrive("+OK\r\n");
    EXPECT_EQ(Layer.AllSentInClear(), "CAPA\r\nSTLS\r\n");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\nCAPA\r\nUSER demo\r\nPASS secret\r\n");
    // No Pass event is expected because PASS is never answered here, and no PlainText event
    // because the login went through TLS.
    EXPECT_EQ(Events, (std::vector<std::string>{
                          "Connecting|127.0.0.1|+OK ready|1",
                          kOfferAnswer,
                          "Stls|+OK Begin TLS|1",
                          "TlsConnected|TLSv1.3 TLS_AES_128_GCM_SHA256",
                          "Capa|+OK\r\nTOP\r\nUSER\r\nPIPELINING\r\n.|1",
                          "User|+OK|1",
                      }));
}

// Every form of the offer is taken; the capability name is the first word of
// its line, in any case.
class StlsOffer : public Tls, public ::testing::WithParamInterface<std::vector<std::string>> {};

// The strings of the parameter arrive one after another, and STLS must go out once however the
// answer is cut.
TEST_P(StlsOffer, IsTakenUpWholeOrInPieces) {
    LogInFromTheEvents();
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    Layer.ArriveInChunks(GetParam());
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
    EXPECT_EQ(Pop->State(), psStls);
}

// "STLS extra" checks that words after the name do not spoil the match. The last case cuts the
// answer inside "+OK", around the closing dot and between its CR and LF.
INSTANTIATE_TEST_SUITE_P(
    Forms, StlsOffer,
    ::testing::Values(std::vector<std::string>{"+OK\r\nSTLS\r\n.\r\n"},
                      std::vector<std::string>{"+OK\r\nstls\r\n.\r\n"},
                      std::vector<std::string>{"+OK\r\nUSER\r\nSTLS extra\r\n.\r\n"},
                      std::vector<std::string>{"+O", "K\r\nSTLS\r\n", ".", "\r", "\n"}));

TEST_F(Tls, AnOfferEndedOnlyByItsLastByteWaitsForIt) {
    LogInFromTheEvents();
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    // The closing line lacks its LF, so the list is not complete and STLS, though already listed,
    // must not be acted on.
    Layer.Arrive("+OK\r\nSTLS\r\n.\r");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\n");
    Layer.Arrive("\n");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
}

// CAPA answers that offer no STLS: the session goes on in plain text, unless
// the host has spoken TLS before.
struct PlainCase {
    // Answer is what the server sends to CAPA, Event the text it must be reported with, and
    // Capabilities the list kept from it. Name becomes part of the test's name, so it must be
    // unique and made of letters, digits or underscores.
    const char* Name;
    std::string Answer;
    std::string Event;
    std::vector<std::string> Capabilities;
};

class NoStls : public Tls, public ::testing::WithParamInterface<PlainCase> {
protected:
    // The requirement is set before the session starts, since the choice between plain text and
    // ending falls as soon as the CAPA answer is complete.
    void Answer(bool RequireTls) {
        Pop->SetRequireTls(RequireTls);
        LogInFromTheEvents();
        StartGreeting();
        Layer.Arrive("+OK ready\r\n");
        Layer.Arrive(GetParam().Answer);
    }
};

TEST_P(NoStls, GoesOnInPlainTextAndSaysSo) {
    Answer(false);
    // PlainText comes after the CAPA answer and takes the place of the Stls and TlsConnected
    // events.
    EXPECT_EQ(Events, (std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1", GetParam().Event, "PlainText"}));
    // The USER held since the greeting is released here, in clear; PASS does not follow because
    // USER is not answered.
    EXPECT_EQ(Layer.AllSentInClear(), "CAPA\r\nUSER demo\r\n");
    EXPECT_EQ(Pop->State(), psUser);
    EXPECT_FALSE(Layer.TlsStarted());
    EXPECT_FALSE(Pop->TlsActive());
    EXPECT_EQ(Pop->Capabilities(), GetParam().Capabilities);
}

// The same answers as above, the refused CAPA included: with TLS required, a server that does not
// know CAPA is treated like one that lists no STLS, and the held USER is dropped.
TEST_P(NoStls, EndsBeforeTheLoginWhenTheHostHasSpokenTlsBefore) {
    Answer(true);
    EXPECT_EQ(Events, (std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1", GetParam().Event, "TlsRequired"}));
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\n");
    EXPECT_EQ(Pop->Socket(), 0u);
    EXPECT_EQ(Layer.OpenSocketCount(), 0u);
    EXPECT_EQ(Pop->State(), psIdle);
}

// The whole first word must equal STLS, so "XSTLS", "STLSX" and "IMPLEMENTATION STLS" are no
// offers. A refusal is complete after one line and leaves the list empty. For "..dot" the event
// keeps the line as received, while the capability list has the doubled dot undone and holds
// ".dot".
INSTANTIATE_TEST_SUITE_P(
    Answers, NoStls,
    ::testing::Values(
        PlainCase{"ListWithoutStls", "+OK\r\nTOP\r\nUSER\r\n.\r\n", "Capa|+OK\r\nTOP\r\nUSER\r\n.|1", {"TOP", "USER"}},
        PlainCase{"CapaRefused", "-ERR unknown command\r\n", "Capa|-ERR unknown command|0", {}},
        PlainCase{"StlsOnlyInsideOtherWords", "+OK\r\nXSTLS\r\nSTLSX\r\nIMPLEMENTATION STLS\r\n.\r\n",
                  "Capa|+OK\r\nXSTLS\r\nSTLSX\r\nIMPLEMENTATION STLS\r\n.|1",
                  {"XSTLS", "STLSX", "IMPLEMENTATION STLS"}},
        PlainCase{"DottedLine", "+OK\r\n..dot\r\nUSER\r\n.\r\n", "Capa|+OK\r\n..dot\r\nUSER\r\n.|1", {".dot", "USER"}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// Once STLS has been asked for there is no way back to plain text: a refusal closes the socket and
// drops the held USER. The refused answer is reported first, then the error.
TEST_F(Tls, RefusedStlsEndsTheSessionWithNothingMoreSent) {
    ToStls();
    const auto socket = Pop->Socket();
    Layer.Arrive("-ERR not now\r\n");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Events, (std::vector<std::string>{"Connecting|127.0.0.1|+OK ready|1", kOfferAnswer, "Stls|-ERR not now|0",
                                                "Error|" + kTlsError + kStlsRefused}));
}

// Ways for the handshake to fail after STLS was answered: the session ends,
// no USER goes out, the socket is closed, one report.
struct HandshakeFailure {
    // Fail runs once STLS has been answered and makes the layer end the handshake in its own way.
    // LastEvent must match exactly and occur once.
    const char* Name;
    std::function<void(testsupport::FakeSocketLayer&)> Fail;
    std::string LastEvent;
};

class FailedHandshake : public Tls, public ::testing::WithParamInterface<HandshakeFailure> {};

TEST_P(FailedHandshake, EndsTheSessionWithNoLogin) {
    // StartTls is called while the STLS answer is being handled, so its failure has to be prepared
    // before ToHandshake; this case's Fail therefore does nothing. The std::string makes the
    // comparison one of text, not of pointers.
    if (GetParam().Name == std::string("CannotStart")) {
        Layer.StartTlsError = EPROTO;
        Layer.StartTlsFailure = "no host name to check";
    }
    ToHandshake();
    // Taken from the layer and not from Pop, because in the CannotStart case the session is
    // already over here and Pop no longer has the socket.
    const auto socket = Layer.LastSocket;
    GetParam().Fail(Layer);
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_FALSE(Pop->TlsActive());
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
    ASSERT_FALSE(Events.empty());
    EXPECT_EQ(Events.back(), GetParam().LastEvent);
    // Guards against a double report, for instance when both the failed handshake and the closing
    // of the socket are noticed.
    EXPECT_EQ(std::count(Events.begin(), Events.end(), GetParam().LastEvent), 1);
    // Nothing comes later either: a login the window sends now is refused.
    Events.clear();
    // The USER held from the greeting would have shown up in the check above; this one tries a
    // fresh command on the ended session.
    Pop->User("demo");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
}

// The layer's words are used when it has some; otherwise the error number stands in for them. The
// time limit gives TimeoutConnect and not an Error event.
INSTANTIATE_TEST_SUITE_P(
    Ways, FailedHandshake,
    ::testing::Values(
        HandshakeFailure{"CannotStart", [](testsupport::FakeSocketLayer&) {},
                         "Error|" + kTlsError + "no host name to check"},
        HandshakeFailure{"ProtocolError",
                         [](testsupport::FakeSocketLayer& L) {
                             // Clearing the whole structure leaves nothing of a successful
                             // handshake behind, so the report can come only from Failure or, when
                             // that is empty, from the error number.
                             L.Tls = platform::TlsInfo{};
                             L.Tls.Failure = "wrong version number";
                             L.CompleteTls(EPROTO);
                         },
                         "Error|" + kTlsError + "wrong version number"},
        HandshakeFailure{"ErrorWithoutWords",
                         [](testsupport::FakeSocketLayer& L) {
                             L.Tls = platform::TlsInfo{};
                             L.CompleteTls(ECONNRESET);
                         },
                         "Error|" + kTlsError + std::to_string(ECONNRESET)},
        HandshakeFailure{"NoCertificate",
                         [](testsupport::FakeSocketLayer& L) {
                             // The handshake itself succeeds with code 0, yet the session ends
                             // without a question: with no fingerprint there is no certificate the
                             // user could accept. Compare Untrusted, where a fingerprint is
                             // present and the user is asked.
                             L.Tls.Fingerprint.clear();
                             L.Tls.Verified = false;
                             L.Tls.VerifyError = "the server sent no certificate";
                             L.CompleteTls(0);
                         },
                         "Error|" + kTlsError + "the server sent no certificate"},
        HandshakeFailure{"TimeLimit", [](testsupport::FakeSocketLayer& L) { L.ExpireTimer(TIMER_GREETING); },
                         "TimeoutConnect"},
        HandshakeFailure{"ServerCloses", [](testsupport::FakeSocketLayer& L) { L.PeerClose(); },
                         "Error|" + kPeerClosed}),
    [](const auto& Info) { return std::string(Info.param.Name); });

class Untrusted : public Tls {
protected:
    // The base set-up runs first so that it cannot overwrite these values. Verified is false but
    // the fingerprint is filled in, which leads to the question instead of an error.
    void SetUp() override {
        Tls::SetUp();
        Layer.Tls.Verified = false;
        Layer.Tls.VerifyError = "self-signed certificate";
        Layer.Tls.Fingerprint = "AB:CD:EF";
    }
};

TEST_F(Untrusted, CertificateIsPutToTheUserWithNothingSent) {
    ToHandshake();
    Layer.CompleteTls();
    EXPECT_EQ(Events.back(), "TlsUntrusted|self-signed certificate|AB:CD:EF");
    EXPECT_EQ(Pop->State(), psTlsTrust);
    EXPECT_FALSE(Pop->TlsActive());
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
    // Bytes arriving meanwhile are not read yet; still nothing goes out.
    const auto reads = Layer.RecvSizes.size();
    Layer.Arrive("+OK unasked\r\n");
    // RecvSizes grows with each read, so an unchanged count shows that the bytes were left in the
    // socket and not read and kept aside.
    EXPECT_EQ(Layer.RecvSizes.size(), reads);
    EXPECT_EQ(Events.back(), "TlsUntrusted|self-signed certificate|AB:CD:EF");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
    // Trusted after all: what came unasked is dropped, not taken for the
    // answer to the CAPA that follows.
    Pop->TrustCertificate();
    // One read takes the waiting bytes away before the new CAPA is answered. Left in place, "+OK
    // unasked" would be the first thing read as that answer.
    EXPECT_EQ(Layer.RecvSizes.size(), reads + 1);
    EXPECT_EQ(Pop->State(), psCapa);
    Layer.Arrive(kSecuredList);
    EXPECT_EQ(Pop->Capabilities(), (std::vector<std::string>{"TOP", "USER", "PIPELINING"}));
}

// The opposite of the STLS case: on the implicit port the server speaks first inside TLS, so bytes
// that arrive during the question are the greeting and must be kept, not dropped.
TEST_F(Untrusted, GreetingThatComesWhileTheUserDecidesIsReadAfterwards) {
    LogInFromTheEvents();
    Pop->SetPort(995);
    StartGreeting();
    Layer.CompleteTls();
    ASSERT_EQ(Pop->State(), psTlsTrust);
    Layer.Arrive("+OK ready\r\n");
    EXPECT_EQ(Events, std::vector<std::string>{"TlsUntrusted|self-signed certificate|AB:CD:EF"});
    Pop->TrustCertificate();
    EXPECT_EQ(Events, (std::vector<std::string>{"TlsUntrusted|self-signed certificate|AB:CD:EF",
                                                "TlsConnected|TLSv1.3 TLS_AES_128_GCM_SHA256",
                                                "Connecting|127.0.0.1|+OK ready|1"}));
    // The greeting's event has already issued USER, but it is held until the CAPA is answered.
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\n");
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
}

// With nothing waiting to be read, trusting the certificate must leave the session in psGreeting
// with the timer running, or a silent server would hold it open without end.
TEST_F(Untrusted, ImplicitTlsWithoutAnEarlyGreetingWaitsForItUnderItsTimeLimit) {
    Pop->SetPort(995);
    StartGreeting();
    Layer.CompleteTls();
    Pop->TrustCertificate();
    EXPECT_EQ(Pop->State(), psGreeting);
    EXPECT_EQ(Layer.TimerInterval(TIMER_GREETING), 7000);
    Layer.Arrive("+OK ready\r\n");
    EXPECT_EQ(Events.back(), "Connecting|127.0.0.1|+OK ready|1");
}

// The USER issued at the greeting survives both the handshake and the wait for the user, and goes
// out after the second CAPA is answered.
TEST_F(Untrusted, TrustGoesOnThroughTls) {
    ToHandshake();
    Layer.CompleteTls();
    Pop->TrustCertificate();
    EXPECT_TRUE(Pop->TlsActive());
    EXPECT_EQ(Events.back(), "TlsConnected|TLSv1.3 TLS_AES_128_GCM_SHA256");
    Layer.Arrive(kSecuredList);
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\nCAPA\r\nUSER demo\r\n");
    EXPECT_EQ(Layer.AllSentInClear(), "CAPA\r\nSTLS\r\n");
}

TEST_F(Untrusted, TrustFromInsideTheEventGoesOnToo) {
    ToHandshake();
    // The login chain is copied before Reaction is replaced, so that the new one can still pass
    // events on to it.
    auto login = Reaction;
    Reaction = [&](const std::string& Event) {
        // The trust is given while CompleteTls is still reporting the certificate, so the code
        // behind the event must cope with a state that has moved on by the time the handler
        // returns.
        if (Event.rfind("TlsUntrusted|", 0) == 0) Pop->TrustCertificate();
        login(Event);
    };
    Layer.CompleteTls();
    Layer.Arrive(kSecuredList);
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\nCAPA\r\nUSER demo\r\n");
}

// Refusing is done with Disconnect. An answer that comes after it must not revive the session or
// send anything.
TEST_F(Untrusted, RefusalEndsTheSessionAndLaterTrustDoesNothing) {
    ToHandshake();
    Layer.CompleteTls();
    const auto socket = Pop->Socket();
    Pop->Disconnect();
    EXPECT_FALSE(Layer.SocketOpen(socket));
    Pop->TrustCertificate();
    EXPECT_EQ(Pop->State(), psIdle);
    EXPECT_FALSE(Pop->TlsActive());
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
}

// A pin is the fingerprint the user accepted; it stands for exactly that
// certificate.
struct PinCase {
    // Asks is true when the pin must not match and the user has to be asked as if there were no
    // pin.
    const char* Name;
    std::string Pin;
    bool Asks;
};

class Pinned : public Untrusted, public ::testing::WithParamInterface<PinCase> {};

// The certificate stays unverified in all these cases, so the pin alone decides between psTlsTrust
// and going straight on to psCapa.
TEST_P(Pinned, AcceptsOnlyThePinnedCertificateWithoutAsking) {
    Pop->SetTlsPin(GetParam().Pin);
    ToHandshake();
    Layer.CompleteTls();
    EXPECT_EQ(Events.back().rfind("TlsUntrusted|", 0) == 0, GetParam().Asks) << Events.back();
    EXPECT_EQ(Pop->TlsActive(), !GetParam().Asks);
    EXPECT_EQ(Pop->State(), GetParam().Asks ? psTlsTrust : psCapa);
}

// The certificate's fingerprint is AB:CD:EF. "AB:CD:EE" differs in its last digit and "AB:CD" is
// merely its beginning, so neither may match; letter case is ignored, and an empty pin matches
// nothing.
INSTANTIATE_TEST_SUITE_P(Pins, Pinned,
                         ::testing::Values(PinCase{"Same", "AB:CD:EF", false}, PinCase{"SameInLowerCase", "ab:cd:ef", false},
                                           PinCase{"Other", "AB:CD:EE", true}, PinCase{"Shorter", "AB:CD", true},
                                           PinCase{"None", "", true}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Lookup and connect are completed one by one here to show that StartTls follows the connection
// directly, before any greeting is awaited.
TEST_F(Tls, ImplicitTlsOnThePop3sPortSendsNothingInClear) {
    LogInFromTheEvents();
    Pop->SetPort(995);
    StartLookup();
    Layer.CompleteLookup(0);
    EXPECT_TRUE(Layer.HasCall("Connect 127.0.0.1:995"));
    Layer.CompleteConnect(0);
    EXPECT_TRUE(Layer.HasCall("StartTls mail.test"));
    EXPECT_EQ(Pop->State(), psTlsHandshake);
    EXPECT_EQ(Layer.TimerInterval(TIMER_GREETING), 7000);

    Layer.CompleteTls();
    EXPECT_EQ(Events, std::vector<std::string>{"TlsConnected|TLSv1.3 TLS_AES_128_GCM_SHA256"});
    EXPECT_EQ(Pop->State(), psGreeting);
    // The same timer is used again: first for the handshake, then for the greeting that follows
    // it.
    EXPECT_EQ(Layer.TimerInterval(TIMER_GREETING), 7000);

    Layer.Arrive("+OK ready\r\n");
    Layer.Arrive(kOffer);  // an offer over TLS is not taken up
    EXPECT_EQ(Layer.AllSentInClear(), "");
    // A single CAPA is enough, because its answer already came through TLS; USER follows it
    // directly.
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nUSER demo\r\n");
    EXPECT_EQ(Events.back(), kOfferAnswer) << "no plain-text event";
}

// TLS from the first byte depends on the port being equal to the implicit one, not on the number
// 995.
TEST_F(Tls, ImplicitTlsPortIsAProperty) {
    Pop->SetImplicitTlsPort(1995);
    Pop->SetPort(1995);
    StartGreeting();
    EXPECT_TRUE(Layer.HasCall("StartTls mail.test"));
    Layer.CompleteTls();
    Layer.Arrive("+OK ready\r\n");
    EXPECT_EQ(Layer.AllSentInClear(), "");
}

// With the implicit port set to 0, even 995 is an ordinary port: the greeting is awaited in clear.
TEST_F(Tls, PortOtherThanTheImplicitOneStartsInPlainText) {
    Pop->SetPort(995);
    Pop->SetImplicitTlsPort(0);
    StartGreeting();
    EXPECT_FALSE(Layer.TlsStarted());
    EXPECT_EQ(Pop->State(), psGreeting);
}

TEST_F(Tls, ImplicitHandshakeTimeLimitReportsLikeASilentServer) {
    Pop->SetPort(995);
    StartGreeting();
    const auto socket = Pop->Socket();
    ASSERT_TRUE(Layer.ExpireTimer(TIMER_GREETING));
    EXPECT_EQ(Events, std::vector<std::string>{"TimeoutConnect"});
    EXPECT_FALSE(Layer.SocketOpen(socket));
}

TEST_F(Tls, ClearTextBehindTheStlsAnswerIsNotTakenForALaterReply) {
    ToStls();
    // Both lines come in one arrival, so the second is already read when the handshake starts. If
    // it were kept, it would pass for the answer to the CAPA sent through TLS.
    Layer.Arrive("+OK Begin TLS\r\n+OK injected\r\n");
    Layer.CompleteTls();
    EXPECT_EQ(Pop->State(), psCapa);
    EXPECT_EQ(Events.back(), "TlsConnected|TLSv1.3 TLS_AES_128_GCM_SHA256");
    Layer.Arrive(kSecuredList);
    EXPECT_EQ(Pop->Capabilities(), (std::vector<std::string>{"TOP", "USER", "PIPELINING"}));
}

// Commands the application sends while the session is being secured.
TEST_F(Tls, HeldCommandIsReplacedByALaterOne) {
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    Pop->User("demo");
    Pop->Stat();
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\n");
    EXPECT_EQ(std::string(Pop->SendBuf()), "CAPA\r\n") << "the command buffer still holds what is awaited";
    Layer.Arrive("+OK\r\nUSER\r\n.\r\n");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTAT\r\n");
    EXPECT_EQ(Pop->State(), psStat);
}

// Each step of securing the session, ended by QUIT: closed at once, with
// nothing more sent.
class QuitWhileSecuring : public Tls, public ::testing::WithParamInterface<int> {};

// An established session sends QUIT and waits for the answer; here the session closes on the spot,
// and the event has nothing after its bar because no answer was received.
TEST_P(QuitWhileSecuring, ClosesAtOnceWithNothingSent) {
    ToStls();
    // Relies on the order of the state constants: psTlsTrust must not come before psTlsHandshake,
    // and psStls must be below both.
    if (GetParam() >= psTlsHandshake) Layer.Arrive("+OK Begin TLS\r\n");
    if (GetParam() == psTlsTrust) {
        Layer.Tls.Verified = false;
        Layer.CompleteTls();
    }
    ASSERT_EQ(Pop->State(), GetParam());
    const std::string sent = Layer.AllSent();
    const auto socket = Pop->Socket();
    Events.clear();
    Pop->Quit();
    EXPECT_EQ(Events, std::vector<std::string>{"Disconnecing|"});
    EXPECT_FALSE(Layer.SocketOpen(socket));
    EXPECT_EQ(Layer.AllSent(), sent);
    EXPECT_FALSE(Layer.TimerRunning(TIMER_GREETING));
    EXPECT_EQ(Pop->State(), psIdle);
}

INSTANTIATE_TEST_SUITE_P(Steps, QuitWhileSecuring, ::testing::Values(psStls, psTlsHandshake, psTlsTrust));

// The same rule one step earlier, with CAPA still unanswered: QUIT is neither sent nor held until
// the answer.
TEST_F(Tls, QuitWhileAskingForCapabilitiesClosesToo) {
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    Pop->Quit();
    EXPECT_EQ(Events.back(), "Disconnecing|");
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\n");
    EXPECT_EQ(Pop->Socket(), 0u);
}

TEST_F(Tls, HeldCommandIsDroppedWhenTheSessionEnds) {
    ToStls();  // USER held
    Pop->Disconnect();
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\n");
    // The next session starts with nothing held.
    Reaction = nullptr;
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    Layer.Arrive("+OK\r\n.\r\n");
    // AllSent runs on across both sessions; the last CAPA belongs to the second. Its empty answer
    // would have released a held command, so nothing after it means nothing was held.
    EXPECT_EQ(Layer.AllSent(), "CAPA\r\nSTLS\r\nCAPA\r\n");
}

TEST_F(Tls, RefusedCommandWhileSecuringKeepsTheAwaitedStep) {
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    // The line break in the name would put two commands on the wire. The refusal must leave the
    // state and the buffer of the pending CAPA untouched, or its answer would be matched to the
    // wrong command.
    Pop->User("a\r\nPASS x");
    EXPECT_EQ(Pop->State(), psCapa);
    EXPECT_EQ(std::string(Pop->SendBuf()), "CAPA\r\n");
    ASSERT_EQ(Events.size(), 2u);
    EXPECT_EQ(Events[1].rfind("Error|", 0), 0u);
}

TEST_F(Tls, CapaThatCannotBeSentEndsTheSession) {
    StartGreeting();
    // Set after the connection is up, so that the CAPA is the first send to meet it.
    Layer.SendError = EWOULDBLOCK;
    const auto socket = Pop->Socket();
    Layer.Arrive("+OK ready\r\n");
    EXPECT_FALSE(Layer.SocketOpen(socket));
    // Even an error that usually means "try again later" ends the session here, and the positive
    // greeting is not reported at all.
    EXPECT_EQ(Events, std::vector<std::string>{"Error|" + kError + std::to_string(EWOULDBLOCK)});
}

// A refused greeting ends the session before CAPA, so not a byte is sent.
TEST_F(Tls, NegativeGreetingAsksNoCapabilities) {
    StartGreeting();
    Layer.Arrive("-ERR busy\r\n");
    EXPECT_EQ(Layer.AllSent(), "");
    EXPECT_EQ(Pop->State(), psIdle);
}

TEST_F(Tls, CapabilitiesBelongToTheirSession) {
    StartGreeting();
    Layer.Arrive("+OK ready\r\n");
    Layer.Arrive("+OK\r\nUSER\r\n.\r\n");
    EXPECT_TRUE(Pop->HasCapability("USER"));
    // Connecting again clears the list at once, before the new server has said anything.
    Pop->Connect();
    EXPECT_TRUE(Pop->Capabilities().empty());
}

}  // namespace
