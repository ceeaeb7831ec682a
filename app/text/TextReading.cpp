#include "TextReading.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>

#include "CharsetNames.h"

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

bool IsAscii(std::string_view Bytes) {
    return std::all_of(Bytes.begin(), Bytes.end(), [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

// The length of the well-formed UTF-8 sequence at Bytes[At] and its code
// point, or 0 when none begins there.
std::size_t Utf8Sequence(std::string_view Bytes, std::size_t At, char32_t& Code) {
    const auto b = static_cast<unsigned char>(Bytes[At]);
    if (b < 0x80) {
        Code = b;
        return 1;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;  // allowed range of the second byte
    unsigned char high = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        length = 2;
        Code = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        length = 3;
        Code = b & 0x0F;
        if (b == 0xE0) low = 0xA0;   // no overlong form
        if (b == 0xED) high = 0x9F;  // no surrogate
    } else if (b >= 0xF0 && b <= 0xF4) {
        length = 4;
        Code = b & 0x07;
        if (b == 0xF0) low = 0x90;   // no overlong form
        if (b == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
    } else {
        return 0;
    }
    if (At + length > Bytes.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        const auto c = static_cast<unsigned char>(Bytes[At + k]);
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
        Code = (Code << 6) | (c & 0x3F);
    }
    return length;
}

bool HeldByAMailbox(char32_t C) {
    return (C >= 0x00A0 && C <= 0x00FF)       // Latin-1 letters and signs
           || (C >= 0x0400 && C <= 0x04FF)    // Cyrillic
           || (C >= 0x2010 && C <= 0x205E)    // dashes, quotes, ellipsis, bullets
           || (C >= 0x20A0 && C <= 0x20C0)    // currency signs
           || (C >= 0x2100 && C <= 0x214F)    // No. sign, trade mark
           || (C >= 0x2190 && C <= 0x21FF)    // arrows
           || (C >= 0x2600 && C <= 0x27BF)    // symbols and dingbats
           || (C >= 0x1F300 && C <= 0x1FAFF)  // emoji
           || C == 0xFE0F || C == 0x200D;     // emoji presentation and joiner
}

struct TConverter {
    explicit TConverter(const std::string& Name) : Handle(iconv_open("UTF-8", Name.c_str())) {}
    ~TConverter() {
        if (Valid()) iconv_close(Handle);
    }
    TConverter(const TConverter&) = delete;
    TConverter& operator=(const TConverter&) = delete;
    bool Valid() const { return Handle != reinterpret_cast<iconv_t>(-1); }
    iconv_t Handle;
};

// Each byte above 0x7F as U+FFFD, for a charset nobody can read.
std::string Unreadable(std::string_view Bytes, std::size_t* Misfits) {
    std::string out;
    for (const char c : Bytes) {
        if (static_cast<unsigned char>(c) < 0x80) {
            out.push_back(c);
        } else {
            out += kReplacement;
            if (Misfits != nullptr) ++*Misfits;
        }
    }
    return out;
}

}  // namespace

bool IsNonAsciiUtf8(std::string_view Bytes) {
    bool nonAscii = false;
    for (std::size_t i = 0; i < Bytes.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(Bytes, i, code);
        if (length == 0) return false;
        if (length > 1) nonAscii = true;
        i += length;
    }
    return nonAscii;
}

bool ReadsAsUtf8Text(std::string_view Bytes) {
    if (!IsNonAsciiUtf8(Bytes)) return false;
    for (std::size_t i = 0; i < Bytes.size();) {
        char32_t code = 0;
        i += Utf8Sequence(Bytes, i, code);
        if (code >= 0x80 && !HeldByAMailbox(code)) return false;
    }
    return true;
}

std::string ConvertToUtf8(std::string_view Bytes, const std::string& Name, std::size_t* Misfits) {
    if (Misfits != nullptr) *Misfits = 0;
    TConverter converter(Name);
    if (!converter.Valid()) return Unreadable(Bytes, Misfits);
    std::string out;
    out.reserve(Bytes.size() + Bytes.size() / 2 + 16);
    char buffer[4096];
    // iconv's interface takes a non-const input pointer but does not write
    // through it.
    char* in = const_cast<char*>(Bytes.data());
    std::size_t inLeft = Bytes.size();
    const auto drain = [&](bool Flush) {
        char* outPtr = buffer;
        std::size_t outLeft = sizeof buffer;
        const std::size_t result = Flush ? iconv(converter.Handle, nullptr, nullptr, &outPtr, &outLeft)
                                         : iconv(converter.Handle, &in, &inLeft, &outPtr, &outLeft);
        const int error = result == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer, static_cast<std::size_t>(outPtr - buffer));
        return error;
    };
    while (inLeft > 0) {
        const int error = drain(false);
        if (error == 0 || error == E2BIG) continue;
        // A byte that does not fit (EILSEQ), or a sequence cut off at the
        // end (EINVAL): shown as U+FFFD, and reading goes on behind it.
        out += kReplacement;
        if (Misfits != nullptr) ++*Misfits;
        ++in;
        --inLeft;
        iconv(converter.Handle, nullptr, nullptr, nullptr, nullptr);  // back to the initial state
    }
    while (drain(true) == E2BIG) {
    }
    return out;
}

namespace {

constexpr std::size_t kUtf8Margin = 8;

// The well-formed multi-byte characters in Bytes.
std::size_t Utf8Characters(std::string_view Bytes) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < Bytes.size();) {
        char32_t code = 0;
        const std::size_t length = Utf8Sequence(Bytes, i, code);
        if (length > 1) ++count;
        i += length > 0 ? length : 1;
    }
    return count;
}

// The text in its declared charset, when the charset is known and the bytes
// fit it; Name gets the converter's name.
bool ReadDeclared(std::string_view Bytes, std::string_view Charset, std::string& Name, std::string& Text) {
    if (Charset.empty()) return false;
    Name = CharsetName(Charset);
    if (Name.empty()) return false;
    std::size_t misfits = 0;
    Text = ConvertToUtf8(Bytes, Name, &misfits);
    if (misfits == 0) return true;
    // UTF-8 text with a stray byte (a line cut short, a broken escape) is
    // still UTF-8: it fits when its well-formed multi-byte characters far
    // outnumber the bytes that are not. Text of an 8-bit code page
    // mislabelled UTF-8 has next to none.
    return Name == "UTF-8" && Utf8Characters(Bytes) >= kUtf8Margin * misfits;
}

TTextReading Undeclared(std::string_view Bytes) {
    TTextReading reading;
    reading.Kind = ReadsAsUtf8Text(Bytes) ? TTextReading::TKind::Utf8 : TTextReading::TKind::WinKoi;
    return reading;
}

}  // namespace

TTextReading ChooseReading(std::string_view Bytes, std::string_view Charset) {
    TTextReading reading;
    std::string text;
    if (ReadDeclared(Bytes, Charset, reading.Charset, text)) {
        reading.Kind = TTextReading::TKind::Declared;
        return reading;
    }
    return Undeclared(Bytes);
}

std::string ReadAs(const TTextReading& Reading, std::string_view Bytes, const TRawTextConversion& Convert) {
    switch (Reading.Kind) {
        case TTextReading::TKind::Declared:
            return ConvertToUtf8(Bytes, Reading.Charset);
        case TTextReading::TKind::Utf8:
            return ConvertToUtf8(Bytes, "UTF-8");
        case TTextReading::TKind::WinKoi:
            break;
    }
    if (IsAscii(Bytes)) return std::string(Bytes);
    return ConvertToUtf8(Convert ? Convert(Bytes) : std::string(Bytes), "WINDOWS-1251");
}

std::string ReadText(std::string_view Bytes, std::string_view Charset, const TRawTextConversion& Convert) {
    std::string name;
    std::string text;
    if (ReadDeclared(Bytes, Charset, name, text)) return text;
    return ReadAs(Undeclared(Bytes), Bytes, Convert);
}
