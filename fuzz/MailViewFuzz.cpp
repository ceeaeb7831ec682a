// libFuzzer target of the message view's reading: any bytes as a whole
// message (MIME structure, transfer encodings, charsets, the text rule,
// HTML to text, parameter values), and as an HTML document alone. It must
// neither crash nor hang, list no more parts than the limit, and give the
// body as well-formed UTF-8 whatever the bytes were.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KoiTable.h"
#include "MailView.h"
#include "TextReading.h"

namespace {

bool IsUtf8(std::string_view Text) {
    for (const char c : Text) {
        if (static_cast<unsigned char>(c) >= 0x80) return IsNonAsciiUtf8(Text);
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
    const std::string_view input(reinterpret_cast<const char*>(Data), Size);
    // The first byte picks the window's Win/Koi choice, and whether the
    // program's text rule reads the text or no reading is given at all.
    const bool koi = Size > 0 && (Data[0] & 1) != 0;
    const bool rule = Size == 0 || (Data[0] & 2) == 0;
    const TRawTextConversion convert = koi ? TRawTextConversion(&KoiText) : TRawTextConversion();
    mailview::TReader reader;
    if (rule) {
        reader.Text = [&convert](std::string_view Bytes, std::string_view Charset) {
            return ReadText(Bytes, Charset, convert);
        };
        reader.Header = [&convert](std::string_view Value) { return ReadText(Value, {}, convert); };
    }
    const mailview::TMessage message = mailview::ParseMessage(input, reader);
    if (message.Attachments.size() > mailview::MaxParts) __builtin_trap();
    if (rule) {
        if (!IsUtf8(message.Body)) __builtin_trap();
        for (const mailview::TAttachment& attachment : message.Attachments) {
            if (!IsUtf8(attachment.Name)) __builtin_trap();
        }
    }
    mailview::HtmlToText(input);
    return 0;
}
