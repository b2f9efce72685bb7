#pragma once

#include <string_view>

namespace orvane {

// Writes UTF-8 text to standard error at once, unbuffered. On a Windows
// console the text goes in as UTF-16, so Chinese reads right whatever the
// console's code page; redirected to a file or a pipe it stays UTF-8 bytes on
// every host. Nothing happens when the process has no standard error. Throws
// std::system_error when the write fails.
void write_standard_error(std::string_view utf8);

}  // namespace orvane
