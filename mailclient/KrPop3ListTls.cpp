// TKrPop3List: securing the session. CAPA after the greeting, STLS when the
// server offers it, TLS from the first byte on ImplicitTlsPort, the verdict on
// the server's certificate, and the command held meanwhile (see "Securing the
// session" in KrPop3List.h).

#include <cstring>

#include "KrPop3List.h"
#include "ReplyParsing.h"
#include "Wipe.h"

#include <arpa/inet.h>

using namespace platform;

namespace {

// "Ошибка TLS: " (TLS error:) followed by the reason.
constexpr std::string_view kTlsErrorPrefix = "\xCE\xF8\xE8\xE1\xEA\xE0 TLS: ";
// "сервер отказал в STLS" (the server refused STLS).
constexpr const char* kStlsRefused = "\xF1\xE5\xF0\xE2\xE5\xF0 \xEE\xF2\xEA\xE0\xE7\xE0\xEB \xE2 STLS";

std::string TlsErrorText(const std::string& Reason, int Code) {
    return std::string(kTlsErrorPrefix) + (Reason.empty() ? pop3::IntToStr(Code) : Reason);
}

char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

bool SameText(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        if (Upper(A[i]) != Upper(B[i])) return false;
    }
    return true;
}

// The lines of a positive CAPA answer between its status line and its end
// line, each less its "\r\n" and with a doubled leading dot made single.
std::vector<std::string> CapabilityLines(const std::string& Reply) {
    std::vector<std::string> lines;
    std::size_t at = Reply.find("\r\n");
    while (at != std::string::npos) {
        const std::size_t from = at + 2;
        at = Reply.find("\r\n", from);
        if (at == std::string::npos) break;
        std::string line = Reply.substr(from, at - from);
        if (line == ".") break;
        if (line.size() > 1 && line[0] == '.') line.erase(0, 1);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Keeps an answer up to its end, without the final "\r\n": what came
// behind the end is no part of it. Gives how many bytes were dropped.
std::size_t CutAtEnd(std::string& Answer, std::string_view End) {
    std::size_t dropped = 0;
    const std::size_t at = Answer.find(End);
    if (at != std::string::npos) {
        dropped = Answer.size() - at - End.size();
        Answer.resize(at + End.size());
    }
    if (Answer.size() >= 2 && Answer.compare(Answer.size() - 2, 2, "\r\n") == 0) Answer.resize(Answer.size() - 2);
    return dropped;
}

}  // namespace

bool TKrPop3List::HasCapability(std::string_view Name) const {
    for (const std::string& line : FCapabilities) {
        const std::string_view word = std::string_view(line).substr(0, line.find(' '));
        if (SameText(word, Name)) return true;
    }
    return false;
}

bool TKrPop3List::Securing() const {
    return FState == psCapa || FState == psStls || FState == psTlsHandshake || FState == psTlsTrust ||
           FState == psPlainConsent;
}

bool TKrPop3List::PeerIsLoopback() const {
    return FSocket != 0 && (ntohl(FAddr.sin_addr) >> 24) == 127;
}

void TKrPop3List::AllowPlainText() {
    if (FState != psPlainConsent) return;
    FState = psIdle;
    ReleaseHeld();
}

// Sends a command of the component's own (CAPA, STLS). One that cannot go
// out, even one that would only block, ends the session: going on without it
// would mean going on in clear. Gives 0, or the error code after closing.
int TKrPop3List::SendInternal(std::int32_t NewState, const char* Text) {
    std::memset(FSendBuf, 0, sizeof FSendBuf);
    FState = NewState;
    const std::size_t length = std::strlen(Text);
    std::memcpy(FSendBuf, Text, length);
    FLine.clear();
    FCapaReply.clear();
    if (FLayer.Send(FSocket, FSendBuf, static_cast<int>(length)) != SOCKET_ERROR) {
        WatchReply();
        return 0;
    }
    const int error = FLayer.GetLastError();
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    CloseConnection();
    return error;
}

// The session is secured, or known to stay plain: the held command goes out.
void TKrPop3List::ReleaseHeld() {
    if (!FHeld) return;
    THeldCommand held = std::move(*FHeld);
    FHeld.reset();
    Transmit(held.State, held.Text, held.EmptiesReply);
    pop3::Wipe(held.Text);
}

void TKrPop3List::TrustCertificate() {
    if (FState == psTlsTrust) TlsAccepted();
}

// The connect attempt ended on ImplicitTlsPort: TLS before the greeting.
void TKrPop3List::ImplicitTls() {
    FTlsFirst = true;
    const std::string failure = BeginTls();
    Fire(OnTlsOffered);
    if (!failure.empty()) Fire(OnError, failure);
}

// Starts the handshake under TIMER_GREETING. Gives the error text, after
// closing, when it cannot start.
std::string TKrPop3List::BeginTls() {
    FState = psTlsHandshake;
    FLine.clear();
    if (FLayer.StartTls(FSocket, FHostName) == SOCKET_ERROR) {
        const int error = FLayer.GetLastError();
        const std::string reason = FLayer.GetTlsInfo(FSocket).Failure;
        CloseConnection();
        return TlsErrorText(reason, error);
    }
    FLayer.SetTimer(FWindow, TIMER_GREETING, FTimeoutConnect);
    return {};
}

void TKrPop3List::TlsHandshakeEnded(int ErrorCode) {
    FLayer.KillTimer(FWindow, TIMER_GREETING);
    FTlsInfo = FLayer.GetTlsInfo(FSocket);
    if (ErrorCode != 0 || FTlsInfo.Fingerprint.empty()) {
        const std::string text =
            TlsErrorText(ErrorCode != 0 ? FTlsInfo.Failure : FTlsInfo.VerifyError, ErrorCode);
        CloseConnection();
        Fire(OnError, text);
        return;
    }
    if (FTlsInfo.Verified || (!FTlsPin.empty() && SameText(FTlsInfo.Fingerprint, FTlsPin))) {
        TlsAccepted();
        return;
    }
    // Nothing is sent until the user has decided.
    FState = psTlsTrust;
    Fire(OnTlsUntrusted, FTlsInfo.VerifyError, FTlsInfo.Fingerprint);
}

void TKrPop3List::TlsAccepted() {
    FTlsActive = true;
    // What the server said in clear no longer counts (RFC 2595): ask again.
    FCapabilities.clear();
    const bool readWaiting = FReadWaiting;
    FReadWaiting = false;
    const std::string description = FTlsInfo.Protocol + " " + FTlsInfo.Cipher;
    if (FTlsFirst) {
        StartGreetingTimer();
        Fire(OnTlsConnected, description);
        // A greeting that came while the user decided is read now.
        if (readWaiting && FState == psGreeting) ReadReply();
        return;
    }
    // Nothing was asked yet: what came meanwhile is dropped, as it would
    // be between commands.
    if (readWaiting) {
        FState = psIdle;
        ReadReply();
    }
    const int error = SendInternal(psCapa, "CAPA\r\n");
    Fire(OnTlsConnected, description);
    if (error != 0) Fire(OnError, ErrorText(error));
}

void TKrPop3List::CapaReply() {
    if (!GatherMultiLine(FCapaReply)) return;
    const bool isAnswer = pop3::IsPositive(FCapaReply);
    std::string answer = std::move(FCapaReply);
    FCapaReply.clear();
    // What came behind the answer's end is dropped, and only counted.
    FDiscarded = CutAtEnd(answer, isAnswer ? "\r\n.\r\n" : "\r\n");
    FCapabilities = isAnswer ? CapabilityLines(answer) : std::vector<std::string>{};

    if (!FTlsActive && HasCapability("STLS")) {
        const int error = SendInternal(psStls, "STLS\r\n");
        Fire(OnTlsOffered);
        Fire(OnCapaRecv, std::move(answer), isAnswer);
        if (error != 0) Fire(OnError, ErrorText(error));
        return;
    }
    if (!FTlsActive && FRequireTls) {
        // This host has spoken TLS before; without STLS someone may have
        // taken it out of the answer. Nothing more goes out.
        CloseConnection();
        Fire(OnCapaRecv, std::move(answer), isAnswer);
        Fire(OnTlsRequired);
        return;
    }
    const bool plain = !FTlsActive;
    if (plain && FAskBeforePlainText) {
        // Nothing of the login goes out before the application's word.
        FState = psPlainConsent;
        WatchReply();
        Fire(OnCapaRecv, std::move(answer), isAnswer);
        if (FState == psPlainConsent) Fire(OnPlainText);
        return;
    }
    FState = psIdle;
    ReleaseHeld();
    Fire(OnCapaRecv, std::move(answer), isAnswer);
    if (plain && FSocket != 0) Fire(OnPlainText);
}

void TKrPop3List::StlsReply() {
    std::string text;
    // Anything the server sent behind its answer came in clear and is
    // dropped with the rest of this read: TLS starts afresh.
    if (!GatherLine(text)) return;
    // Only the status line answers; what came behind it is counted and dropped.
    FDiscarded = CutAtEnd(text, "\r\n");
    const bool isAnswer = pop3::IsPositive(text);
    if (!isAnswer) {
        CloseConnection();
        Fire(OnStlsRecv, std::move(text), false);
        Fire(OnError, TlsErrorText(kStlsRefused, 0));
        return;
    }
    const std::string failure = BeginTls();
    Fire(OnStlsRecv, std::move(text), true);
    if (!failure.empty()) Fire(OnError, failure);
}
