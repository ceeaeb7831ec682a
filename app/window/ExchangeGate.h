#pragma once
// Keeps the session to its rule of one outstanding command, whoever asks:
// the login chain, the listing worker, the Retr and Dele buttons, Disconnect.
//
// A request is a function that sends one command. It goes out at once when
// there is room (fewer exchanges in flight than the limit), otherwise it
// waits in line and goes out from Pump(), which the window calls after every
// reply has been handled. What is in flight is asked of the session itself
// (InFlight), so a command that could not be sent never holds the line.
//
// A command sent from inside a reply handler finds the line free (the reply
// is complete) and goes out before the requests already waiting: the login
// chain runs on, and a Retr pressed meanwhile follows it. The listing's next
// request is handed over from its worker after the reply, so a waiting Retr
// or Dele goes out first and the listing resumes after its reply.
//
// Halt() ends a session's exchanges, whether the user disconnected (QUIT
// then goes straight to the session, behind what was already sent) or the
// session failed: it drops what waits, and nothing else is taken until
// Reset().
//
// GUI thread only. The window makes it with a limit of 1; a session that
// sends commands ahead of their replies is given a higher one (SetLimit)
// until Reset.

#include <cstddef>
#include <deque>
#include <functional>

class TExchangeGate {
public:
    using TSend = std::function<void()>;

    explicit TExchangeGate(std::function<std::size_t()> InFlight, std::size_t Limit = 1);

    void SetLimit(std::size_t Limit) { FLimit = Limit == 0 ? 1 : Limit; }
    void Submit(TSend Send);
    void Pump();
    // Drops what waits and takes nothing more until Reset.
    void Halt();
    // Forgets everything, the limit included: a session ended or a new one
    // begins.
    void Reset();

private:
    bool HasRoom() const { return FInFlight() < FLimit; }

    std::function<std::size_t()> FInFlight;
    std::size_t FBaseLimit;
    std::size_t FLimit;
    std::deque<TSend> FQueue;
    bool FHalted = false;
    bool FPumping = false;
};
