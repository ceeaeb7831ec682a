/*
 * Follows one POP3 session from the outside, turning sent command lines and received bytes into
 * the list of events now due. CommandSent checks a line and sets which reply is awaited; Read
 * gathers bytes until that reply ends, builds its events and returns to awaiting nothing. Read can
 * also leave a step owed, which the next CommandSent must match before ordinary commands count
 * again. Both work on the shared FAwaiting, FGathered and FOwed, which Reset clears together, so
 * whatever must outlive a Reset is copied before it or set after it.
 */
#include "CompletionModel.h"

namespace fuzzmodel {
namespace {

// Text shorter than three bytes gives a shorter piece and so false; what follows the three bytes
// is not looked at.
bool Positive(std::string_view Text) { return Text.substr(0, 3) == "+OK"; }

std::string Flag(bool Value) { return Value ? "1" : "0"; }

// The message number a command line names ("RETR 7\r\n"), or 0.
std::int32_t NumberIn(std::string_view Body) {
    // Everything behind the first blank must be digits, so "RETR 7" gives 7, while "TOP 7 0" and
    // "USER bob" give 0.
    const std::size_t blank = Body.find(' ');
    if (blank == std::string_view::npos) return 0;
    std::int64_t value = 0;
    for (const char c : Body.substr(blank + 1)) {
        // Testing the value before it is multiplied keeps it far inside 64 bits however many
        // digits come; the last digit is covered by the test at the return.
        if (c < '0' || c > '9' || value > 0x7fffffff) return 0;
        value = value * 10 + (c - '0');
    }
    return value > 0x7fffffff ? 0 : static_cast<std::int32_t>(value);
}

// Without the cast, bytes from 0x80 up would be negative where char is signed, and would count as
// blanks.
bool BlankOrControl(char C) { return static_cast<unsigned char>(C) <= ' '; }

// The size a positive LIST answer (as read, whatever came behind it) gives:
// after "+OK", trimmed, nothing but digits and blanks, the number after the
// first blank; -1 when it gives none.
std::int64_t ListedSize(std::string_view Answer) {
    if (!Positive(Answer)) return -1;
    std::string_view rest = Answer.substr(3);
    while (!rest.empty() && BlankOrControl(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && BlankOrControl(rest.back())) rest.remove_suffix(1);
    // After trimming, a line break left inside also gives -1, so a second line behind the answer
    // makes it unusable.
    for (const char c : rest) {
        if (c != ' ' && (c < '0' || c > '9')) return -1;
    }
    // "+OK 120" alone gives its one number.
    const std::size_t blank = rest.find(' ');
    // "+OK 3 120" has become "3 120" here; dropping the message number leaves "120". A third
    // number leaves a blank behind and gives -1 below.
    if (blank != std::string_view::npos) rest.remove_prefix(blank + 1);
    while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    if (rest.empty() || rest.find(' ') != std::string_view::npos) return -1;
    std::int64_t value = 0;
    for (const char c : rest) {
        value = value * 10 + (c - '0');
        if (value > 0x7fffffff) return -1;
    }
    // A listed size of 0 counts as none, so callers can test for a value above 0.
    return value > 0 ? value : -1;
}

std::string WithoutFirstBreak(std::string Text) {
    const std::size_t at = Text.find("\r\n");
    if (at != std::string::npos) Text.erase(at, 2);
    return Text;
}

struct CommandWord {
    std::string_view Word;
    bool TakesArgument;
    Awaiting Reply;
};

constexpr CommandWord kCommands[] = {
    {"USER", true, Awaiting::User}, {"PASS", true, Awaiting::Pass}, {"STAT", false, Awaiting::Stat},
    {"LIST", true, Awaiting::List}, {"TOP", true, Awaiting::Top},   {"RETR", true, Awaiting::Retr},
    {"DELE", true, Awaiting::Dele}, {"QUIT", false, Awaiting::Quit},
};

}  // namespace

bool CompletionModel::CommandSent(std::string_view Line) {
    if (Line == "QUIT\r\n") FQuitting = true;
    // This range relies on the order of the enumerators: User to Quit are replies to commands,
    // while Greeting, Capa, Stls and Handshake lie outside it. Returning before the Reset keeps
    // the owed reply and its gathered bytes.
    if (Line == "QUIT\r\n" && FAwaiting >= Awaiting::User && FAwaiting <= Awaiting::Quit) {
        FQuitBehind = true;
        return true;
    }
    // Both are copied first because Reset(None) clears them.
    const OwnSend owed = FOwed;
    const bool held = FHeld;
    Reset(Awaiting::None);
    if (owed == OwnSend::Capa || owed == OwnSend::Stls) {
        const bool capa = owed == OwnSend::Capa;
        if (Line != (capa ? "CAPA\r\n" : "STLS\r\n")) return false;
        FHeld = held;
        FAwaiting = capa ? Awaiting::Capa : Awaiting::Stls;
        return true;
    }
    // One line: its only CR and LF are the "\r\n" at its end.
    if (Line.size() < 2 || Line.substr(Line.size() - 2) != "\r\n") return false;
    const std::string_view body = Line.substr(0, Line.size() - 2);
    // The length 3 is given because a view made from the bare literal would stop at the NUL and
    // let a NUL in the line pass.
    if (body.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    for (const auto& command : kCommands) {
        if (body.substr(0, command.Word.size()) != command.Word) continue;
        const std::string_view rest = body.substr(command.Word.size());
        // The word must be followed by a blank or, without argument, by the end: "USER" and
        // "STATX" are refused, "USER " passes.
        if (command.TakesArgument ? rest.substr(0, 1) != " " : !rest.empty()) continue;
        Reset(command.Reply);
        FNumber = NumberIn(body);
        return true;
    }
    return false;
}

// The capability lines of a positive CAPA answer hold STLS.
static bool OffersStls(const std::string& Reply) {
    // Starting at the first break skips the status line; each turn then takes the text between two
    // breaks.
    std::size_t at = Reply.find("\r\n");
    while (at != std::string::npos) {
        const std::size_t from = at + 2;
        at = Reply.find("\r\n", from);
        if (at == std::string::npos) return false;
        std::string line = Reply.substr(from, at - from);
        if (line == ".") return false;
        if (line.size() > 1 && line[0] == '.') line.erase(0, 1);
        std::string word = line.substr(0, line.find(' '));
        for (char& c : word) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (word == "STLS") return true;
    }
    return false;
}

void CompletionModel::CapaDone(std::vector<Due>& DueNow) {
    const bool positive = Positive(FGathered);
    // The answer ends at its end line (its status line when negative); what
    // came behind it is dropped.
    std::string answer = FGathered;
    const std::size_t end = positive ? answer.find("\r\n.\r\n") : answer.find("\r\n");
    // For "+OK\r\nSTLS\r\n.\r\n" the end is found at 9, so 14 bytes stay; the next line cuts the
    // last break and leaves 12, ending in the dot.
    if (end != std::string::npos) answer.resize(end + (positive ? 5 : 2));
    if (answer.size() >= 2 && answer.compare(answer.size() - 2, 2, "\r\n") == 0) answer.resize(answer.size() - 2);
    DueNow.push_back({"Capa|" + answer + "|" + Flag(positive), answer});
    // This must run before the Reset, which empties FGathered.
    const bool stls = positive && OffersStls(FGathered);
    const bool held = FHeld;
    Reset(Awaiting::None);
    if (stls) {
        FHeld = held;
        FOwed = OwnSend::Stls;
        return;
    }
    DueNow.push_back({"PlainText", ""});
    // The Reset has already cleared FHeld, so the command turns from held into owed.
    if (held) FOwed = OwnSend::Held;
}

// The owed reply ended End bytes into what was gathered, without an event:
// QUIT's answer is awaited, beginning with the bytes after it.
std::vector<Due> CompletionModel::QuitAfter(std::size_t End) {
    const std::string rest = FGathered.substr(End);
    Reset(Awaiting::Quit);
    // Cleared before Read runs again; otherwise QUIT's own answer would be taken for the owed
    // reply and dropped without an event.
    FQuitBehind = false;
    return Read(rest);
}

std::vector<Due> CompletionModel::Read(std::string_view Bytes) {
    std::vector<Due> due;
    if (FAwaiting == Awaiting::Handshake) return due;  // TLS has the bytes; nothing is dispatched
    if (FAwaiting == Awaiting::None || Bytes.empty()) return due;
    // An end can only be where the new bytes are, or just before them.
    const std::size_t from = FGathered.size() < 4 ? 0 : FGathered.size() - 4;
    // The start of the search is taken before this append. Four bytes back are enough, since the
    // end mark has five and at least one of them is new.
    FGathered.append(Bytes);
    const bool hasBreak = FGathered.find("\r\n") != std::string::npos;
    const bool positive = Positive(FGathered);
    const std::string flag = Flag(positive);
    {
        const bool multiLine =
            FAwaiting == Awaiting::Capa || FAwaiting == Awaiting::Top || FAwaiting == Awaiting::Retr;
        const std::size_t at = multiLine && positive ? FGathered.find("\r\n.\r\n") : FGathered.find("\r\n");
        const std::size_t length =
            at == std::string::npos ? FGathered.size() : at + (multiLine && positive ? 5 : 2);
        // The bound is tested before completion, so a reply that is too long fails even when its
        // end has come. With a bound of 10, "+OK 1234\r\n" just fits and one more digit breaches.
        if (length > BoundNow(multiLine && positive)) return Breach();
    }
    switch (FAwaiting) {
        case Awaiting::Capa: {
            const bool ended = FGathered.find("\r\n.\r\n", from) != std::string::npos || (!positive && hasBreak);
            if (ended) CapaDone(due);
            return due;
        }
        case Awaiting::Top:
        case Awaiting::Retr: {
            const bool ended = FGathered.find("\r\n.\r\n", from) != std::string::npos || (!positive && hasBreak);
            if (!ended) return due;
            if (FQuitBehind) {
                const std::size_t end =
                    positive ? FGathered.find("\r\n.\r\n", from) + 5 : FGathered.find("\r\n") + 2;
                return QuitAfter(end);
            }
            if (FAwaiting == Awaiting::Top) {
                if (positive) due.push_back({"TopDecode", FGathered});
                due.push_back({"Top|" + FGathered + "|" + flag, FGathered});
            } else {
                due.push_back({"Retr|" + FGathered + "|" + flag, FGathered});
            }
            break;
        }
        default: {
            if (!hasBreak) return due;
            if (FQuitBehind) return QuitAfter(FGathered.find("\r\n") + 2);
            const std::string text = WithoutFirstBreak(FGathered);
            // The status is judged on the text the event carries, after the break was taken out.
            const bool textPositive = Positive(text);
            switch (FAwaiting) {
                case Awaiting::Greeting:
                    due.push_back({"Connecting|" + FHostIP + "|" + text + "|" + Flag(textPositive), text});
                    if (textPositive) {
                        Reset(Awaiting::None);
                        // Set after the Reset, which clears it; the return then avoids the Reset
                        // at the end of Read.
                        FOwed = OwnSend::Capa;
                        return due;
                    }
                    break;
                case Awaiting::Stls: {
                    // Only the status line answers.
                    const std::string line = FGathered.substr(0, FGathered.find("\r\n"));
                    due.push_back({"Stls|" + line + "|" + Flag(textPositive), line});
                    const bool held = FHeld;
                    Reset(textPositive ? Awaiting::Handshake : Awaiting::None);
                    // Refused: the connection is closed and the error reported.
                    FErrorOwed = !textPositive;
                    if (textPositive) FHeld = held;
                    return due;
                }
                case Awaiting::User: due.push_back({"User|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::Pass: due.push_back({"Pass|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::Stat: due.push_back({"Stat|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::List:
                    due.push_back({"List|" + FGathered + "|" + flag, FGathered});
                    // Only an answer to a LIST that named a message is stored; a later one for the
                    // same message replaces it.
                    if (const std::int64_t size = ListedSize(FGathered); size > 0 && FNumber >= 1) {
                        FListed[FNumber] = size;
                    }
                    break;
                case Awaiting::Dele: due.push_back({"Dele|" + text + "|" + Flag(textPositive), text}); break;
                case Awaiting::Quit: due.push_back({"Disconnecing|" + text, text}); break;
                default: break;
            }
            break;
        }
    }
    // FQuitting and FListed survive this Reset, so a quitting session stays so until it is closed,
    // and sizes serve later RETR replies.
    Reset(Awaiting::None);
    return due;
}

std::size_t CompletionModel::BoundNow(bool Positive) const {
    if (!Positive) return FBounds.StatusLine;
    switch (FAwaiting) {
        case Awaiting::Capa: return FBounds.Capa;
        case Awaiting::Top: return FBounds.Top;
        case Awaiting::Retr: {
            const auto listed = FListed.find(FNumber);
            if (listed == FListed.end()) return FBounds.Retr;
            // With a listed size of 120 and a slack of 100 the bound is 340, unless Retr is
            // smaller. ListedSize stops at 0x7fffffff, so the doubled size fits even 32 bits.
            const std::size_t bound = 2 * static_cast<std::size_t>(listed->second) + FBounds.RetrSlack;
            return bound < FBounds.Retr ? bound : FBounds.Retr;
        }
        default: return FBounds.StatusLine;
    }
}

std::vector<Due> CompletionModel::Breach() {
    std::vector<Due> due;
    if (FQuitting) due.push_back({"Disconnecing|", ""});
    // Taken before FQuitting is cleared, and stored only after the Reset, which would wipe
    // FErrorOwed.
    const bool report = !FQuitting;
    Reset(Awaiting::None);
    FQuitBehind = false;
    FQuitting = false;
    FErrorOwed = report;
    return due;
}

}  // namespace fuzzmodel
