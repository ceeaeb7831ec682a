#include "MailView.h"

#include <gmime/gmime.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

namespace mailview {

namespace {

void InitOnce() {
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

template <class T>
struct TUnref {
    void operator()(T* Object) const {
        if (Object != nullptr) g_object_unref(Object);
    }
};
template <class T>
using TRef = std::unique_ptr<T, TUnref<T>>;

bool IsBlank(char C) { return C == ' ' || C == '\t' || C == '\r' || C == '\n'; }

// Continuation lines joined (each line break before a blank or tab dropped),
// then trimmed.
std::string UnfoldTrim(const char* Raw) {
    if (Raw == nullptr) return {};
    std::string out;
    const std::size_t n = std::strlen(Raw);
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const char c = Raw[i];
        if (c == '\r' || c == '\n') continue;
        out.push_back(c);
    }
    std::size_t b = 0;
    while (b < out.size() && IsBlank(out[b])) ++b;
    std::size_t e = out.size();
    while (e > b && IsBlank(out[e - 1])) --e;
    return out.substr(b, e - b);
}

std::string RawHeader(GMimeObject* Object, const char* Name) {
    GMimeHeaderList* list = g_mime_object_get_header_list(Object);
    if (list == nullptr) return {};
    GMimeHeader* header = g_mime_header_list_get_header(list, Name);
    if (header == nullptr) return {};
    return UnfoldTrim(g_mime_header_get_raw_value(header));
}

std::string ByteArrayText(GMimeStream* Stream) {
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(Stream));
    if (bytes == nullptr || bytes->len == 0) return {};
    return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// The part's content, decoded from its transfer encoding.
std::string DecodedContent(GMimePart* Part) {
    GMimeDataWrapper* content = g_mime_part_get_content(Part);
    if (content == nullptr) return {};
    TRef<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_data_wrapper_write_to_stream(content, out.get());
    return ByteArrayText(out.get());
}

// Bytes in Charset turned into UTF-8; false when the charset is unknown.
bool CharsetToUtf8(const std::string& Bytes, const char* Charset, std::string& Utf8) {
    GMimeFilter* filter = g_mime_filter_charset_new(Charset, "UTF-8");
    if (filter == nullptr) return false;
    TRef<GMimeStream> out(g_mime_stream_mem_new());
    TRef<GMimeStream> filtered(g_mime_stream_filter_new(out.get()));
    g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), filter);
    g_object_unref(filter);
    if (!Bytes.empty()) g_mime_stream_write(filtered.get(), Bytes.data(), Bytes.size());
    g_mime_stream_flush(filtered.get());
    Utf8 = ByteArrayText(out.get());
    return true;
}

std::string Latin1ToUtf8(std::string_view Bytes) {
    std::string out;
    out.reserve(Bytes.size());
    for (const char c : Bytes) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            out.push_back(c);
        } else {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

std::string PartText(GMimePart* Part, const TUndeclaredToUtf8& Undeclared) {
    const std::string bytes = DecodedContent(Part);
    const char* charset = g_mime_object_get_content_type_parameter(GMIME_OBJECT(Part), "charset");
    std::string text;
    if (charset != nullptr && *charset != '\0' && CharsetToUtf8(bytes, charset, text)) return text;
    return Undeclared ? Undeclared(bytes) : Latin1ToUtf8(bytes);
}

bool IsType(GMimeObject* Object, const char* Type, const char* Subtype) {
    GMimeContentType* type = g_mime_object_get_content_type(Object);
    return type != nullptr && g_mime_content_type_is_type(type, Type, Subtype);
}

std::string TypeName(GMimeObject* Object) {
    GMimeContentType* type = g_mime_object_get_content_type(Object);
    if (type == nullptr) return "application/octet-stream";
    gchar* mime = g_mime_content_type_get_mime_type(type);
    std::string name = mime != nullptr ? mime : "application/octet-stream";
    g_free(mime);
    return name;
}

bool IsAttachmentPart(GMimeObject* Object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(Object);
    if (disposition != nullptr && g_mime_content_disposition_is_attachment(disposition)) return true;
    if (GMIME_IS_PART(Object) && g_mime_part_get_filename(GMIME_PART(Object)) != nullptr) return true;
    return !IsType(Object, "text", "*");
}

// Walks the parts without recursion (hostile mail can nest deeply).
class TWalker {
public:
    TWalker(TMessage& Out, const TUndeclaredToUtf8& Undeclared) : FOut(Out), FUndeclared(Undeclared) {}

    void Walk(GMimeObject* Root) {
        struct TItem {
            GMimeObject* Object;
            std::size_t Depth;
            int Parent;  // index in FMultiparts, -1 for the top
        };
        std::vector<TItem> stack{{Root, 0, -1}};
        std::size_t seen = 0;
        while (!stack.empty() && seen < MaxParts) {
            const TItem item = stack.back();
            stack.pop_back();
            ++seen;
            if (GMIME_IS_MULTIPART(item.Object)) {
                if (item.Depth >= MaxDepth) continue;
                const int self = static_cast<int>(FMultiparts.size());
                FMultiparts.push_back({item.Parent, IsType(item.Object, "multipart", "alternative")});
                GMimeMultipart* multi = GMIME_MULTIPART(item.Object);
                const int count = g_mime_multipart_get_count(multi);
                // Pushed last to first, so the first part is read first.
                for (int i = count - 1; i >= 0; --i) {
                    stack.push_back({g_mime_multipart_get_part(multi, i), item.Depth + 1, self});
                }
            } else if (GMIME_IS_MESSAGE_PART(item.Object)) {
                AddMessagePart(GMIME_MESSAGE_PART(item.Object));
            } else if (GMIME_IS_PART(item.Object)) {
                Leaf(GMIME_PART(item.Object), item.Parent);
            }
        }
        PlaceHtmlParts();
    }

private:
    struct TMultipart {
        int Parent;
        bool Alternative;
    };
    struct THtmlPart {
        GMimePart* Part;
        int Parent;
        std::size_t Position;  // attachments listed before it
    };

    void Leaf(GMimePart* Part, int Parent) {
        GMimeObject* object = GMIME_OBJECT(Part);
        if (IsAttachmentPart(object)) {
            const char* name = g_mime_part_get_filename(Part);
            FOut.Attachments.push_back({name != nullptr ? name : "", TypeName(object), DecodedContent(Part)});
        } else if (!IsType(object, "text", "html")) {
            // The first plain text part is the body; later ones are listed.
            if (FOut.BodyKind == TBodyKind::None) {
                FOut.Body = PartText(Part, FUndeclared);
                FOut.BodyKind = TBodyKind::Plain;
                FBodyParent = Parent;
            } else {
                FOut.Attachments.push_back({"", TypeName(object), DecodedContent(Part)});
            }
        } else {
            FHtml.push_back({Part, Parent, FOut.Attachments.size()});
        }
    }

    // Whether two parts, children of the multiparts A and B, are versions of
    // the same content: the innermost multipart holding both is an
    // alternative.
    bool AreAlternatives(int A, int B) const {
        std::vector<int> chain;
        for (int m = A; m >= 0; m = FMultiparts[static_cast<std::size_t>(m)].Parent) chain.push_back(m);
        for (int m = B; m >= 0; m = FMultiparts[static_cast<std::size_t>(m)].Parent) {
            for (const int c : chain) {
                if (c == m) return FMultiparts[static_cast<std::size_t>(m)].Alternative;
            }
        }
        return false;
    }

    // Without a plain text body the first HTML part is the body. Every other
    // HTML part that is not another version of the body (an HTML part beside
    // it in a multipart/mixed, say) is listed in its place among the
    // attachments, so that it can be saved.
    void PlaceHtmlParts() {
        std::size_t first = 0;
        if (FOut.BodyKind == TBodyKind::None && !FHtml.empty()) {
            FOut.Body = HtmlToText(PartText(FHtml.front().Part, FUndeclared));
            FOut.BodyKind = TBodyKind::Html;
            FBodyParent = FHtml.front().Parent;
            first = 1;
        }
        std::vector<TAttachment> listed;
        std::size_t next = 0;  // of FOut.Attachments
        for (std::size_t i = first; i < FHtml.size(); ++i) {
            const THtmlPart& html = FHtml[i];
            if (FOut.BodyKind != TBodyKind::None && AreAlternatives(FBodyParent, html.Parent)) continue;
            for (; next < html.Position; ++next) listed.push_back(std::move(FOut.Attachments[next]));
            GMimeObject* object = GMIME_OBJECT(html.Part);
            listed.push_back({"", TypeName(object), DecodedContent(html.Part)});
        }
        if (listed.empty()) return;
        for (; next < FOut.Attachments.size(); ++next) listed.push_back(std::move(FOut.Attachments[next]));
        FOut.Attachments = std::move(listed);
    }

    void AddMessagePart(GMimeMessagePart* Part) {
        std::string bytes;
        if (GMimeMessage* inner = g_mime_message_part_get_message(Part)) {
            TRef<GMimeStream> out(g_mime_stream_mem_new());
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get());
            bytes = ByteArrayText(out.get());
        }
        const char* name = g_mime_object_get_content_disposition_parameter(GMIME_OBJECT(Part), "filename");
        FOut.Attachments.push_back({name != nullptr ? name : "", TypeName(GMIME_OBJECT(Part)), std::move(bytes)});
    }

    TMessage& FOut;
    const TUndeclaredToUtf8& FUndeclared;
    std::vector<TMultipart> FMultiparts;
    std::vector<THtmlPart> FHtml;
    int FBodyParent = -1;
};

}  // namespace

TMessage ParseMessage(std::string_view Message, const TUndeclaredToUtf8& Undeclared) {
    InitOnce();
    TMessage out;
    TRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(Message.data(), Message.size()));
    TRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    TRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        // Not even a header could be read: the bytes are the text.
        out.Body = Undeclared ? Undeclared(Message) : Latin1ToUtf8(Message);
        out.BodyKind = TBodyKind::Plain;
        return out;
    }
    GMimeObject* object = GMIME_OBJECT(message.get());
    out.From = RawHeader(object, "From");
    out.To = RawHeader(object, "To");
    out.Cc = RawHeader(object, "Cc");
    out.Date = RawHeader(object, "Date");
    out.Subject = RawHeader(object, "Subject");
    if (GMimeObject* body = g_mime_message_get_mime_part(message.get())) {
        TWalker(out, Undeclared).Walk(body);
    }
    return out;
}

}  // namespace mailview
