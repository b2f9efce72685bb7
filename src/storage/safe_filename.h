#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// A decoded attachment name made usable as a Windows file name: each of
// < > : " / \ | ? * becomes "_" (nothing else changes), and a name over 200
// code points is cut to 200 while keeping its extension whole; an extension
// over 200 code points stays whole and only the stem is cut, so that answer is
// longer. Never fails.
std::string safe_filename(std::string_view name);

// Splits one path component into stem and extension as Windows path
// functions do: the extension runs from the last "." to the end, provided a
// character other than "." stands before that dot. "a.tar.gz" gives
// {"a.tar", ".gz"}, "a." gives {"a", "."}, ".profile" and "..x" have no
// extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

}  // namespace orvane
