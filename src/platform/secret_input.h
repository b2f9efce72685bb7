#pragma once

#include <optional>
#include <string>

namespace orvane {

// One line of secret input without its line end: typed on the console with
// echo switched off (the prompt already written by the caller), or read
// from standard input when that is a file or a pipe. nullopt when the input
// ends before any character. Throws std::system_error when it cannot be
// read.
std::optional<std::string> read_secret_line();

}  // namespace orvane
