/*
 * Writes and reads the texts of a SASL exchange. SaslMechanisms gives the names a server offers.
 * The two response builders return raw bytes that still have to go through Base64Encode, while the
 * result of AbortLine is already in the form to send. In the other direction, ContinuationText
 * takes the payload off the server's line and Base64Decode reads it.
 */
#include "Sasl.h"

#include <cstdint>

namespace pop3 {
namespace {

// The position of a character is its 6-bit value. DigitValue is the inverse, so the two must
// change together.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char C) {
    if (C >= 'A' && C <= 'Z') return C - 'A';
    if (C >= 'a' && C <= 'z') return C - 'a' + 26;
    if (C >= '0' && C <= '9') return C - '0' + 52;
    if (C == '+') return 62;
    if (C == '/') return 63;
    return -1;
}

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

std::string_view Stripped(std::string_view Text) {
    while (!Text.empty() && IsBlank(Text.front())) Text.remove_prefix(1);
    while (!Text.empty() && IsBlank(Text.back())) Text.remove_suffix(1);
    return Text;
}

bool HasControlByte(std::string_view Text) {
    for (const char c : Text) {
        // The cast lets bytes from 0x80 up, such as those of UTF-8 letters, pass where char is
        // signed.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

char Upper(char C) { return C >= 'a' && C <= 'z' ? static_cast<char>(C - 'a' + 'A') : C; }

}  // namespace

std::string Base64Encode(std::string_view Bytes) {
    std::string out;
    out.reserve((Bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= Bytes.size(); i += 3) {
        // Without the casts a byte from 0x80 up could be sign-extended and overwrite the bits of
        // its neighbours.
        const std::uint32_t v = (std::uint32_t{static_cast<unsigned char>(Bytes[i])} << 16) |
                                (std::uint32_t{static_cast<unsigned char>(Bytes[i + 1])} << 8) |
                                static_cast<unsigned char>(Bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = Bytes.size() - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: a single 0x01 gives the values 0 and 16, "A" and "Q",
        // and then "==".
        std::uint32_t v = std::uint32_t{static_cast<unsigned char>(Bytes[i])} << 16;
        if (rest == 2) v |= std::uint32_t{static_cast<unsigned char>(Bytes[i + 1])} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> Base64Decode(std::string_view Text) {
    Text = Stripped(Text);
    // An empty text passes and decodes to an empty string, which is not the same as a failure.
    if (Text.size() % 4 != 0) return std::nullopt;
    std::string out;
    out.reserve(Text.size() / 4 * 3);
    for (std::size_t i = 0; i < Text.size(); i += 4) {
        const bool last = i + 4 == Text.size();
        int pad = 0;
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = Text[i + k];
            // Padding counts in the third or fourth place of the last group; elsewhere "=" reaches
            // DigitValue and is refused. The shift keeps the bytes before it in place.
            if (c == '=' && last && k >= 2) {
                ++pad;
                v <<= 6;
                continue;
            }
            const int d = DigitValue(c);
            // The pad test refuses a digit after padding, as in "QQ=A".
            if (d < 0 || pad > 0) return std::nullopt;
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        // Each "=" takes one byte away, so "AQ==" gives the single byte 0x01.
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return out;
}

std::optional<std::string> XOAuth2Response(std::string_view User, std::string_view Token) {
    if (HasControlByte(User) || HasControlByte(Token)) return std::nullopt;
    std::string out;
    out.reserve(User.size() + Token.size() + 24);
    // The literal is split after \x01 because the "a" of "auth" is a hex digit and would be read
    // as part of the escape.
    out.append("user=").append(User).append("\x01" "auth=Bearer ").append(Token).append("\x01\x01");
    return out;
}

std::optional<std::string> OAuthBearerResponse(std::string_view User, std::string_view Token) {
    if (HasControlByte(User) || HasControlByte(Token)) return std::nullopt;
    std::string out;
    out.reserve(User.size() + Token.size() + 32);
    out.append("n,a=");
    // One pass over the name, so the "=" of an inserted "=2C" is not escaped again: "a,b=c"
    // becomes "a=2Cb=3Dc".
    for (const char c : User) {
        if (c == ',') {
            out.append("=2C");
        } else if (c == '=') {
            out.append("=3D");
        } else {
            out += c;
        }
    }
    out.append(",\x01" "auth=Bearer ").append(Token).append("\x01\x01");
    return out;
}

std::string AbortLine(std::string_view Mechanism) {
    std::string name;
    for (const char c : Mechanism) name += Upper(c);
    if (name == kXOAuth2) return {};
    if (name == kOAuthBearer) return Base64Encode("\x01");
    return "*";
}

bool IsMechanismName(std::string_view Name) {
    if (Name.empty() || Name.size() > 20) return false;
    for (const char c : Name) {
        const char u = Upper(c);
        if (!((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_')) return false;
    }
    return true;
}

// The line has to come without its line end: a "\r" would stay on the last word, and
// IsMechanismName would drop that name.
std::vector<std::string> SaslMechanisms(std::string_view CapabilityLine) {
    std::vector<std::string> words;
    std::string word;
    auto take = [&] {
        if (!word.empty()) words.push_back(std::move(word));
        // A moved-from string has no specified content, so it is cleared before the next word is
        // collected.
        word.clear();
    };
    for (const char c : CapabilityLine) {
        if (c == ' ' || c == '\t') {
            take();
        } else {
            word += Upper(c);
        }
    }
    take();
    if (words.empty() || words.front() != "SASL") return {};
    // The keyword goes first, since "SASL" would itself pass as a mechanism name.
    words.erase(words.begin());
    std::vector<std::string> names;
    for (std::string& w : words) {
        if (IsMechanismName(w)) names.push_back(std::move(w));
    }
    return names;
}

std::optional<std::string> ContinuationText(std::string_view Line) {
    if (Line.empty() || Line.front() != '+') return std::nullopt;
    if (Line.size() >= 3 && Line.substr(0, 3) == "+OK") return std::nullopt;
    Line.remove_prefix(1);
    // One blank at most is taken off, and a bare "+" gives an empty text, not nullopt.
    if (!Line.empty() && Line.front() == ' ') Line.remove_prefix(1);
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n')) Line.remove_suffix(1);
    return std::string(Line);
}

}  // namespace pop3
