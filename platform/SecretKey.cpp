#include "SecretKey.h"

#include <sodium.h>

namespace platform {

SecretKey::~SecretKey()
{
    Wipe();
}

bool SecretKey::MakeRandom(SecretKey& Out)
{
    static const bool Ready = sodium_init() >= 0;
    if (!Ready)
        return false;
    randombytes_buf(Out.Bytes.data(), Out.Bytes.size());
    return true;
}

bool SecretKey::operator==(const SecretKey& Other) const
{
    return sodium_memcmp(Bytes.data(), Other.Bytes.data(), Bytes.size()) == 0;
}

void SecretKey::Wipe()
{
    sodium_memzero(Bytes.data(), Bytes.size());
}

}  // namespace platform
