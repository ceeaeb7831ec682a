/*
 * Turns raw POP3 replies into numbers, header values, message text and unique ids. ParseStat and
 * ParseList test the status with IsPositive, cut its three characters, trim the rest and hand the
 * pieces to StrToInt. DecodeTopLines and RetrMessage do not look at the status, so the caller has
 * to. The reply parsers give 0, an empty value or a skipped line for input they cannot read, which
 * a caller cannot tell from a real zero. No state is kept between calls.
 */
#include "ReplyParsing.h"

#include <limits>

namespace pop3 {
namespace {

// The cast matters where char is signed: a byte from 0x80 up would be negative there and be
// trimmed away as a blank.
bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= 32; }

bool IsDigit(char C) { return C >= '0' && C <= '9'; }

int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    return -1;
}

// The characters from 0-based position From to the end; empty past the end.
std::string_view From(std::string_view Text, std::size_t Position) {
    // The test comes first because substr throws when the position lies beyond the end, as for the
    // bare line "FROM" cut at 5.
    return Position < Text.size() ? Text.substr(Position) : std::string_view{};
}

// Upper-cases only the letters a to z.
bool StartsWithUpper(std::string_view Line, std::string_view Prefix) {
    if (Line.size() < Prefix.size()) return false;
    for (std::size_t i = 0; i < Prefix.size(); ++i) {
        char c = Line[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (c != Prefix[i]) return false;
    }
    return true;
}

}  // namespace

std::string Trim(std::string_view Text) {
    std::size_t begin = 0;
    std::size_t end = Text.size();
    while (begin < end && IsBlankOrControl(Text[begin])) ++begin;
    while (end > begin && IsBlankOrControl(Text[end - 1])) --end;
    return std::string(Text.substr(begin, end - begin));
}

bool IsPositive(std::string_view Text) { return Text.size() >= 3 && Text.substr(0, 3) == "+OK"; }

std::size_t AnnouncedSize(std::string_view StatusLine) {
    if (!IsPositive(StatusLine)) return 0;
    std::size_t i = 3;
    while (i < StatusLine.size() && StatusLine[i] == ' ') ++i;
    std::size_t size = 0;
    std::size_t digits = 0;
    for (; i < StatusLine.size() && IsDigit(StatusLine[i]) && digits < 12; ++i, ++digits) {
        size = size * 10 + static_cast<std::size_t>(StatusLine[i] - '0');
    }
    // Twelve digits or more count as no size, so the largest number accepted has eleven.
    if (digits == 0 || digits == 12) return 0;
    // Digits that run into other text are no size: "120 octets" gives 120, "120octets" gives 0,
    // and so does a line that still has its CR.
    return i == StatusLine.size() || StatusLine[i] == ' ' ? size : 0;
}

std::string IntToStr(std::int32_t Value) { return std::to_string(Value); }

std::optional<std::int32_t> StrToInt(std::string_view Text) {
    std::size_t i = 0;
    while (i < Text.size() && Text[i] == ' ') ++i;
    Text.remove_prefix(i);
    if (Text.empty()) return std::nullopt;

    // Hexadecimal forms, never signed.
    std::size_t prefix = 0;
    if (Text[0] == '$' || Text[0] == 'x' || Text[0] == 'X') {
        prefix = 1;
    } else if (Text.size() >= 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X')) {
        prefix = 2;
    }
    if (prefix != 0) {
        const std::string_view digits = Text.substr(prefix);
        // Eight hex digits fill the 32 bits exactly, so the shift below loses none; leading zeros
        // count towards the eight.
        if (digits.empty() || digits.size() > 8) return std::nullopt;
        std::uint32_t value = 0;
        for (char c : digits) {
            const int h = HexValue(c);
            if (h < 0) return std::nullopt;
            value = (value << 4) | static_cast<std::uint32_t>(h);
        }
        return static_cast<std::int32_t>(value);
    }

    bool negative = false;
    if (Text[0] == '+' || Text[0] == '-') {
        negative = Text[0] == '-';
        Text.remove_prefix(1);
    }
    if (Text.empty()) return std::nullopt;
    std::int64_t value = 0;
    // The magnitude is built as a positive 64-bit number, because the negative limit 2147483648
    // does not fit in 32 signed bits. Testing it after each digit keeps a long run of digits from
    // overflowing.
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
                                        : std::numeric_limits<std::int32_t>::max();
    for (char c : Text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

std::string DeleteFirstLineBreak(std::string Text) {
    const std::size_t at = Text.find("\r\n");
    if (at != std::string::npos) Text.erase(at, 2);
    return Text;
}

StatValues ParseStat(std::string_view Text) {
    StatValues result;
    if (!IsPositive(Text)) return result;
    std::string work = Trim(From(Text, 3));
    const std::size_t blank = work.find(' ');
    // Without a blank after the count this stays empty and fails to convert, so "+OK 2" gives 0
    // for both values.
    const std::string countText = blank == std::string::npos ? std::string() : work.substr(0, blank);
    const auto count = StrToInt(countText);
    if (!count) return result;
    result.CountMail = *count;
    // As many characters as the converted count's decimal form has.
    work.erase(0, IntToStr(result.CountMail).size());
    // For "+OK 2 320" one character is erased and " 320" gives 320. If the size does not convert,
    // the count already stored stays.
    if (const auto size = StrToInt(Trim(work))) result.SumSize = *size;
    return result;
}

std::int32_t ParseList(std::string_view Text) {
    if (!IsPositive(Text)) return 0;
    std::string work = Trim(From(Text, 3));
    for (char c : work) {
        // A letter, sign or inner line break ends the parse, so "+OK 2 messages" gives 0 and no
        // hexadecimal form reaches StrToInt.
        if (c != ' ' && !IsDigit(c)) return 0;
    }
    const std::size_t blank = work.find(' ');
    // "1 120" becomes "120", while a lone number is itself taken as the size. A third number
    // leaves a blank inside, which gives 0.
    if (blank != std::string::npos) work.erase(0, blank + 1);
    return StrToInt(Trim(work)).value_or(0);
}

TopHeader DecodeTopLines(std::string_view Reply) {
    TopHeader header;
    const std::string text = Trim(Reply);
    const std::string_view all(text);
    std::size_t start = 0;
    while (start <= all.size()) {
        std::size_t end = start;
        while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
        const std::string_view line = all.substr(start, end - start);
        // Position 5 steps over the four letters and the character after them, normally the colon,
        // which is not checked. Lines are not joined, so a folded header gives the text of its
        // first line.
        if (StartsWithUpper(line, "FROM")) header.From = Trim(From(line, 5));
        if (StartsWithUpper(line, "SUBJECT")) header.Subj = Trim(From(line, 8));
        if (end >= all.size()) break;
        // A line ends at "\r\n", at a CR alone or at an LF alone.
        start = end + ((all[end] == '\r' && end + 1 < all.size() && all[end + 1] == '\n') ? 2 : 1);
        if (start == all.size()) break;  // the trimmed text never ends in a break
    }
    return header;
}

std::string RetrMessage(std::string_view Reply) {
    const std::size_t statusEnd = Reply.find('\n');
    if (statusEnd == std::string_view::npos) return {};
    std::string_view rest = Reply.substr(statusEnd + 1);
    // The terminating line: "." alone on the last line.
    if (rest == ".\r\n" || rest == ".\n") {
        rest = {};
    } else if (rest.ends_with("\n.\r\n")) {
        // Three of the four matched bytes go: the "\n" in front ends the last message line and
        // stays.
        rest.remove_suffix(3);
    } else if (rest.ends_with("\n.\n")) {
        rest.remove_suffix(2);
    }
    std::string message;
    message.reserve(rest.size());
    std::size_t at = 0;
    while (at < rest.size()) {
        std::size_t end = rest.find('\n', at);
        end = end == std::string_view::npos ? rest.size() : end + 1;
        std::size_t from = at;
        // One dot goes per line, so "..x" becomes ".x".
        if (rest[at] == '.') ++from;
        message.append(rest.substr(from, end - from));
        at = end;
    }
    return message;
}

void ForEachUidl(std::string_view Reply, const std::function<void(std::int32_t, std::string_view)>& Visit) {
    if (!IsPositive(Reply)) return;
    std::size_t at = Reply.find("\r\n");
    while (at != std::string_view::npos) {
        const std::size_t begin = at + 2;
        // The next line end is found before any continue below, so a skipped line still moves the
        // loop forward.
        at = Reply.find("\r\n", begin);
        if (at == std::string_view::npos) break;  // the last piece has no line end: not a whole line
        const std::string_view line = Reply.substr(begin, at - begin);
        if (line == ".") break;
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank == 0 || blank > 10) continue;
        std::int32_t number = 0;
        bool digits = true;
        for (const char c : line.substr(0, blank)) {
            // Tested before multiplying, against 214748363: times 10 plus 9 that is 2147483639,
            // which still fits. Numbers from 2147483640 up are therefore skipped.
            if (c < '0' || c > '9' || number > (INT32_MAX - 9) / 10) {
                digits = false;
                break;
            }
            number = number * 10 + (c - '0');
        }
        const std::string_view id = line.substr(blank + 1);
        if (!digits || number <= 0 || id.empty() || id.size() > 70) continue;
        bool printable = true;
        // Bytes from 0x80 up fail whether char is signed (negative) or not (above 0x7E). A second
        // blank after the number lands in the id and fails too.
        for (const char c : id) printable = printable && c >= 0x21 && c <= 0x7E;
        if (printable) Visit(number, id);
    }
}

std::vector<UidlEntry> ParseUidl(std::string_view Reply) {
    std::vector<UidlEntry> entries;
    ForEachUidl(Reply, [&entries](std::int32_t Number, std::string_view Id) {
        // The view points into Reply, so the id is copied to outlive it.
        entries.push_back(UidlEntry{Number, std::string(Id)});
    });
    return entries;
}

}  // namespace pop3
