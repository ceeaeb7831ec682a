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
//   3. read: the raw bytes outside encoded words by the one text rule of
//      TextReading.h (the charset that the message's own Content-Type names
//      when the bytes fit it, else UTF-8, else the window's Win/Koi choice),
//      chosen once for the whole value. The bytes of an encoded word go
//      through the same rule with the word's charset.
// Pure functions: no widget, no socket.

#include <QString>
#include <string>
#include <string_view>

#include "TextReading.h"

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
