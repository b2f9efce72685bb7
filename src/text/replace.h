#pragma once

#include <string>
#include <string_view>

namespace orvane {

// Every non-overlapping `from` (not empty) replaced by `to`, scanning left to
// right and going on behind each replacement: three backslashes with each
// pair made one give two backslashes, not one.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to);

}  // namespace orvane
