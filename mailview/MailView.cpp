#include "MailView.h"

#include <gmime/gmime.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "Parameters.h"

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

std::string ReadText(const TReader& Reader, std::string_view Bytes, std::string_view Charset) {
    return Reader.Text ? Reader.Text(Bytes, Charset) : std::string(Bytes);
}

std::string ReadHeader(const TReader& Reader, std::string_view Value) {
    return Reader.Header ? Reader.Header(Value) : std::string(Value);
}

bool IsType(GMimeObject* Object, const char* Type, const char* Subtype) {
    GMimeContentType* type = g_mime_object_get_content_type(Object);
    return type != nullptr && g_mime_content_type_is_type(type, Type, Subtype);
}

// A Content-Type field that is there but names no "type/subtype": the part
// is text/plain in US-ASCII (RFC 2045, 5.2). GMime would make it
// application/octet-stream.
bool HasInvalidType(GMimeObject* Object) {
    if (!GMIME_IS_PART(Object) || !IsType(Object, "application", "octet-stream")) return false;
    const std::string field = RawHeader(Object, "Content-Type");
    return !field.empty() && !IsValidMediaType(field);
}

bool IsText(GMimeObject* Object) { return HasInvalidType(Object) || IsType(Object, "text", "*"); }

bool IsHtml(GMimeObject* Object) { return !HasInvalidType(Object) && IsType(Object, "text", "html"); }

std::string TypeName(GMimeObject* Object) {
    if (HasInvalidType(Object)) return "text/plain";
    GMimeContentType* type = g_mime_object_get_content_type(Object);
    if (type == nullptr) return "application/octet-stream";
    gchar* mime = g_mime_content_type_get_mime_type(type);
    std::string name = mime != nullptr ? mime : "application/octet-stream";
    g_free(mime);
    return name;
}

std::string Charset(GMimeObject* Object) {
    if (HasInvalidType(Object)) return "us-ascii";
    const char* charset = g_mime_object_get_content_type_parameter(Object, "charset");
    return charset != nullptr ? charset : "";
}

bool IsAttachment(GMimeObject* Object) {
    GMimeContentDisposition* disposition = g_mime_object_get_content_disposition(Object);
    return disposition != nullptr && g_mime_content_disposition_is_attachment(disposition);
}

// A text part to show: text, and not made an attachment by its disposition.
bool IsShownText(GMimeObject* Object) { return GMIME_IS_PART(Object) && !IsAttachment(Object) && IsText(Object); }

// Walks the parts, following multiparts down to MaxDepth and looking at no
// more than MaxParts parts.
class TWalker {
public:
    TWalker(TMessage& Out, const TReader& Reader) : FOut(Out), FReader(Reader) {}

    void Walk(GMimeObject* Root) { Visit(Root, 0, true); }

private:
    // Shown: whether the text parts of Object are to be shown; those of an
    // alternative not chosen, or the resources of a multipart/related, are
    // not, while their other parts are listed all the same.
    void Visit(GMimeObject* Object, std::size_t Depth, bool Shown) {
        if (FSeen >= MaxParts) return;
        ++FSeen;
        if (GMIME_IS_MULTIPART(Object)) {
            if (Depth >= MaxDepth) return;
            GMimeMultipart* multi = GMIME_MULTIPART(Object);
            const int count = g_mime_multipart_get_count(multi);
            int chosen = -1;  // -1: every part is shown
            if (Shown && IsType(Object, "multipart", "alternative")) chosen = PreferredAlternative(multi, Depth);
            if (Shown && IsType(Object, "multipart", "related")) chosen = StartPart(Object, multi);
            for (int i = 0; i < count; ++i) {
                Visit(g_mime_multipart_get_part(multi, i), Depth + 1, Shown && (chosen < 0 || chosen == i));
            }
        } else if (GMIME_IS_MESSAGE_PART(Object)) {
            AddMessagePart(GMIME_MESSAGE_PART(Object));
        } else if (GMIME_IS_PART(Object)) {
            Leaf(GMIME_PART(Object), Shown);
        }
    }

    void Leaf(GMimePart* Part, bool Shown) {
        GMimeObject* object = GMIME_OBJECT(Part);
        if (!IsShownText(object)) {
            Attach(object, DecodedContent(Part));
            return;
        }
        if (!Shown) return;  // another version of text shown elsewhere
        std::string bytes = DecodedContent(Part);
        AppendText(ReadText(FReader, bytes, Charset(object)), IsHtml(object));
        // A text part with a file name can be saved as well.
        if (std::optional<std::string> name = FileName(object)) {
            FOut.Attachments.push_back({std::move(*name), TypeName(object), std::move(bytes)});
        }
    }

    void AppendText(std::string Text, bool Html) {
        if (Html) Text = HtmlToText(Text);
        std::size_t end = FOut.Body.size();
        while (end > 0 && IsBlank(FOut.Body[end - 1])) --end;
        if (end == 0) {
            FOut.Body = std::move(Text);
            FOut.BodyKind = Html ? TBodyKind::Html : TBodyKind::Plain;
            return;
        }
        FOut.Body.resize(end);
        FOut.Body += PartSeparator;
        FOut.Body += Text;
    }

    void Attach(GMimeObject* Object, std::string Data) {
        FOut.Attachments.push_back({FileName(Object).value_or(""), TypeName(Object), std::move(Data)});
    }

    // The version of an alternative to show: the first plain text part, else
    // the first with any text to show; -2 for none.
    static int PreferredAlternative(GMimeMultipart* Multi, std::size_t Depth) {
        const int count = g_mime_multipart_get_count(Multi);
        for (int i = 0; i < count; ++i) {
            GMimeObject* part = g_mime_multipart_get_part(Multi, i);
            if (IsShownText(part) && !IsHtml(part)) return i;
        }
        std::size_t budget = MaxParts;
        for (int i = 0; i < count; ++i) {
            if (HasShownText(g_mime_multipart_get_part(Multi, i), Depth + 1, budget)) return i;
        }
        return -2;
    }

    static bool HasShownText(GMimeObject* Object, std::size_t Depth, std::size_t& Budget) {
        if (Budget == 0) return false;
        --Budget;
        if (!GMIME_IS_MULTIPART(Object)) return IsShownText(Object);
        if (Depth >= MaxDepth) return false;
        GMimeMultipart* multi = GMIME_MULTIPART(Object);
        const int count = g_mime_multipart_get_count(multi);
        for (int i = 0; i < count; ++i) {
            if (HasShownText(g_mime_multipart_get_part(multi, i), Depth + 1, Budget)) return true;
        }
        return false;
    }

    // The part a multipart/related starts with: the one its "start"
    // parameter names by Content-ID, else the first (RFC 2387).
    static int StartPart(GMimeObject* Object, GMimeMultipart* Multi) {
        const char* start = g_mime_object_get_content_type_parameter(Object, "start");
        if (start == nullptr) return 0;
        std::string_view id = start;
        while (!id.empty() && (IsBlank(id.front()) || id.front() == '<')) id.remove_prefix(1);
        while (!id.empty() && (IsBlank(id.back()) || id.back() == '>')) id.remove_suffix(1);
        const int count = g_mime_multipart_get_count(Multi);
        for (int i = 0; i < count; ++i) {
            const char* own = g_mime_object_get_content_id(g_mime_multipart_get_part(Multi, i));
            if (own != nullptr && id == own) return i;
        }
        return 0;
    }

    // The part's file name: Content-Disposition's "filename", else
    // Content-Type's "name"; RFC 2231 values through the caller's text
    // reading with their charset, plain ones as header text.
    std::optional<std::string> FileName(GMimeObject* Object) const {
        static constexpr std::pair<const char*, std::string_view> kPlaces[] = {
            {"Content-Disposition", "filename"}, {"Content-Type", "name"}};
        for (const auto& [field, parameter] : kPlaces) {
            const std::string value = RawHeader(Object, field);
            if (value.empty()) continue;
            const std::optional<TParameterText> text = ParameterText(ReadParameters(value), parameter);
            if (!text) continue;
            return text->Extended ? ReadText(FReader, text->Bytes, text->Charset) : ReadHeader(FReader, text->Bytes);
        }
        return std::nullopt;
    }

    void AddMessagePart(GMimeMessagePart* Part) {
        std::string bytes;
        if (GMimeMessage* inner = g_mime_message_part_get_message(Part)) {
            TRef<GMimeStream> out(g_mime_stream_mem_new());
            g_mime_object_write_to_stream(GMIME_OBJECT(inner), nullptr, out.get());
            bytes = ByteArrayText(out.get());
        }
        Attach(GMIME_OBJECT(Part), std::move(bytes));
    }

    TMessage& FOut;
    const TReader& FReader;
    std::size_t FSeen = 0;
};

}  // namespace

TMessage ParseMessage(std::string_view Message, const TReader& Reader) {
    InitOnce();
    TMessage out;
    TRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(Message.data(), Message.size()));
    TRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
    TRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), nullptr));
    if (!message) {
        // Not even a header could be read: the bytes are the text.
        out.Body = ReadText(Reader, Message, "");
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
        TWalker(out, Reader).Walk(body);
    }
    return out;
}

}  // namespace mailview
