#pragma once
// Where the password key is kept. PasswordProtection asks its store for the
// keys that may open a stored value and for the key to protect a new one with.

#include "KeyFault.h"
#include "SecretKey.h"

#include <optional>
#include <vector>

namespace platform {

class KeyStore {
public:
    virtual ~KeyStore() = default;

    // Every key a stored value may have been protected with, the key of
    // KeyToProtect first. Never makes a key. Empty when there is none; Fault
    // then tells why, if something is wrong rather than merely missing.
    virtual std::vector<SecretKey> KeysToOpen(KeyFault* Fault = nullptr) = 0;

    // The key to protect a value with, made when there is none yet. nullopt
    // with Fault set when no key can be had.
    virtual std::optional<SecretKey> KeyToProtect(KeyFault* Fault = nullptr) = 0;
};

}  // namespace platform
