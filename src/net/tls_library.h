#pragma once

#include <string>

namespace orvane {

// The TLS library the program runs with, as it names itself
// ("OpenSSL 3.0.20 1 Jun 2026"): what a security advisory is checked against.
std::string tls_library_version();

}  // namespace orvane
