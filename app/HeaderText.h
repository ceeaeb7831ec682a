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
//   3. read: the raw bytes outside encoded words as UTF-8 when the whole
//      value is valid UTF-8 holding a non-ASCII byte, otherwise through the
//      window's byte conversion (Win or Koi) and Windows-1251, as every other
//      received text.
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

// Steps 2 and 3 alone, on an unfolded value.
QString DecodeHeaderText(std::string_view Text, const TRawTextConversion& ConvertRaw);

// True when Bytes is well-formed UTF-8 (no overlong form, no surrogate,
// nothing beyond U+10FFFF) and holds at least one byte above 0x7F.
bool IsNonAsciiUtf8(std::string_view Bytes);
