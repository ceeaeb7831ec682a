#pragma once
// Parameters of a Content-Type or Content-Disposition field, read from the
// field's raw value, and file names put together from them (RFC 2231
// continuations and charsets included). Plain C++ over bytes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mailview {

struct TParameter {
    std::string Name;   // lower case, "*0*" and the like included
    std::string Value;  // a quoted string unquoted
};

// The parameters after the first ";" of Field, a raw, unfolded field value.
// Malformed parameters are skipped; reading never fails.
std::vector<TParameter> ReadParameters(std::string_view Field);

// A parameter value before the reader's charset decision: either the bytes
// of an RFC 2231 value with its charset (maybe empty), or a plain value as
// written.
struct TParameterText {
    bool Extended = false;
    std::string Charset;
    std::string Bytes;
};

// The value of parameter Name (lower case) in Parameters: its RFC 2231 form
// (whole, or in numbered segments) before a plain one. A first segment that
// lacks its "charset'language'" prefix keeps its text, with no charset.
std::optional<TParameterText> ParameterText(const std::vector<TParameter>& Parameters, std::string_view Name);

// Whether Field's media type is well formed: "type/subtype", both tokens.
bool IsValidMediaType(std::string_view Field);

}  // namespace mailview
