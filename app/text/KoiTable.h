#pragma once
// KOI8-R to Windows-1251: the program's own table and the byte map built
// from it. Pure functions over bytes; no code page detection.

#include <array>
#include <string>
#include <string_view>

// Entry k holds the KOI8-R byte that shows as Windows-1251 byte 0x80 + k.
// Every byte from 0x80 to 0xFF stands in it exactly once.
extern const std::array<unsigned char, 128> KoiTable;

// Converts KOI8-R text to Windows-1251, byte for byte: bytes below 0x80 stay,
// each byte from 0x80 up becomes the Windows-1251 byte whose table entry it
// is. The result has as many bytes as the text.
std::string KoiToWin1251(std::string_view Text);

// KoiToWin1251 as the window uses it on received text: it never fails
// outward, giving an empty text where the conversion could not be made.
std::string KoiText(std::string_view Text);
