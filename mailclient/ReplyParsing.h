#pragma once
// Text rules of the POP3 reply handling: trimming, the "+OK" status test,
// integer conversion and the parsers of the STAT, LIST and TOP replies.
// Pure functions over Windows-1251 byte strings: no socket, no clock.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pop3 {

// Removes every byte of code 0 to 32 from both ends.
std::string Trim(std::string_view Text);

// True when the text begins with exactly "+OK".
bool IsPositive(std::string_view Text);

// Decimal form: digits without leading zeros, "-" first when negative.
std::string IntToStr(std::int32_t Value);

// Integer conversion: leading blanks skipped, then either an optional sign and
// decimal digits within the signed 32-bit range, or (without a sign) a
// hexadecimal prefix "$", "x", "X", "0x" or "0X" and one to eight hex digits,
// read as a 32-bit two's-complement value. Nothing may follow.
std::optional<std::int32_t> StrToInt(std::string_view Text);

// The text with its first "\r\n" removed (and nothing else).
std::string DeleteFirstLineBreak(std::string Text);

struct StatValues {
    std::int32_t CountMail = 0;
    std::int32_t SumSize = 0;
};
// Message count and total size of a STAT reply whose first "\r\n" is already
// removed. A negative reply, or a value that does not convert, gives 0.
StatValues ParseStat(std::string_view Text);

// Size from a LIST reply (as received, line break included); 0 when the reply
// is negative or its size cannot be read.
std::int32_t ParseList(std::string_view Text);

// The size a positive multi-line reply announces in its status line
// ("+OK 120 octets"), or 0 when it announces none. A hint only: the reply
// itself decides where it ends.
std::size_t AnnouncedSize(std::string_view StatusLine);

struct TopHeader {
    std::string Subj;
    std::string From;
};
// Subject and sender from a complete TOP reply: every line is tested, the last
// "From"/"Subject" line wins (case-insensitive prefix).
TopHeader DecodeTopLines(std::string_view Reply);

// The message a complete positive RETR reply carries, as the server holds
// it: the status line and the terminating line "." taken off, and the dot
// that the server put before each line beginning with a dot removed. Line
// ends stay as sent. A reply without its terminating line gives what
// follows the status line, unstuffed the same way.
std::string RetrMessage(std::string_view Reply);

struct UidlEntry {
    std::int32_t Number = 0;
    std::string Id;
};
// The message numbers and unique ids of a complete positive UIDL reply, in
// the order listed. A line that is not a positive number, one blank and an
// id of 1 to 70 bytes from 0x21 to 0x7E (RFC 1939) is skipped; a negative
// reply gives nothing.
std::vector<UidlEntry> ParseUidl(std::string_view Reply);
// The same lines, handed one at a time to Visit(number, id) without keeping
// them: a mailbox's whole UIDL reply can run to millions of lines.
void ForEachUidl(std::string_view Reply, const std::function<void(std::int32_t, std::string_view)>& Visit);

}  // namespace pop3
