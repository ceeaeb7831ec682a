#pragma once
// What the program knows of a mailbox between sessions: the unique ids
// (UIDL) of the messages the user has already seen listed or been told of,
// one file per server and user under $XDG_STATE_HOME/birchlow (else
// ~/.local/state/birchlow).
//
// A message is new when its id is not among them. A server that answers no
// UIDL is followed by its message count instead: the messages above the
// count last seen are taken as new, which is a guess (a deletion and an
// arrival between two checks cancel out).
//
// Files are written in one step (a temporary file renamed into place), are
// readable by their owner only, and hold at most MAX_SEEN_IDS ids: as many
// as the window lists at most, so a listing's ids always fit. A check of a
// mailbox beyond that keeps the ids of the highest message numbers. A file
// that cannot be read as one of ours is treated as absent and replaced at
// the next save.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ReplyParsing.h"
#include "SeenIds.h"

constexpr std::size_t MAX_SEEN_IDS = 1000000;

struct TMailboxState {
    bool Known = false;       // a state was read (or has been made) for this mailbox
    bool ByCount = false;     // the server gives no ids: only Count is kept
    std::int32_t Count = 0;   // the message count last seen
    bool GuessTold = false;   // the user has been told that "new" is a guess here
    // The window listed only the first Count messages of a mailbox where the
    // server counted this many (0: nothing was left out). Ids and Count are
    // those of the listed messages alone, so the rest stay new.
    std::int32_t Capped = 0;
    TSeenIds Ids;
};

// Which of the messages now on the server are new, and the state to keep
// once they have been reported. With ids (Listing not empty, or an empty
// mailbox that answered UIDL) the ids decide; without them the count does.
// When the ids come back after a state kept by count, the count decides that
// once (the messages above it are new) and the ids are kept from then on.
struct TNewMessages {
    std::vector<std::int32_t> Numbers;  // ascending
    bool Guess = false;                 // decided by count: the server gave no ids
    TMailboxState Next;
};
TNewMessages FindNewMessages(const TMailboxState& Known, bool HasIds, const std::vector<pop3::UidlEntry>& Listing,
                             std::int32_t Count);

// The messages among 1 to Listed that are new to Known, ascending, as
// FindNewMessages finds them, read straight from the UIDL reply Answer
// (refused when !HasIds) without keeping its lines: a listing's reply can
// hold a million.
std::vector<std::int32_t> NewListedMessages(const TMailboxState& Known, bool HasIds, std::string_view Answer,
                                            std::int32_t Listed);

// The state once the window has shown messages 1 to Listed of a mailbox
// whose STAT counted ServerCount: the ids of exactly those messages (the
// entries of the UIDL reply Answer numbered 1 to Listed) or, with no ids
// (HasIds false), the count listed; Capped says when ServerCount was more.
// The messages above Listed are thus still new to the next check. Of Known
// only whether the user was told of guessing is kept.
TMailboxState ListedState(const TMailboxState& Known, bool HasIds, std::string_view Answer, std::int32_t Listed,
                          std::int32_t ServerCount);

class TUidStore {
public:
    explicit TUidStore(QString Folder = DefaultFolder());

    // $XDG_STATE_HOME/birchlow, else ~/.local/state/birchlow.
    static QString DefaultFolder();

    // The ids the user last saw listed in the window, one file per mailbox
    // as here, in the folder "listed" below this one. Messages not among
    // them arrived since that listing (all of them, before a first one).
    TUidStore Listed() const { return TUidStore(FFolder + QStringLiteral("/listed")); }

    // The file that holds the state of User's mailbox on Host, Port. Host
    // is taken as NormalHostName has it (any case, no trailing dot, an IP
    // address in its usual form); a name already in that form keys the same
    // file as it always has.
    QString FileFor(const QString& Host, std::int32_t Port, const QString& User) const;

    // With Ids false only the file's header lines are read (the state then
    // holds no ids): enough to build a state that replaces them all.
    TMailboxState Load(const QString& Host, std::int32_t Port, const QString& User, bool Ids = true) const;
    bool Save(const QString& Host, std::int32_t Port, const QString& User, const TMailboxState& State) const;
    // Removes the state of User's mailbox on Host, Port here and in
    // Listed(): the mailbox is new to the program again. True when nothing
    // of it is left.
    bool Forget(const QString& Host, std::int32_t Port, const QString& User) const;

private:
    QString FFolder;
};
