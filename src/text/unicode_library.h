#pragma once

#include <string>

namespace orvane {

// The Unicode library the program runs with, with its version ("ICU 72.1").
std::string unicode_library_version();

}  // namespace orvane
