// libFuzzer target of the message view's reading: any bytes as a whole
// message (MIME structure, transfer encodings, charsets, HTML to text), and
// as an HTML document alone. It must neither crash nor hang, and it lists
// no more parts than the limit.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "MailView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    // The first byte picks how undeclared text is read: by a caller's
    // conversion (here the bytes as they are) or by the reader's own.
    const bool caller = Size > 0 && (Data[0] & 1) != 0;
    const mailview::TUndeclaredToUtf8 asTheyAre = [](std::string_view Bytes) { return std::string(Bytes); };
    const mailview::TMessage message = mailview::ParseMessage(input, caller ? asTheyAre : nullptr);
    if (message.Attachments.size() > mailview::MaxParts) __builtin_trap();
    mailview::HtmlToText(input);
    return 0;
}
