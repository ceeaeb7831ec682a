#pragma once
// The random per-user key behind the stored password. It wipes its bytes when
// it goes away, whichever copy that is.

#include <array>
#include <cstddef>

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
};

}  // namespace platform
