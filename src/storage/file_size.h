#pragma once

#include <cstdint>
#include <string>

namespace orvane {

// A size for the log: "0 B", else the value in the largest of B, KB, MB, GB,
// TB (steps of 1024) that leaves it at least 1, with two decimals and ties to
// the even digit: 1152 gives "1.12 KB", 1048575 gives "1024.00 KB" (the unit
// is chosen before rounding).
std::string format_file_size(std::uint64_t size);

}  // namespace orvane
