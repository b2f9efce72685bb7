#pragma once

#include <string>
#include <string_view>

namespace orvane {

// What a server's challenge to a refused OAuth2 login says, for the failure
// line: the decoded challenge (RFC 7628: a JSON object such as
// {"status":"invalid_token","scope":"..."}) as "scope ..., status
// invalid_token", its first ten members in the order of their names, each value shown without walking it (a nested
// one by its kind and size); anything that is not such an object, nested
// deeper than the outside JSON reader takes included, as the decoded text
// itself. The caller escapes and shortens the result as it does all server
// text.
std::string bearer_challenge_text(std::string_view decoded);

}  // namespace orvane
