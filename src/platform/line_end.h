#pragma once

#include <string>
#include <string_view>

namespace orvane {

// The host's text line end: "\n" on POSIX, "\r\n" on Windows.
extern const std::string_view kTextLineEnd;

// The text with every line feed written as the host's line end, so that a
// message of several lines reads the same as the record ends around it.
std::string with_platform_line_ends(std::string_view text);

}  // namespace orvane
