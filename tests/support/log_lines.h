#pragma once

#include <string>
#include <vector>

namespace orvane::testing {

// Log lines as a test expects them, written as the steps that make them up:
// kConnecting + kLoggedIn + Lines{"发现 1 封新邮件"} + ...
using Lines = std::vector<std::string>;

inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace orvane::testing
