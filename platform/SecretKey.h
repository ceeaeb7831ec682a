#pragma once
// The random per-user key behind the stored password. It wipes its bytes when
// it goes away, whichever copy that is.

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace platform {

struct SecretKey {
    static constexpr std::size_t Size = 32;
    std::array<unsigned char, Size> Bytes{};

    SecretKey() = default;
    SecretKey(const SecretKey&) = default;
    SecretKey& operator=(const SecretKey&) = default;
    ~SecretKey();

    // A new key from the system's random source. False when the encryption
    // library cannot start.
    static bool MakeRandom(SecretKey& Out);

    bool operator==(const SecretKey& Other) const;
    void Wipe();

    // The key as printable text (URL-safe base64 without padding), for a
    // store that keeps text; and back. nullopt when Text is not a key.
    QString ToText() const;
    static std::optional<SecretKey> FromText(const QString& Text);
};

}  // namespace platform
