#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// `text` with every character that could break a log line or act on a
// terminal shown as a visible escape: line feed, carriage return and tab as
// \n \r \t, the other C0 controls and DEL as \x1B, the C1 controls, the line
// and paragraph separators, the bidirectional controls and every other
// character that displays as nothing (Unicode's default-ignorable ones:
// U+200B, U+FEFF, the tag characters ...) as \u202E or \U000E0041, and a
// byte that is not UTF-8 as \xFF. Everything else, backslashes included,
// stays as it is. Text from a message or a server goes into log lines this
// way, so that "a\n[2024-01-15 10:31:00] [INFO] ..." in a subject cannot pass
// for a record of its own.
std::string visible_text(std::string_view text);

// The same, but when the shown text would exceed `max_bytes` it ends, on a
// whole character or escape, with "…（已截断，原文共 {n} 字节）": a 25 MB
// subject costs a log line of a few kilobytes, not 100 MB, and no time
// beyond the kept part is spent on it.
std::string visible_text(std::string_view text, std::size_t max_bytes);

// A value taken from a message (a subject, a sender, a header's text) as it
// is formatted into a record: shown as visible_text shows it, except that a
// backslash the sender wrote is doubled, so that "\\n" in a subject cannot
// be read as an escaped line feed; and cut after `max_code_points`
// characters with "…（已截断，原文共 {n} 字节）", so that one value cannot
// take the whole record. The record's own escaping leaves the result as it
// is; paths and other text of this system keep their backslashes single.
inline constexpr std::size_t kMailTextMaxCodePoints = 4000;
std::string mail_text(std::string_view value, std::size_t max_code_points = kMailTextMaxCodePoints);

}  // namespace orvane
