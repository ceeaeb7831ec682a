/*
 * Fills, compares, erases and converts to and from text a 32-byte key, with libsodium doing the
 * work on the bytes.
 */
#include "SecretKey.h"

#include <sodium.h>

#include <QByteArray>

#include <vector>

namespace platform {

SecretKey::~SecretKey()
{
    Wipe();
}

bool SecretKey::MakeRandom(SecretKey& Out)
{
    // Runs once per process. sodium_init gives 1 when already started, so only a negative result
    // is failure, and that answer is kept.
    static const bool Ready = sodium_init() >= 0;
    if (!Ready)
        return false;
    randombytes_buf(Out.Bytes.data(), Out.Bytes.size());
    return true;
}

bool SecretKey::operator==(const SecretKey& Other) const
{
    // Takes the same time wherever the bytes differ, unlike memcmp.
    return sodium_memcmp(Bytes.data(), Other.Bytes.data(), Bytes.size()) == 0;
}

void SecretKey::Wipe()
{
    // A plain fill just before destruction could be optimised away; this one is not.
    sodium_memzero(Bytes.data(), Bytes.size());
}

namespace {
constexpr int Base64Variant = sodium_base64_VARIANT_URLSAFE_NO_PADDING;
}

QString SecretKey::ToText() const
{
    // The length counts the closing zero: 32 bytes need 43 characters, so 44.
    std::vector<char> Text(sodium_base64_ENCODED_LEN(Size, Base64Variant));
    sodium_bin2base64(Text.data(), Text.size(), Bytes.data(), Bytes.size(), Base64Variant);
    const QString Out = QString::fromLatin1(Text.data());
    sodium_memzero(Text.data(), Text.size());
    return Out;
}

std::optional<SecretKey> SecretKey::FromText(const QString& Text)
{
    QByteArray Latin = Text.toLatin1();
    SecretKey Key;
    size_t Got = 0;
    const int Rc = sodium_base642bin(Key.Bytes.data(), Key.Bytes.size(), Latin.constData(),
                                     static_cast<size_t>(Latin.size()), nullptr, &Got, nullptr, Base64Variant);
    if (!Latin.isEmpty())
        sodium_memzero(Latin.data(), static_cast<size_t>(Latin.size()));
    // Short text can decode without error: 40 characters give 30 bytes, and empty text gives none.
    if (Rc != 0 || Got != Size)
        return std::nullopt;
    return Key;
}

}  // namespace platform
