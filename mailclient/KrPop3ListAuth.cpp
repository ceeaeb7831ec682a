// TKrPop3List: signing in with SASL over POP3 AUTH, in two steps (see
// "Signing in with SASL" in KrPop3List.h).


#include "KrPop3List.h"
#include "ReplyParsing.h"
#include "Sasl.h"
#include "Wipe.h"

namespace {

// "Команда не отправлена: недопустимый символ (CR, LF или NUL)"
// (command not sent: a forbidden character).
constexpr const char* kBadMechanism =
    "\xCA\xEE\xEC\xE0\xED\xE4\xE0 \xED\xE5 \xEE\xF2\xEF\xF0\xE0\xE2\xEB\xE5\xED\xE0: "
    "\xED\xE5\xE4\xEE\xEF\xF3\xF1\xF2\xE8\xEC\xFB\xE9 \xF1\xE8\xEC\xE2\xEE\xEB (CR, LF \xE8\xEB\xE8 NUL)";

}  // namespace

std::vector<std::string> TKrPop3List::SaslMechanisms() const {
    for (const std::string& line : FCapabilities) {
        std::vector<std::string> names = pop3::SaslMechanisms(line);
        if (!names.empty()) return names;
    }
    return {};
}

// Every command given while an AUTH is pending is held (IssueCommand), and
// QUIT then ends the session at once, so an AUTH sent ahead of replies is
// always the last command awaited: looking at the last one is enough, and
// keeps a pipelined batch of many commands from scanning them all each time.
bool TKrPop3List::AuthPending() const {
    return FState == psAuth || (!FAwaited.empty() && FAwaited.back().State == psAuth);
}

void TKrPop3List::DropAuth() {
    FAuthStep = TAuthStep::None;
    pop3::Wipe(FAuthResponse);
    FAuthMechanism.clear();
}

void TKrPop3List::Auth(const std::string& Mechanism, const std::string& InitialResponse) {
    if (!FIsConnect || FQuitSent) return;
    // One exchange at a time: a second one would answer the first one's challenge.
    if (AuthPending() || (FHeld && FHeld->State == psAuth)) return;
    if (!pop3::IsMechanismName(Mechanism)) {
        Fire(OnError, std::string(kBadMechanism));
        return;
    }
    std::string name;
    for (const char c : Mechanism) name += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    FAuthMechanism = name;
    FAuthResponse = InitialResponse;
    FAuthStep = TAuthStep::Line;
    IssueCommand(psAuth, "AUTH " + name + "\r\n", name, false);
    // Not sent and not held (the session ended meanwhile): nothing waits for it.
    if (!AuthPending() && !(FHeld && FHeld->State == psAuth)) DropAuth();
}

// Writes one line of the exchange from its own buffer (a response may be far
// longer than FSendBuf) and awaits the next answer.
void TKrPop3List::SendAuthLine(std::string Line) {
    Line.append("\r\n");
    FState = psAuth;
    FLine.clear();
    FOut.append(Line);
    pop3::Wipe(Line);
    FlushOut();
    WatchReply();
}

void TKrPop3List::AuthReply() {
    std::string text;
    bool isAnswer = false;
    if (!TakeStatusLine(text, isAnswer)) return;
    const std::optional<std::string> continuation = pop3::ContinuationText(text);
    if (!continuation) {
        // The final answer: whatever the application sent meanwhile goes now.
        DropAuth();
        ReleaseHeld();
        Fire(OnAuthRecv, std::move(text), isAnswer);
        return;
    }
    const platform::SocketHandle socket = FSocket;
    switch (FAuthStep) {
        case TAuthStep::Line: {
            // The server is ready for the response: "=" stands for an empty one.
            FAuthStep = TAuthStep::Response;
            std::string encoded = FAuthResponse.empty() ? std::string("=") : pop3::Base64Encode(FAuthResponse);
            pop3::Wipe(FAuthResponse);
            SendAuthLine(std::move(encoded));
            break;
        }
        case TAuthStep::Response:
            // A challenge after the response: the server refuses and says why.
            FAuthStep = TAuthStep::Abort;
            SendAuthLine(pop3::AbortLine(FAuthMechanism));
            break;
        case TAuthStep::Abort:
            // Still no end: cancel the exchange (RFC 5034).
            FAuthStep = TAuthStep::Cancel;
            SendAuthLine("*");
            break;
        case TAuthStep::Cancel:
        case TAuthStep::None: {
            // A server that will not end the exchange: nothing more can be
            // said on this connection.
            CloseConnection();
            Fire(OnAuthRecv, std::move(text), false);
            return;
        }
    }
    if (FSocket != socket) return;
    std::string decoded = pop3::Base64Decode(*continuation).value_or(std::string());
    Fire(OnAuthChallenge, std::move(text), std::move(decoded));
}
