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

}  // namespace orvane
