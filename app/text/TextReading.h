#pragma once
// The one rule by which received 8-bit text becomes readable text, for
// header values and message bodies alike:
//   1. in the charset the text declares, when that charset is known (see
//      CharsetNames.h) and the bytes fit it (a KOI8-R text labelled
//      "us-ascii", or Windows-1251 labelled "utf-8", does not fit; UTF-8
//      with a stray byte among many well-formed characters still does);
//   2. otherwise as UTF-8, when the bytes are well-formed UTF-8 with at
//      least one multi-byte sequence and every character beyond ASCII is one
//      a Russian or Western mailbox holds (KOI8-R and Windows-1251 text can
//      happen to be valid UTF-8, but then gives letters of other scripts);
//   3. otherwise through the window's Win/Koi conversion and Windows-1251.
// A byte that still does not fit is shown as U+FFFD: nothing is dropped.
//
// Plain C++ over iconv, no Qt: the message reader runs it on its own thread
// and the fuzzer runs it too. Results are UTF-8.

#include <functional>
#include <string>
#include <string_view>

// The window's conversion of received 8-bit text to the Windows-1251 bytes
// to show (its Win/Koi choice). An empty function leaves the bytes as they are.
using TRawTextConversion = std::function<std::string(std::string_view Text)>;

// Which of the three readings applies to a text.
struct TTextReading {
    enum class TKind { Declared, Utf8, WinKoi };
    TKind Kind = TKind::WinKoi;
    std::string Charset;  // the converter's name, for Declared
};

// The reading for Bytes that declare Charset (as the message writes it;
// empty for none).
TTextReading ChooseReading(std::string_view Bytes, std::string_view Charset);

// Bytes read as Reading says, in UTF-8. Bytes may be a piece of the text the
// reading was chosen for (header text between encoded words).
std::string ReadAs(const TTextReading& Reading, std::string_view Bytes, const TRawTextConversion& Convert);

// Both steps: the rule applied to the whole of Bytes.
std::string ReadText(std::string_view Bytes, std::string_view Charset, const TRawTextConversion& Convert);

// Bytes in the converter's charset Name (as CharsetName gives it) in UTF-8,
// each byte that does not fit as U+FFFD; Misfits, when given, counts them.
// An unknown Name gives every byte above 0x7F as U+FFFD.
std::string ConvertToUtf8(std::string_view Bytes, const std::string& Name, std::size_t* Misfits = nullptr);

// True when Bytes is well-formed UTF-8 (no overlong form, no surrogate,
// nothing beyond U+10FFFF) and holds at least one byte above 0x7F.
bool IsNonAsciiUtf8(std::string_view Bytes);

// True when Bytes is non-ASCII UTF-8 as above and every character beyond
// ASCII is one a Russian or Western mailbox holds.
bool ReadsAsUtf8Text(std::string_view Bytes);
