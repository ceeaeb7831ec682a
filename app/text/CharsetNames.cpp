/*
 * Turns the charset label of a message into a name that iconv accepts, or into an empty string
 * when the label is unknown. CharsetName trims the label and puts it in lower case, then asks
 * three sources in turn: the alias table, the spellings of the Windows code pages, and last the
 * installed converter itself. The order matters, because the table deliberately gives some labels
 * a wider encoding than the converter would under the same name.
 */
#include "CharsetNames.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <utility>

namespace {

// Both views point at string literals, so the table owns nothing and its entries stay valid for
// the whole run. A Label with a capital letter would never match, because CharsetName compares it
// with lower-case text.
struct TAlias {
    std::string_view Label;  // lower case
    std::string_view Name;   // the converter's
};

// The WHATWG labels, each with the converter's name for its encoding. The
// 1250 to 1258 code pages are spelled out by WindowsCodePage below.
constexpr TAlias kAliases[] = {
    // UTF-8
    {"unicode-1-1-utf-8", "UTF-8"}, {"unicode11utf8", "UTF-8"}, {"unicode20utf8", "UTF-8"},
    {"utf-8", "UTF-8"}, {"utf8", "UTF-8"}, {"x-unicode20utf8", "UTF-8"},
    // Cyrillic
    {"866", "IBM866"}, {"cp866", "IBM866"}, {"csibm866", "IBM866"}, {"ibm866", "IBM866"},
    {"csisolatincyrillic", "ISO-8859-5"}, {"cyrillic", "ISO-8859-5"}, {"iso-8859-5", "ISO-8859-5"},
    {"iso-ir-144", "ISO-8859-5"}, {"iso8859-5", "ISO-8859-5"}, {"iso88595", "ISO-8859-5"},
    {"iso_8859-5", "ISO-8859-5"}, {"iso_8859-5:1988", "ISO-8859-5"},
    {"cskoi8r", "KOI8-R"}, {"koi", "KOI8-R"}, {"koi8", "KOI8-R"}, {"koi8-r", "KOI8-R"}, {"koi8_r", "KOI8-R"},
    {"koi8-ru", "KOI8-RU"}, {"koi8-u", "KOI8-U"},
    {"x-mac-cyrillic", "MAC-CYRILLIC"}, {"x-mac-ukrainian", "MACUKRAINIAN"},
    // Latin and others of one byte a character
    {"csisolatin2", "ISO-8859-2"}, {"iso-8859-2", "ISO-8859-2"}, {"iso-ir-101", "ISO-8859-2"},
    {"iso8859-2", "ISO-8859-2"}, {"iso88592", "ISO-8859-2"}, {"iso_8859-2", "ISO-8859-2"},
    {"iso_8859-2:1987", "ISO-8859-2"}, {"l2", "ISO-8859-2"}, {"latin2", "ISO-8859-2"},
    {"csisolatin3", "ISO-8859-3"}, {"iso-8859-3", "ISO-8859-3"}, {"iso-ir-109", "ISO-8859-3"},
    {"iso8859-3", "ISO-8859-3"}, {"iso88593", "ISO-8859-3"}, {"iso_8859-3", "ISO-8859-3"},
    {"iso_8859-3:1988", "ISO-8859-3"}, {"l3", "ISO-8859-3"}, {"latin3", "ISO-8859-3"},
    {"csisolatin4", "ISO-8859-4"}, {"iso-8859-4", "ISO-8859-4"}, {"iso-ir-110", "ISO-8859-4"},
    {"iso8859-4", "ISO-8859-4"}, {"iso88594", "ISO-8859-4"}, {"iso_8859-4", "ISO-8859-4"},
    {"iso_8859-4:1988", "ISO-8859-4"}, {"l4", "ISO-8859-4"}, {"latin4", "ISO-8859-4"},
    {"arabic", "ISO-8859-6"}, {"asmo-708", "ISO-8859-6"}, {"csiso88596e", "ISO-8859-6"},
    {"csiso88596i", "ISO-8859-6"}, {"csisolatinarabic", "ISO-8859-6"}, {"ecma-114", "ISO-8859-6"},
    {"iso-8859-6", "ISO-8859-6"}, {"iso-8859-6-e", "ISO-8859-6"}, {"iso-8859-6-i", "ISO-8859-6"},
    {"iso-ir-127", "ISO-8859-6"}, {"iso8859-6", "ISO-8859-6"}, {"iso88596", "ISO-8859-6"},
    {"iso_8859-6", "ISO-8859-6"}, {"iso_8859-6:1987", "ISO-8859-6"},
    {"csisolatingreek", "ISO-8859-7"}, {"ecma-118", "ISO-8859-7"}, {"elot_928", "ISO-8859-7"},
    {"greek", "ISO-8859-7"}, {"greek8", "ISO-8859-7"}, {"iso-8859-7", "ISO-8859-7"}, {"iso-ir-126", "ISO-8859-7"},
    {"iso8859-7", "ISO-8859-7"}, {"iso88597", "ISO-8859-7"}, {"iso_8859-7", "ISO-8859-7"},
    {"iso_8859-7:1987", "ISO-8859-7"}, {"sun_eu_greek", "ISO-8859-7"},
    {"csiso88598e", "ISO-8859-8"}, {"csisolatinhebrew", "ISO-8859-8"}, {"hebrew", "ISO-8859-8"},
    {"iso-8859-8", "ISO-8859-8"}, {"iso-8859-8-e", "ISO-8859-8"}, {"iso-ir-138", "ISO-8859-8"},
    {"iso8859-8", "ISO-8859-8"}, {"iso88598", "ISO-8859-8"}, {"iso_8859-8", "ISO-8859-8"},
    {"iso_8859-8:1988", "ISO-8859-8"}, {"visual", "ISO-8859-8"},
    {"csiso88598i", "ISO-8859-8"}, {"iso-8859-8-i", "ISO-8859-8"}, {"logical", "ISO-8859-8"},
    {"csisolatin6", "ISO-8859-10"}, {"iso-8859-10", "ISO-8859-10"}, {"iso-ir-157", "ISO-8859-10"},
    {"iso8859-10", "ISO-8859-10"}, {"iso885910", "ISO-8859-10"}, {"l6", "ISO-8859-10"}, {"latin6", "ISO-8859-10"},
    {"iso-8859-13", "ISO-8859-13"}, {"iso8859-13", "ISO-8859-13"}, {"iso885913", "ISO-8859-13"},
    {"iso-8859-14", "ISO-8859-14"}, {"iso8859-14", "ISO-8859-14"}, {"iso885914", "ISO-8859-14"},
    {"csisolatin9", "ISO-8859-15"}, {"iso-8859-15", "ISO-8859-15"}, {"iso8859-15", "ISO-8859-15"},
    {"iso885915", "ISO-8859-15"}, {"iso_8859-15", "ISO-8859-15"}, {"l9", "ISO-8859-15"},
    {"iso-8859-16", "ISO-8859-16"},
    {"csmacintosh", "MACINTOSH"}, {"mac", "MACINTOSH"}, {"macintosh", "MACINTOSH"}, {"x-mac-roman", "MACINTOSH"},
    {"dos-874", "WINDOWS-874"}, {"iso-8859-11", "WINDOWS-874"}, {"iso8859-11", "WINDOWS-874"},
    {"iso885911", "WINDOWS-874"}, {"tis-620", "WINDOWS-874"}, {"windows-874", "WINDOWS-874"},
    // Latin-1: read as Windows-1252, which fills the control codes 0x80 to
    // 0x9F with the quotes and dashes that mailers put there.
    {"cp819", "WINDOWS-1252"}, {"csisolatin1", "WINDOWS-1252"}, {"ibm819", "WINDOWS-1252"},
    {"iso-8859-1", "WINDOWS-1252"}, {"iso-ir-100", "WINDOWS-1252"}, {"iso8859-1", "WINDOWS-1252"},
    {"iso88591", "WINDOWS-1252"}, {"iso_8859-1", "WINDOWS-1252"}, {"iso_8859-1:1987", "WINDOWS-1252"},
    {"l1", "WINDOWS-1252"}, {"latin1", "WINDOWS-1252"}, {"latin-1", "WINDOWS-1252"},
    {"csisolatin5", "WINDOWS-1254"}, {"iso-8859-9", "WINDOWS-1254"}, {"iso-ir-148", "WINDOWS-1254"},
    {"iso8859-9", "WINDOWS-1254"}, {"iso88599", "WINDOWS-1254"}, {"iso_8859-9", "WINDOWS-1254"},
    {"iso_8859-9:1989", "WINDOWS-1254"}, {"l5", "WINDOWS-1254"}, {"latin5", "WINDOWS-1254"},
    // Seven bits: 8-bit bytes do not fit.
    {"ansi_x3.4-1968", "US-ASCII"}, {"ascii", "US-ASCII"}, {"us-ascii", "US-ASCII"}, {"csascii", "US-ASCII"},
    // East Asian
    {"chinese", "GB18030"}, {"csgb2312", "GB18030"}, {"csiso58gb231280", "GB18030"}, {"gb2312", "GB18030"},
    {"gb_2312", "GB18030"}, {"gb_2312-80", "GB18030"}, {"gbk", "GB18030"}, {"iso-ir-58", "GB18030"},
    {"x-gbk", "GB18030"}, {"gb18030", "GB18030"},
    {"big5", "BIG5-HKSCS"}, {"big5-hkscs", "BIG5-HKSCS"}, {"cn-big5", "BIG5-HKSCS"}, {"csbig5", "BIG5-HKSCS"},
    {"x-x-big5", "BIG5-HKSCS"},
    {"cseucpkdfmtjapanese", "EUC-JP"}, {"euc-jp", "EUC-JP"}, {"x-euc-jp", "EUC-JP"},
    {"csiso2022jp", "ISO-2022-JP"}, {"iso-2022-jp", "ISO-2022-JP"},
    {"csshiftjis", "CP932"}, {"ms932", "CP932"}, {"ms_kanji", "CP932"}, {"shift-jis", "CP932"},
    {"shift_jis", "CP932"}, {"sjis", "CP932"}, {"windows-31j", "CP932"}, {"x-sjis", "CP932"},
    {"cseuckr", "CP949"}, {"csksc56011987", "CP949"}, {"euc-kr", "CP949"}, {"iso-ir-149", "CP949"},
    {"korean", "CP949"}, {"ks_c_5601-1987", "CP949"}, {"ks_c_5601-1989", "CP949"}, {"ksc5601", "CP949"},
    {"ksc_5601", "CP949"}, {"windows-949", "CP949"},
    // Sixteen bits (a byte order mark decides, else big-endian)
    {"unicodefffe", "UTF-16BE"}, {"utf-16be", "UTF-16BE"},
    {"csunicode", "UTF-16LE"}, {"iso-10646-ucs-2", "UTF-16LE"}, {"ucs-2", "UTF-16LE"}, {"unicode", "UTF-16LE"},
    {"unicodefeff", "UTF-16LE"}, {"utf-16le", "UTF-16LE"}, {"utf-16", "UTF-16"},
};

// Only A to Z change, whatever the locale: 'K' is 75, and 75 - 65 + 97 is 107, 'k'. Bytes from
// 0x80 up stay as they are, so a label in some 8-bit encoding is not altered by chance.
std::string Lower(std::string_view Text) {
    std::string out(Text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// "windows-1251" and its spellings: "cp1251" and "x-cp1251" (WHATWG) and
// "win-1251", "win1251", "cp-1251", "windows1251" (mailers).
std::string WindowsCodePage(std::string_view Label) {
    // A prefix that fits but leaves something other than a code page number does not end the
    // search. "windows-1251" succeeds at once with "windows-", and "cp-1251" with "cp-"; a label
    // such as "windows-1259" runs through the whole list and gives nothing.
    for (const std::string_view prefix : {"windows-", "windows", "x-cp", "cp-", "cp", "win-", "win"}) {
        if (!Label.starts_with(prefix)) continue;
        const std::string_view number = Label.substr(prefix.size());
        // Exactly four characters from 1250 to 1258 are accepted. The size is tested first, which
        // makes the access to number[3] valid. Windows-874 has another form and is served by the
        // alias table.
        if (number.size() == 4 && number.substr(0, 3) == "125" && number[3] >= '0' && number[3] <= '8') {
            return "WINDOWS-" + std::string(number);
        }
    }
    return {};
}

// Whether the converter has a name: only letters, digits and - _ . : are
// passed on, so no label can carry options ("//IGNORE") into it.
bool ConverterKnows(const std::string& Name) {
    // An empty name must not reach iconv_open, where common libraries take it for the encoding of
    // the current locale: a message without a charset would then be read differently from machine
    // to machine. The upper bound turns away overlong labels before they are looked at further.
    if (Name.empty() || Name.size() > 40) return false;
    for (const char c : Name) {
        // Capital letters are refused too, so the caller has to pass the lower-case label. A zero
        // byte also fails here; otherwise c_str would end early and iconv would be asked about a
        // shorter name than the one returned.
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                           c == ':';
        if (!plain) return false;
    }
    // iconv_open takes the target first and the source second, so this asks for a conversion from
    // Name to UTF-8. The answer depends on the iconv of the machine, and a label found only this
    // way may be known on one system and not on another.
    const iconv_t cd = iconv_open("UTF-8", Name.c_str());
    // Failure is reported as -1 cast to the descriptor type, not as a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    // The descriptor served only as a probe. Each call would leak one if it were not closed.
    iconv_close(cd);
    return true;
}

}  // namespace

// Blanks and control characters are cut from both ends, so " KOI8-R\r\n" becomes "KOI8-R" and,
// through the table, the converter's KOI8-R. The casts to unsigned char matter where char is
// signed: a byte such as 0xE0 would be negative there and be trimmed as if it were a blank.
std::string CharsetName(std::string_view Label) {
    while (!Label.empty() && static_cast<unsigned char>(Label.front()) <= ' ') Label.remove_prefix(1);
    while (!Label.empty() && static_cast<unsigned char>(Label.back()) <= ' ') Label.remove_suffix(1);
    const std::string label = Lower(Label);
    // Asked first so that its choices win: "iso-8859-1" has to come out as WINDOWS-1252 and
    // "gb2312" as GB18030, though a converter may well know both labels under their own names. The
    // name found is returned without asking iconv whether it is installed, so opening it can still
    // fail later.
    for (const TAlias& alias : kAliases) {
        if (alias.Label == label) return std::string(alias.Name);
    }
    if (std::string name = WindowsCodePage(label); !name.empty()) return name;
    // The label itself is returned, in lower case, since the converter has just accepted it in
    // that form.
    if (ConverterKnows(label)) return label;
    // Empty means that no source knew the label, and an empty or all-blank label ends here as
    // well. Callers have to test for it before they open a converter.
    return {};
}
