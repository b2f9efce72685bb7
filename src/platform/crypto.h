#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane {

// `count` bytes from the system's cryptographically secure generator;
// throws std::runtime_error when it has none to give.
std::string random_bytes(std::size_t count);

// The SHA-256 digest of `bytes`: 32 raw bytes.
std::string sha256(std::string_view bytes);

}  // namespace orvane
