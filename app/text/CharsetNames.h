#pragma once
// Charset names as mailers write them, turned into the names the converter
// (iconv) knows. Plain C++: the message reader's thread and the fuzzer use
// it as well as the window.

#include <string>
#include <string_view>

// The converter's name for Label, a charset name from a message (any case,
// blanks around it ignored): the labels of the WHATWG Encoding Standard,
// the spellings Russian mailers add ("win-1251", "cp-1251", "latin-1"), and
// any other name the converter itself knows. Empty for a label nobody knows.
//
// Unlike a web page, a message labelled "us-ascii" promises 7-bit text: that
// label (and "ascii") stays US-ASCII, so 8-bit bytes under it do not fit it.
std::string CharsetName(std::string_view Label);
