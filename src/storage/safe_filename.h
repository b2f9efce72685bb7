#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// A decoded attachment name made usable as a Windows file name that shows
// what it is, the same on every host: each of < > : " / \ | ? *, every C0
// control (U+0000-U+001F), DEL and every bidirectional control becomes "_";
// dots and spaces at the end go, as Windows would drop them; a name over 200
// code points is cut to 200, keeping an extension of up to 16 code points
// whole. Never fails; linear in the name's length.
std::string safe_filename(std::string_view name);

// Splits one path component into stem and extension as Windows path
// functions do: the extension runs from the last "." to the end, provided a
// character other than "." stands before that dot. "a.tar.gz" gives
// {"a.tar", ".gz"}, "a." gives {"a", "."}, ".profile" and "..x" have no
// extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

// split_extension, but an extension of more than 16 code points is taken to
// be part of the name, not a type ("report.2024-01-15 final version"): it
// is neither kept whole when the name is cut nor numbered behind.
std::pair<std::string_view, std::string_view> split_short_extension(std::string_view name);

}  // namespace orvane
