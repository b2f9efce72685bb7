#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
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

// For EXPECT_SAME_LINES: on a difference, names the first line that differs
// and shows it with a few lines of context from both sides, as text. A plain
// EXPECT_EQ prints both vectors as escapes and cuts them after 32 elements,
// so a change late in a long log would not be shown at all.
inline ::testing::AssertionResult same_lines(const char* actual_text, const char* expected_text, const Lines& actual,
                                             const Lines& expected) {
  if (actual == expected) return ::testing::AssertionSuccess();
  const std::size_t common = std::min(actual.size(), expected.size());
  std::size_t first = 0;
  while (first < common && actual[first] == expected[first]) ++first;
  constexpr std::size_t kContext = 3;
  const std::size_t from = first > kContext ? first - kContext : 0;
  auto show = [&](const Lines& lines, std::size_t to) {
    std::string out;
    for (std::size_t i = from; i < std::min(lines.size(), to); ++i) {
      out += (i == first ? "  > " : "    ") + std::to_string(i + 1) + ": " + lines[i] + "\n";
    }
    if (first >= lines.size()) out += "  > " + std::to_string(first + 1) + ": (no more lines)\n";
    return out;
  };
  const std::size_t to = first + kContext + 1;
  return ::testing::AssertionFailure() << actual_text << " and " << expected_text << " differ from line " << first + 1
                                       << " (of " << actual.size() << " and " << expected.size() << ")\n"
                                       << actual_text << ":\n"
                                       << show(actual, to) << expected_text << ":\n"
                                       << show(expected, to);
}

}  // namespace orvane::testing

#define EXPECT_SAME_LINES(actual, expected) EXPECT_PRED_FORMAT2(::orvane::testing::same_lines, actual, expected)
