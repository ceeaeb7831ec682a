#pragma once
// A received message read as a person reads it: the header values to show,
// the body as text, and the attachments. GMime parses the MIME structure and
// decodes transfer encodings and charsets; libxml2's HTML parser turns an
// HTML-only body into plain text (nothing is rendered, fetched or run).
//
// Bytes in, a plain structure out: no widget, no socket, no Qt. Hostile
// input (broken boundaries, deep nesting, absurd header lines, bad base64)
// gives what could be read; parsing never throws.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace mailview {

struct TAttachment {
    std::string Name;         // UTF-8, as the message names it (not yet fit for a file system)
    std::string ContentType;  // "type/subtype"
    std::string Data;         // decoded from its transfer encoding
};

enum class TBodyKind {
    None,   // no text part
    Plain,  // a text/plain part
    Html,   // an HTML part, turned into plain text
};

struct TMessage {
    // Header values as they stand in the message (encoded words and 8-bit
    // bytes untouched), continuation lines joined, trimmed; empty if missing.
    std::string From;
    std::string To;
    std::string Cc;
    std::string Date;
    std::string Subject;
    std::string Body;  // UTF-8
    TBodyKind BodyKind = TBodyKind::None;
    std::vector<TAttachment> Attachments;
};

// Turns the bytes of a text part that declares no charset (or one nobody
// knows) into UTF-8. Called on the parsing thread.
using TUndeclaredToUtf8 = std::function<std::string(std::string_view Bytes)>;

// Reads Message, the message's bytes (header, empty line, body). An empty
// Undeclared function reads undeclared text as ISO-8859-1.
TMessage ParseMessage(std::string_view Message, const TUndeclaredToUtf8& Undeclared);

// Plain text of an HTML document in UTF-8: text content with line breaks
// for blocks, whitespace collapsed outside <pre>, entities decoded; scripts,
// styles and the head left out.
std::string HtmlToText(std::string_view Html);

// Limits that keep hostile mail from costing more than a view is worth.
inline constexpr std::size_t MaxParts = 2000;  // parts looked at per message
inline constexpr std::size_t MaxDepth = 64;    // nesting of multiparts followed

}  // namespace mailview
