#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The rewrite of one `"directory": "value"` occurrence: the key, a colon,
// exactly one space, and the value with every odd run of backslashes given
// one more backslash, so that an unescaped Windows path becomes valid JSON
// while an escaped one stays as it is.
std::string fix_directory_path(std::string_view value);

// Applies fix_directory_path to every `"directory"\s*:\s*"..."` occurrence
// of the text, white space taken in the Unicode sense; everything else
// stays byte for byte.
std::string repair_directory_escapes(std::string_view text);

}  // namespace orvane
