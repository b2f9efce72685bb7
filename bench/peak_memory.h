#pragma once

#include <fstream>
#include <string>

namespace orvane::bench {

// The process's peak resident set so far, in KiB (Linux: /proc/self/status,
// VmHWM); 0 where the system does not tell.
inline long peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    long value = 0;
    if (key == "VmHWM:" && status >> value) return value;
  }
  return 0;
}

}  // namespace orvane::bench
