#pragma once
// Overwrites bytes that held a secret (the password, a PASS command) once
// they are no longer needed, in a way the compiler may not leave out (the C
// library's explicit_bzero, which does for the component what sodium_memzero
// does elsewhere, without a library the component would have to link).

#include <string.h>

#include <string>

namespace pop3 {

inline void Wipe(char* Bytes, std::size_t Length) {
    if (Bytes != nullptr && Length != 0) ::explicit_bzero(Bytes, Length);
}

inline void Wipe(std::string& Text) {
    Wipe(Text.data(), Text.size());
    Text.clear();
}

}  // namespace pop3
