/*
 * Builds HS256 tokens from text: SignedJwt encodes header and claims with Base64Url, joins them
 * with a dot and appends the HMAC of that joined text, encoded the same way.
 */
#include "TestJwt.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <chrono>
#include <stdexcept>

namespace testsupport {

std::string Base64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, then a NUL, which needs the
    // extra byte. For 4 input bytes the buffer is 4 * 2 + 1 = 9 long, and the resize to the
    // returned 8 drops the NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string Base64Url(const std::string& bytes) {
    std::string out = Base64(bytes);
    while (!out.empty() && out.back() == '=') out.pop_back();
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    return out;
}

std::string SignedJwt(const std::string& key, const JwtClaims& claims) {
    const std::string header = Base64Url(R"({"alg":"HS256","typ":"JWT"})");
    // Issuer and Email go into the JSON unescaped, so they must not contain quotes or backslashes.
    const std::string payload =
        Base64Url("{\"iss\":\"" + claims.Issuer + "\",\"sub\":\"" + claims.Email + "\",\"email\":\"" + claims.Email +
                  "\",\"iat\":" + std::to_string(claims.IssuedAt) + ",\"nbf\":" + std::to_string(claims.IssuedAt) +
                  ",\"exp\":" + std::to_string(claims.Expires) + "}");
    const std::string input = header + "." + payload;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int macLength = 0;
    if (HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
             reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &macLength) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    // The MAC is raw binary that may contain NUL bytes, so its length is passed explicitly.
    return input + "." + Base64Url(std::string(reinterpret_cast<char*>(mac), macLength));
}

std::int64_t UnixNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace testsupport
