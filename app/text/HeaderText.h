#pragma once
// The Subject and From values of a TOP reply as a reader should see them.
//
// The mail component hands over the bytes of the last "Subject" or "From"
// line it found, cut at the line's end. Here that value is
//   1. unfolded: when it came from a header line followed by continuation
//      lines (lines that begin with a blank or a tab), those lines are joined
//      to it, each line break before a blank or tab removed;
//   2. decoded: MIME encoded words (=?charset?B?...?= and =?charset?Q?...?=,
//      "charset*language" allowed) by their own charset, whatever the
//      window's Win/Koi choice; blanks and tabs between two encoded words are
//      dropped; a malformed word (unknown charset, bad Base64, a Q escape
//      that is no "=XX") stays as it stands;
//   3. read: the raw bytes outside encoded words in the charset that the
//      message's own Content-Type names, when it names one that can hold
//      8-bit text; else as UTF-8 when the whole value is valid UTF-8 with at
//      least one multi-byte sequence and every character it gives belongs to
//      the scripts of a Russian or Western mailbox (Latin-1, Cyrillic, common
//      punctuation and symbols, emoji); otherwise through the window's byte
//      conversion (Win or Koi) and Windows-1251, as every other received text.
//      Text in KOI8-R or Windows-1251 can happen to be valid UTF-8 ("её" in
//      KOI8-R is the UTF-8 of "ţ"), but then gives letters of other scripts.
// Pure functions: no widget, no socket.

#include <QString>
#include <functional>
#include <string>
#include <string_view>

// The window's conversion of received 8-bit text to the Windows-1251 bytes
// to show (its Win/Koi choice). An empty function leaves the bytes as they are.
using TRawTextConversion = std::function<std::string(std::string_view Text)>;

// The text to show for a value that the component's TOP scan took for the
// field FieldName ("Subject" or "From") from Reply, the whole TOP reply.
QString DisplayHeaderValue(std::string_view Value, std::string_view Reply, std::string_view FieldName,
                           const TRawTextConversion& ConvertRaw);

// Step 1 alone: Value with the continuation lines of its header line joined,
// trimmed. A value that no header line of Reply gives, or one from a line
// without continuation lines (the body line, say), comes back unchanged.
std::string UnfoldHeaderValue(std::string_view Value, std::string_view Reply, std::string_view FieldName);

// Steps 2 and 3 alone, on an unfolded value. Charset is the one the
// message declares (empty for none).
QString DecodeHeaderText(std::string_view Text, const TRawTextConversion& ConvertRaw,
                         std::string_view Charset = {});

// The charset parameter of the Content-Type field in the header part of
// Reply (unquoted, as written), or empty.
std::string DeclaredCharset(std::string_view Reply);

// The same for Message, the bytes of a whole message (no status line).
std::string MessageCharset(std::string_view Message);

// True when Bytes is well-formed UTF-8 (no overlong form, no surrogate,
// nothing beyond U+10FFFF) and holds at least one byte above 0x7F.
bool IsNonAsciiUtf8(std::string_view Bytes);

// True when Bytes is non-ASCII UTF-8 as above and every character beyond
// ASCII is one a Russian or Western mailbox holds.
bool ReadsAsUtf8Text(std::string_view Bytes);
