#pragma once
// The client's side of SASL over POP3 AUTH (RFC 5034): base64, the initial
// responses of the bearer-token mechanisms XOAUTH2 and OAUTHBEARER
// (RFC 7628), the answer that ends a refused exchange, and the mechanism
// names a CAPA "SASL" line lists. Pure functions over byte strings.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pop3 {

// Standard base64 (RFC 4648, with "=" padding, no line breaks).
std::string Base64Encode(std::string_view Bytes);
// The bytes of a base64 text; blanks around it are ignored, anything else
// that is not base64 (or a wrong padding) gives nothing.
std::optional<std::string> Base64Decode(std::string_view Text);

// The mechanisms a bearer token is sent with.
inline constexpr std::string_view kXOAuth2 = "XOAUTH2";
inline constexpr std::string_view kOAuthBearer = "OAUTHBEARER";

// "user=" User "\x01auth=Bearer " Token "\x01\x01", unencoded. Nothing when
// the user name or the token holds a control byte (the separators could be
// forged with it).
std::optional<std::string> XOAuth2Response(std::string_view User, std::string_view Token);
// "n,a=" User ",\x01auth=Bearer " Token "\x01\x01" (RFC 7628), unencoded,
// with "," and "=" in the user name written "=2C" and "=3D" (RFC 5801).
// Nothing on a control byte, as above.
std::optional<std::string> OAuthBearerResponse(std::string_view User, std::string_view Token);

// What the client sends to a challenge it has no more to say to: XOAUTH2 an
// empty line, OAUTHBEARER a single 0x01 ("AQ==", RFC 7628), any other
// mechanism the cancel "*" (RFC 5034). Without the line end.
std::string AbortLine(std::string_view Mechanism);

// A mechanism name as SASL allows it (RFC 4422: 1 to 20 of A-Z, 0-9, "-",
// "_"; lower case is taken as upper case).
bool IsMechanismName(std::string_view Name);

// The mechanisms of a capability line "SASL PLAIN XOAUTH2 ..." (RFC 2449),
// upper-cased; nothing for a line that is not a SASL line.
std::vector<std::string> SaslMechanisms(std::string_view CapabilityLine);

// The text of a "+ " continuation line (the line less "+" and one blank),
// or nothing when the line is no continuation ("+OK" and "-ERR" are not).
std::optional<std::string> ContinuationText(std::string_view Line);

}  // namespace pop3
