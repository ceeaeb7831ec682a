#include "HeaderText.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "CharsetNames.h"

namespace {

bool IsBlankOrControl(char C) { return static_cast<unsigned char>(C) <= 32; }

bool IsWsp(char C) { return C == ' ' || C == '\t'; }

std::string_view Trimmed(std::string_view Text) {
    while (!Text.empty() && IsBlankOrControl(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlankOrControl(Text.back())) Text.remove_suffix(1);
    return Text;
}

// The lines of a reply as the component's TOP scan sees them: the reply
// trimmed, a line ending at "\r\n", at a CR alone or at an LF alone.
std::vector<std::string_view> ReplyLines(std::string_view Reply) {
    const std::string_view text = Trimmed(Reply);
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines.push_back(text.substr(start, end - start));
        if (end >= text.size()) break;
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

// The scan's field test: the line begins with the field name, compared with
// only the letters a to z upper-cased.
bool StartsWithField(std::string_view Line, std::string_view FieldName) {
    if (Line.size() < FieldName.size()) return false;
    const auto upper = [](char C) { return (C >= 'a' && C <= 'z') ? static_cast<char>(C - 'a' + 'A') : C; };
    for (std::size_t i = 0; i < FieldName.size(); ++i) {
        if (upper(Line[i]) != upper(FieldName[i])) return false;
    }
    return true;
}

// The value part of a field line: from behind the name and the one character
// that follows it (the colon).
std::string_view FieldValue(std::string_view Line, std::string_view FieldName) {
    const std::size_t skip = FieldName.size() + 1;
    return skip < Line.size() ? Line.substr(skip) : std::string_view{};
}

// ---- Encoded words --------------------------------------------------------

// RFC 2047 token characters (charset and encoding): printable ASCII without
// the blank and the especials.
bool IsTokenChar(char C) {
    if (C <= ' ' || C > '~') return false;
    return std::string_view("()<>@,;:\"/[]?.=").find(C) == std::string_view::npos;
}

int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

int Base64Value(char C) {
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

// Base64 in whole groups of four, "=" padding only at the end.
std::optional<std::string> DecodeBase64(std::string_view Text) {
    if (Text.size() % 4 != 0) return std::nullopt;
    std::size_t padding = 0;
    while (padding < 2 && padding < Text.size() && Text[Text.size() - 1 - padding] == '=') ++padding;
    const std::string_view digits = Text.substr(0, Text.size() - padding);
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : digits) {
        const int v = Base64Value(c);
        if (v < 0) return std::nullopt;
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<char>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

// The "Q" encoding: "_" is a blank, "=XX" a byte in hexadecimal, anything
// else stands for itself.
std::optional<std::string> DecodeQ(std::string_view Text) {
    std::string bytes;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        const char c = Text[i];
        if (c == '_') {
            bytes.push_back(' ');
        } else if (c == '=') {
            if (i + 2 >= Text.size()) return std::nullopt;
            const int high = HexValue(Text[i + 1]);
            const int low = HexValue(Text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            bytes.push_back(static_cast<char>(high * 16 + low));
            i += 2;
        } else {
            bytes.push_back(c);
        }
    }
    return bytes;
}

struct EncodedWord {
    std::size_t Length = 0;  // of the whole "=?...?=" form
    std::string Charset;     // without its "*language"
    std::string Bytes;       // the decoded octets, still in Charset
    bool Decodable = false;  // charset known and encoded text well formed
};

// The encoded word that begins at Text[0] ("=?"), if its syntax holds.
std::optional<EncodedWord> ParseEncodedWord(std::string_view Text) {
    if (Text.substr(0, 2) != "=?") return std::nullopt;
    std::size_t i = 2;
    while (i < Text.size() && IsTokenChar(Text[i])) ++i;
    const std::string_view charsetPart = Text.substr(2, i - 2);
    if (charsetPart.empty() || i >= Text.size() || Text[i] != '?') return std::nullopt;
    if (i + 2 >= Text.size() || Text[i + 2] != '?') return std::nullopt;
    const char encoding = Text[i + 1];
    if (!IsTokenChar(encoding)) return std::nullopt;
    const std::size_t textStart = i + 3;
    std::size_t end = textStart;
    while (end < Text.size() && Text[end] > ' ' && Text[end] <= '~' && Text[end] != '?') ++end;
    if (end == textStart || end + 1 >= Text.size() || Text[end] != '?' || Text[end + 1] != '=') return std::nullopt;

    EncodedWord word;
    word.Length = end + 2;
    word.Charset = std::string(charsetPart.substr(0, charsetPart.find('*')));
    const std::string_view encoded = Text.substr(textStart, end - textStart);
    std::optional<std::string> bytes;
    if (encoding == 'B' || encoding == 'b') bytes = DecodeBase64(encoded);
    if (encoding == 'Q' || encoding == 'q') bytes = DecodeQ(encoded);
    if (bytes && !word.Charset.empty() && !CharsetName(word.Charset).empty()) {
        word.Bytes = std::move(*bytes);
        word.Decodable = true;
    }
    return word;
}

bool SameCharset(std::string_view A, std::string_view B) {
    if (A.size() != B.size()) return false;
    for (std::size_t i = 0; i < A.size(); ++i) {
        const auto lower = [](char C) { return (C >= 'A' && C <= 'Z') ? static_cast<char>(C - 'A' + 'a') : C; };
        if (lower(A[i]) != lower(B[i])) return false;
    }
    return true;
}

// A stretch of header text: raw bytes, or the octets of one or more
// adjacent decodable encoded words in one charset.
struct Piece {
    bool Encoded = false;
    std::string Charset;
    std::string Bytes;
};

std::vector<Piece> SplitEncodedWords(std::string_view Text) {
    std::vector<Piece> pieces;
    const auto appendRaw = [&pieces](std::string_view Raw) {
        if (Raw.empty()) return;
        if (pieces.empty() || pieces.back().Encoded) pieces.push_back(Piece{});
        pieces.back().Bytes.append(Raw);
    };
    std::size_t rawStart = 0;
    std::size_t at = 0;
    while ((at = Text.find("=?", at)) != std::string_view::npos) {
        std::optional<EncodedWord> word = ParseEncodedWord(Text.substr(at));
        if (!word) {
            ++at;
            continue;
        }
        if (word->Decodable) {
            // Blanks and tabs between two encoded words are not part of the text.
            const std::string_view between = Text.substr(rawStart, at - rawStart);
            const bool joins = !pieces.empty() && pieces.back().Encoded &&
                               between.find_first_not_of(" \t") == std::string_view::npos;
            if (!joins) appendRaw(between);
            if (joins && SameCharset(pieces.back().Charset, word->Charset)) {
                // One run of octets, so a character split over two words survives.
                pieces.back().Bytes += word->Bytes;
            } else {
                pieces.push_back(Piece{true, word->Charset, std::move(word->Bytes)});
            }
            rawStart = at + word->Length;
        }
        // A malformed word stays in the raw text as it stands.
        at += word->Length;
    }
    appendRaw(Text.substr(rawStart));
    return pieces;
}

}  // namespace

std::string UnfoldHeaderValue(std::string_view Value, std::string_view Reply, std::string_view FieldName) {
    const std::vector<std::string_view> lines = ReplyLines(Reply);
    std::size_t headerEnd = lines.size();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            headerEnd = i;
            break;
        }
    }
    // The last line of the field wins, the body line included.
    std::optional<std::size_t> source;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (StartsWithField(lines[i], FieldName)) source = i;
    }
    if (!source || Trimmed(FieldValue(lines[*source], FieldName)) != Value) return std::string(Value);
    // Continuation lines belong to the header only: the body line stays one line.
    std::string unfolded(FieldValue(lines[*source], FieldName));
    for (std::size_t i = *source + 1; i < headerEnd && !lines[i].empty() && IsWsp(lines[i].front()); ++i) {
        unfolded += lines[i];
    }
    return std::string(Trimmed(unfolded));
}

namespace {

// The charset parameter of the Content-Type field in the header that begins
// at Lines[First] and ends at the first empty line.
std::string HeaderCharset(const std::vector<std::string_view>& Lines, std::size_t First) {
    std::string field;
    bool inField = false;
    for (std::size_t i = First; i < Lines.size() && !Lines[i].empty(); ++i) {
        if (inField && IsWsp(Lines[i].front())) {
            field += Lines[i];
            continue;
        }
        if (inField) break;
        inField = StartsWithField(Lines[i], "Content-Type") && Lines[i].size() > 12 && Lines[i][12] == ':';
        if (inField) field = std::string(Lines[i].substr(13));
    }
    // Parameters: "; name=value", the value a token or a quoted string.
    std::size_t at = 0;
    while ((at = field.find(';', at)) != std::string::npos) {
        ++at;
        while (at < field.size() && IsWsp(field[at])) ++at;
        const std::size_t nameEnd = field.find('=', at);
        if (nameEnd == std::string::npos) break;
        std::string_view name = Trimmed(std::string_view(field).substr(at, nameEnd - at));
        if (!SameCharset(name, "charset")) continue;
        std::size_t valueStart = nameEnd + 1;
        while (valueStart < field.size() && IsWsp(field[valueStart])) ++valueStart;
        if (valueStart < field.size() && field[valueStart] == '"') {
            const std::size_t close = field.find('"', valueStart + 1);
            if (close == std::string::npos) return {};
            return field.substr(valueStart + 1, close - valueStart - 1);
        }
        std::size_t valueEnd = valueStart;
        while (valueEnd < field.size() && field[valueEnd] != ';' && !IsBlankOrControl(field[valueEnd])) ++valueEnd;
        return field.substr(valueStart, valueEnd - valueStart);
    }
    return {};
}

}  // namespace

std::string DeclaredCharset(std::string_view Reply) {
    // The header part begins on the line after the status line.
    return HeaderCharset(ReplyLines(Reply), 1);
}

std::string MessageCharset(std::string_view Message) {
    if (Message.starts_with('\n') || Message.starts_with("\r\n")) return {};  // no header at all
    // Only the header part is split into lines: a message can run to megabytes.
    std::size_t end = Message.size();
    for (const std::string_view blank : {std::string_view("\n\n"), std::string_view("\n\r\n")}) {
        end = std::min(end, Message.find(blank));
    }
    return HeaderCharset(ReplyLines(Message.substr(0, end)), 0);
}

QString DecodeHeaderText(std::string_view Text, const TRawTextConversion& ConvertRaw, std::string_view Charset) {
    // One reading for all raw bytes of the value: encoded words are ASCII, so
    // the whole value can be looked at. Plain ASCII needs no charset (and a
    // declared one that is not ASCII-based, UTF-16 say, must not touch it).
    const bool eightBit = std::any_of(Text.begin(), Text.end(), [](char C) { return static_cast<unsigned char>(C) >= 0x80; });
    const TTextReading reading = ChooseReading(Text, eightBit ? Charset : std::string_view{});
    std::string shown;
    for (const Piece& piece : SplitEncodedWords(Text)) {
        shown += piece.Encoded ? ReadText(piece.Bytes, piece.Charset, ConvertRaw)
                               : ReadAs(reading, piece.Bytes, ConvertRaw);
    }
    return QString::fromUtf8(shown.data(), static_cast<qsizetype>(shown.size()));
}

QString DisplayHeaderValue(std::string_view Value, std::string_view Reply, std::string_view FieldName,
                           const TRawTextConversion& ConvertRaw) {
    return DecodeHeaderText(UnfoldHeaderValue(Value, Reply, FieldName), ConvertRaw, DeclaredCharset(Reply));
}
