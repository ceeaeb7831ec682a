// TKrPop3List: sending commands ahead of their replies where the server
// offers PIPELINING (see "Pipelining" in KrPop3List.h).

#include "KrPop3List.h"
#include "Wipe.h"

using namespace platform;

bool TKrPop3List::Pipelining() const {
    return FUsePipelining && FSocket != 0 && !Securing() && HasCapability("PIPELINING");
}

// A reply to one of the session's commands is awaited (the greeting and the
// steps of securing the session are not commands that can be sent ahead of).
bool TKrPop3List::AwaitingCommandReply() const {
    return (FState >= psUser && FState <= psQuit) || FState == psUidl || FState == psAuth;
}

void TKrPop3List::SendAhead(const std::string& Text) {
    FOut.append(Text);
    if (!FBatching) FlushOut();
}

void TKrPop3List::EndBatch() {
    FBatching = false;
    FlushOut();
}

// Writes what the socket takes of the commands not yet sent. The rest waits
// for FD_WRITE; a failed send ends the session's exchanges.
void TKrPop3List::FlushOut() {
    while (FSocket != 0 && FOutSent < FOut.size()) {
        const int sent = FLayer.Send(FSocket, FOut.data() + FOutSent, static_cast<int>(FOut.size() - FOutSent));
        if (sent == SOCKET_ERROR) {
            const int error = FLayer.GetLastError();
            if (WouldBlock(error)) return;
            SocketError(error);
            return;
        }
        if (sent == 0) return;
        FOutSent += static_cast<std::size_t>(sent);
    }
    pop3::Wipe(FOut);
    FOutSent = 0;
}

// Nothing more of this session is awaited or sent.
void TKrPop3List::DropPipeline() {
    FAwaited.clear();
    pop3::Wipe(FOut);
    FOutSent = 0;
    FClearReply = false;
}
