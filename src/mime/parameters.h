#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Most sections of one RFC 2231 continued parameter that are read
// (`name*0` to `name*127`); later sections are ignored.
inline constexpr std::size_t kMaxParameterSections = 128;

// Parameter `name` (ASCII case ignored) of a structured header value such as
// `attachment; filename*=utf-8''%E5%8F%91%E7%A5%A8.pdf`, as UTF-8 text, or
// nullopt when it is absent. Fold line breaks are removed, a quoted value is
// unquoted, and the RFC 2231 forms are decoded: `name*=charset'lang'%XX`,
// continuations `name*0`, `name*1*` ... joined in number order. When both an
// RFC 2231 form and a plain `name` are present the RFC 2231 form wins (a
// sender adds the plain one as a fallback for old readers); among equals the
// first one wins. Bytes outside ASCII that stand raw in the header become one
// U+FFFD each; percent-encoded bytes that are invalid in their charset, or in
// UTF-8 when the charset is missing or unknown, become U+FFFD. Never fails;
// linear in the length of the value.
std::optional<std::string> find_parameter(std::string_view header_value, std::string_view name);

}  // namespace orvane
