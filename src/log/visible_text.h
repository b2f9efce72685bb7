#pragma once

#include <string>
#include <string_view>

namespace orvane {

// `text` with every character that could break a log line or act on a
// terminal shown as a visible escape: line feed, carriage return and tab as
// \n \r \t, the other C0 controls and DEL as \x1B, the C1 controls, the line
// and paragraph separators and the bidirectional controls as \u202E, and a
// byte that is not UTF-8 as \xFF. Everything else, backslashes included,
// stays as it is. Text from a message or a server goes into log lines this
// way, so that "a\n[2024-01-15 10:31:00] [INFO] ..." in a subject cannot pass
// for a record of its own.
std::string visible_text(std::string_view text);

}  // namespace orvane
