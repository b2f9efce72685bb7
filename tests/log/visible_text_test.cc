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
      {"what shows as nothing", "发\u200B票\u200C\u200D\u2060\uFEFF\u034F\u115F\u3164\u00AD",
       R"(发\u200B票\u200C\u200D\u2060\uFEFF\u034F\u115F\u3164\u00AD)"},
      {"tag characters", "a\U000E0041\U000E007F", R"(a\U000E0041\U000E007F)"},
      {"their neighbours stay", "\u2027\u202F\u00A0\u3000\u3165", "\u2027\u202F\u00A0\u3000\u3165"},
      {"bytes that are not UTF-8", "a\xFF\xC2z\x9B", R"(a\xFF\xC2z\x9B)"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(visible_text(c.text), c.shown);
  }
}

// A text too long for a record ends on a whole character or escape, with
// the original size told; what fits is shown as without the limit.
TEST(VisibleText, CutsALongTextOnAWholeCharacter) {
  struct Case {
    const char* what;
    std::string text;
    std::size_t max_bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"fits", "发票", 16, "发票"},
      {"ASCII", std::string(40, 'a'), 20, std::string(11, 'a') + "…（已截断，原文共 40 字节）"},
      {"Chinese", "发票发票发票发票发票", 20, "发票发票" + std::string("…（已截断，原文共 30 字节）")},
      {"escapes", std::string(20, '\n'), 20, std::string(R"(\n\n\n\n\n\n)") + "…（已截断，原文共 20 字节）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(visible_text(c.text, c.max_bytes), c.shown);
  }
  const std::string long_subject(std::size_t{25} << 20, '\x01');
  EXPECT_LE(visible_text(long_subject, 16 * 1024).size(), std::size_t{16 * 1024 + 64});
}

// A value from a message: a backslash the sender wrote is doubled, so that
// it never reads as the start of an escape, and one value is cut after a
// number of characters however short the rest of its record is.
TEST(MailText, TellsTheSendersBackslashesFromEscapesAndIsCapped) {
  struct Case {
    const char* what;
    std::string value;
    std::size_t max_code_points;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text stays", "发票 (1/2) 100%", 100, "发票 (1/2) 100%"},
      {"a line feed is an escape", "a\n[2024-01-15 10:31:00] [INFO] x", 100, R"(a\n[2024-01-15 10:31:00] [INFO] x)"},
      {"a written backslash and n are not", R"(a\n[2024-01-15 10:31:00] [INFO] x)", 100,
       R"(a\\n[2024-01-15 10:31:00] [INFO] x)"},
      {"a written escape of an invisible character", "发\\u200B票 发\u200B票", 100, R"(发\\u200B票 发\u200B票)"},
      {"a share path in a subject", R"(\\fs01\a)", 100, R"(\\\\fs01\\a)"},
      {"cut after the characters", "发票发票发票", 4, "发票发票…（已截断，原文共 18 字节）"},
      {"an escape counts as one character", "\n\n\n", 2,
       R"(\n\n)"
       "…（已截断，原文共 3 字节）"},
      {"exactly the limit", "abcd", 4, "abcd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(mail_text(c.value, c.max_code_points), c.shown);
    // The record's own escaping leaves the shown value as it is.
    EXPECT_EQ(visible_text(mail_text(c.value, c.max_code_points)), c.shown);
  }
  const std::string long_subject(std::size_t{25} << 20, 'a');
  EXPECT_EQ(mail_text(long_subject).size(),
            kMailTextMaxCodePoints + std::string("…（已截断，原文共 26214400 字节）").size());
}

}  // namespace
}  // namespace orvane
