#include "log/visible_text.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(VisibleText, ShowsWhatCouldBreakALineOrDriveATerminal) {
  struct Case {
    const char* what;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text stays", "邮件主题: 发票 (1/2) 100% {x}", "邮件主题: 发票 (1/2) 100% {x}"},
      {"backslashes of a path stay", R"(\\fs01\finance\a.pdf)", R"(\\fs01\finance\a.pdf)"},
      {"a forged record stays on its line", "a\n[2024-01-15 10:31:00] [INFO] x",
       R"(a\n[2024-01-15 10:31:00] [INFO] x)"},
      {"carriage return and tab", "a\r\n\tb", R"(a\r\n\tb)"},
      {"an escape sequence does nothing", "\x1B]0;title\x07\x1B[2J", R"(\x1B]0;title\x07\x1B[2J)"},
      {"NUL and DEL", std::string("a\0b\x7F", 4), R"(a\x00b\x7F)"},
      {"C1 controls", "\xC2\x85\xC2\x9B", R"(\u0085\u009B)"},
      {"line and paragraph separators", "a\u2028b\u2029c", R"(a\u2028b\u2029c)"},
      {"bidirectional controls", "invoice\u202Efdp.exe \u2066\u2069\u061C\u200E\u200F",
       R"(invoice\u202Efdp.exe \u2066\u2069\u061C\u200E\u200F)"},
      {"their neighbours stay", "\u200D\u2027\u202F\u2065\u206A\u00A0", "\u200D\u2027\u202F\u2065\u206A\u00A0"},
      {"bytes that are not UTF-8", "a\xFF\xC2z\x9B", R"(a\xFF\xC2z\x9B)"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(visible_text(c.text), c.shown);
  }
}

}  // namespace
}  // namespace orvane
