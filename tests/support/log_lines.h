#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace orvane::test_support {

// Log lines as a test expects them, written as the steps that make them up:
// kConnecting + kLoggedIn + Lines{"发现 1 封新邮件"} + ...
using Lines = std::vector<std::string>;

inline Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Expected lines followed by matchers, for ElementsAreArray:
// share_steps(dir) + LineMatchers{StartsWith("创建网络路径失败: "), ...}.
using LineMatchers = std::vector<::testing::Matcher<std::string>>;

inline LineMatchers operator+(const Lines& a, LineMatchers b) {
  b.insert(b.begin(), a.begin(), a.end());
  return b;
}

// The lines with which the filing opens a network folder, before it says
// whether the folder was there, made or usable.
inline Lines share_steps(const std::string& path) {
  return {"处理网络路径: " + path, "网络认证功能已移除，跳过身份验证"};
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

}  // namespace orvane::test_support

#define EXPECT_SAME_LINES(actual, expected) EXPECT_PRED_FORMAT2(::orvane::test_support::same_lines, actual, expected)
