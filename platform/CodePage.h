#pragma once
// Conversion between the Windows-1251 byte strings the mail component works
// with and the Unicode text Qt shows. Bytes stay bytes until they are shown.

#include <QString>
#include <string>
#include <string_view>

namespace platform {

// Windows-1251 bytes to Unicode, through Qt's (ICU) decoder.
QString FromWin1251(std::string_view Bytes);
// Unicode to Windows-1251 bytes; characters without a Windows-1251 form
// become '?'.
std::string ToWin1251(const QString& Text);
// The bytes of a user name or password for the server: Windows-1251 when it
// holds every character of Text, else UTF-8, so no character is ever sent
// as '?'.
std::string ToWireText(const QString& Text);

}  // namespace platform
