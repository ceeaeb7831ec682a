/*
 * Splits the raw value of a MIME header field into name and value pairs and puts one parameter's
 * text together from them. ReadParameters scans the field once, left to right, and keeps names
 * such as "filename*0*" whole; ParameterText later reads the meaning of the stars and numbers. It
 * compares names exactly, so it relies on the lower case that ReadParameters gives them. Percent
 * escapes become bytes here, but no charset is converted: the charset name is handed on beside the
 * bytes. IsValidMediaType works on its own, on the part before the first ";".
 */
#include "Parameters.h"

#include <map>

namespace mailview {

namespace {

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// RFC 2045 token characters.
bool IsTokenChar(char C) {
    if (static_cast<unsigned char>(C) <= ' ' || static_cast<unsigned char>(C) >= 0x7F) return false;
    return std::string_view("()<>@,;:\\\"/[]?=").find(C) == std::string_view::npos;
}

std::string_view Trimmed(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    return Text;
}

// Changes ASCII letters only, whatever the locale, so 8-bit bytes in a name pass through
// untouched.
std::string Lower(std::string_view Text) {
    std::string out(Text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

int HexValue(char C) {
    if (C >= '0' && C <= '9') return C - '0';
    if (C >= 'A' && C <= 'F') return C - 'A' + 10;
    if (C >= 'a' && C <= 'f') return C - 'a' + 10;
    return -1;
}

// "%XX" escapes turned into bytes; a "%" without two hex digits stays.
std::string PercentDecoded(std::string_view Text) {
    std::string out;
    out.reserve(Text.size());
    for (std::size_t i = 0; i < Text.size(); ++i) {
        // Both digits must lie inside Text: "%41" gives 4 * 16 + 1 = 65, "A", while a final "%4"
        // is copied as it stands.
        if (Text[i] == '%' && i + 2 < Text.size() && HexValue(Text[i + 1]) >= 0 && HexValue(Text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(Text[i + 1]) * 16 + HexValue(Text[i + 2])));
            i += 2;
        } else {
            out.push_back(Text[i]);
        }
    }
    return out;
}

// "charset'language'text": the charset and the text, if both quotes are there.
bool SplitExtended(std::string_view Value, std::string& Charset, std::string_view& Text) {
    // For "utf-8'en'a%20b" Charset becomes "utf-8" and Text "a%20b"; the language is dropped, and
    // later quotes belong to the text. On false neither output has been touched. Text points into
    // Value, which must outlive it.
    const std::size_t first = Value.find('\'');
    if (first == std::string_view::npos) return false;
    const std::size_t second = Value.find('\'', first + 1);
    if (second == std::string_view::npos) return false;
    Charset = std::string(Value.substr(0, first));
    Text = Value.substr(second + 1);
    return true;
}

}  // namespace

std::vector<TParameter> ReadParameters(std::string_view Field) {
    std::vector<TParameter> out;
    std::size_t at = Field.find(';');
    // At the top of each round "at" stands on a ";" or is npos, so every branch below must leave
    // it that way for the scan to advance and end.
    while (at != std::string_view::npos && at < Field.size()) {
        ++at;  // past the ";"
        while (at < Field.size() && IsBlank(Field[at])) ++at;
        std::size_t nameEnd = at;
        while (nameEnd < Field.size() && Field[nameEnd] != '=' && Field[nameEnd] != ';') ++nameEnd;
        if (nameEnd >= Field.size() || Field[nameEnd] == ';') {
            at = nameEnd < Field.size() ? nameEnd : std::string_view::npos;
            continue;  // a name without a value
        }
        TParameter parameter;
        parameter.Name = Lower(Trimmed(Field.substr(at, nameEnd - at)));
        std::size_t value = nameEnd + 1;
        while (value < Field.size() && IsBlank(Field[value])) ++value;
        if (value < Field.size() && Field[value] == '"') {
            std::size_t i = value + 1;
            for (; i < Field.size() && Field[i] != '"'; ++i) {
                // A backslash makes the next character literal, so an escaped quote does not end
                // the value; a backslash that is the field's last byte is kept.
                if (Field[i] == '\\' && i + 1 < Field.size()) ++i;
                parameter.Value.push_back(Field[i]);
            }
            // The search starts at the closing quote, so a ";" inside the quotes does not split
            // the value, and stray text after the quote is dropped. If the quote is never closed,
            // i is at the end, this gives npos, and what was read is kept.
            at = Field.find(';', i);
        } else {
            const std::size_t end = Field.find(';', value);
            parameter.Value = std::string(Trimmed(Field.substr(value, end == std::string_view::npos ? end : end - value)));
            at = end;
        }
        if (!parameter.Name.empty()) out.push_back(std::move(parameter));
    }
    return out;
}

std::optional<TParameterText> ParameterText(const std::vector<TParameter>& Parameters, std::string_view Name) {
    const std::string plain(Name);
    const std::string extended = plain + "*";
    std::optional<TParameterText> whole;
    std::optional<std::string> plainValue;
    // Numbered segments: number to (value, extended).
    std::map<unsigned, std::pair<std::string, bool>> segments;
    // The forms may come in any order and mixed, so all are gathered first and the choice is made
    // after the loop. Of duplicates the first wins in each form.
    for (const TParameter& p : Parameters) {
        if (p.Name == plain) {
            if (!plainValue) plainValue = p.Value;
        } else if (p.Name == extended) {
            if (whole) continue;
            TParameterText text;
            text.Extended = true;
            std::string_view rest = p.Value;
            if (!SplitExtended(p.Value, text.Charset, rest)) rest = p.Value;
            text.Bytes = PercentDecoded(rest);
            whole = std::move(text);
        } else if (p.Name.size() > extended.size() && p.Name.starts_with(extended)) {
            std::string_view number = std::string_view(p.Name).substr(extended.size());
            const bool isExtended = number.ends_with('*');
            if (isExtended) number.remove_suffix(1);
            // At most four digits keep the number at 9999 or below, and refusing a leading zero
            // means "*01" cannot pass for segment 1.
            if (number.empty() || number.size() > 4 || (number.size() > 1 && number.front() == '0')) continue;
            unsigned n = 0;
            bool digits = true;
            for (const char c : number) {
                if (c < '0' || c > '9') digits = false;
                n = n * 10 + static_cast<unsigned>(c - '0');
            }
            if (digits) segments.emplace(n, std::make_pair(p.Value, isExtended));
        }
    }
    if (whole) return whole;
    // The map is sorted by number, so its first entry shows whether segment 0 exists. Without it
    // the segments are ignored and a plain value is used if there is one.
    if (!segments.empty() && segments.begin()->first == 0) {
        TParameterText text;
        unsigned expected = 0;
        for (const auto& [number, segment] : segments) {
            // Segments 0, 1 and 3 give the text of 0 and 1 only.
            if (number != expected) break;  // a gap ends the value
            ++expected;
            const auto& [value, isExtended] = segment;
            // A segment without the final star is literal: a "%" in it stays, even between
            // segments whose escapes are decoded.
            if (!isExtended) {
                text.Bytes += value;
                continue;
            }
            std::string_view rest = value;
            if (number == 0) {
                text.Extended = true;
                // Without its charset'language' prefix the first segment is
                // kept as text, charset unknown.
                if (!SplitExtended(value, text.Charset, rest)) rest = value;
            }
            text.Bytes += PercentDecoded(rest);
        }
        return text;
    }
    if (plainValue) {
        TParameterText text;
        text.Bytes = *plainValue;
        return text;
    }
    return std::nullopt;
}

bool IsValidMediaType(std::string_view Field) {
    std::string_view type = Trimmed(Field.substr(0, Field.find(';')));
    const std::size_t slash = type.find('/');
    if (slash == std::string_view::npos) return false;
    const std::string_view major = Trimmed(type.substr(0, slash));
    // A second slash ends up in the subtype, as "plain/x" for "text/plain/x", and is refused there
    // because "/" is no token character.
    const std::string_view minor = Trimmed(type.substr(slash + 1));
    if (major.empty() || minor.empty()) return false;
    for (const char c : major) {
        if (!IsTokenChar(c)) return false;
    }
    for (const char c : minor) {
        if (!IsTokenChar(c)) return false;
    }
    return true;
}

}  // namespace mailview
