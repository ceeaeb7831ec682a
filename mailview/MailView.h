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
    TBodyKind BodyKind = TBodyKind::None;  // of the body's first part
    std::vector<TAttachment> Attachments;
};

// How the caller reads text; this reader makes no charset decision of its
// own. Text: the bytes of a text part (or of an RFC 2231 parameter) that
// declare Charset, as the message writes it (empty for none), in UTF-8.
// Header: a parameter value as it stands (RFC 2047 encoded words, raw 8-bit
// bytes) in UTF-8. Called on the parsing thread. An empty function leaves
// the bytes as they are.
struct TReader {
    std::function<std::string(std::string_view Bytes, std::string_view Charset)> Text;
    std::function<std::string(std::string_view Value)> Header;
};

// Reads Message, the message's bytes (header, empty line, body).
//
// The body is the text of the first part there is to show; in a
// multipart/alternative the plain text version, in a multipart/related the
// start part. Further text parts to show (a mailing list's footer beside the
// message, say) follow it, each after PartSeparator. A text part is shown
// unless its disposition makes it an attachment; one with a file name is
// also listed with the attachments, so it can be saved. Every part that is
// not shown is listed. An invalid Content-Type counts as text/plain;
// charset=us-ascii.
TMessage ParseMessage(std::string_view Message, const TReader& Reader);

// Put between two parts of the body.
inline constexpr std::string_view PartSeparator = "\n\n----------------------------------------\n\n";

// Plain text of an HTML document in UTF-8: text content with line breaks
// for blocks, whitespace collapsed outside <pre>, entities decoded; scripts,
// styles and the head left out.
std::string HtmlToText(std::string_view Html);

// Limits that keep hostile mail from costing more than a view is worth.
inline constexpr std::size_t MaxParts = 2000;  // parts looked at per message
inline constexpr std::size_t MaxDepth = 64;    // nesting of multiparts followed

}  // namespace mailview
