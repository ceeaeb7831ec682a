#pragma once
// Bearer tokens for tests: JSON Web Tokens signed with HS256, as a Dovecot
// with local token validation (DovecotServer::EnableOAuth2) checks them.

#include <cstdint>
#include <string>

namespace testsupport {

// Standard base64 with padding.
std::string Base64(const std::string& bytes);
// Base64url without padding (RFC 7515).
std::string Base64Url(const std::string& bytes);

struct JwtClaims {
    std::string Issuer;
    std::string Email;
    std::int64_t IssuedAt = 0;   // seconds since 1970
    std::int64_t Expires = 0;
};
// header.payload.signature with {"alg":"HS256","typ":"JWT"} and the claims
// iss, sub and email (both the user), iat, nbf (= iat) and exp, signed with `key`.
std::string SignedJwt(const std::string& key, const JwtClaims& claims);

// Seconds since 1970, now.
std::int64_t UnixNow();

}  // namespace testsupport
