// libFuzzer target of the message view's reading: any bytes as a whole
// message (MIME structure, transfer encodings, charsets, HTML to text), and
// as an HTML document alone. It must neither crash nor hang; what it gives
// must hold together.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "MailView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    // The first byte picks how undeclared text is read, as the window's choice does.
    const bool keep = Size > 0 && (Data[0] & 1) != 0;
    const mailview::TUndeclaredToUtf8 undeclared = [keep](std::string_view Bytes) {
        return keep ? std::string(Bytes) : std::string();
    };
    const mailview::TMessage message = mailview::ParseMessage(input, keep ? undeclared : nullptr);
    if (message.Attachments.size() > mailview::MaxParts) __builtin_trap();
    if (message.BodyKind == mailview::TBodyKind::None && !message.Body.empty()) __builtin_trap();
    mailview::HtmlToText(input);
    return 0;
}
