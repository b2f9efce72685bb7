/*
 * Checks find_parameter, which reads one named parameter out of a header value such as that of
 * Content-Disposition. The table runs from plain and quoted values to the RFC 2231 forms, where a
 * trailing * marks a charset and percent escapes, and numbered names are sections of one value.
 * Two more tests use huge values to hold the limit on sections and the running time.
 */
#include "mime/parameters.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(FindParameter, ReadsPlainQuotedAndRfc2231Forms) {
  struct Case {
    const char* name;
    std::string_view value;
    std::string_view parameter;
    std::optional<std::string_view> expected;
  };
  // Percent escapes of all sections are turned into bytes before the charset is applied: %E5%8F
  // and %91 lie in different sections and make 发 together. The same three bytes written raw give
  // three U+FFFD, although they would be valid UTF-8, because raw bytes are replaced one by one.
  const Case cases[] = {
      {"quoted", "attachment; filename=\"a b.pdf\"", "filename", "a b.pdf"},
      {"token, name case ignored", "attachment; FileName=a.pdf", "filename", "a.pdf"},
      {"blanks around equals", "attachment; filename = \"a.pdf\" ", "filename", "a.pdf"},
      {"absent", "attachment; size=10", "filename", std::nullopt},
      {"not a prefix match", "attachment; filenames=a.pdf", "filename", std::nullopt},
      {"empty", "attachment; filename=\"\"", "filename", ""},
      {"semicolon inside quotes", "attachment; filename=\"a;b.pdf\"; size=3", "filename", "a;b.pdf"},
      {"escaped quote", R"(attachment; filename="say \"hi\".txt")", "filename", "say \"hi\".txt"},
      {"windows path keeps its backslashes", R"(attachment; filename="C:\temp\a.pdf")", "filename", R"(C:\temp\a.pdf)"},
      {"unterminated quote", "attachment; filename=\"a.pdf", "filename", "a.pdf"},
      {"comment after the quotes", "attachment; filename=\"a.pdf\" (scan)", "filename", "a.pdf"},
      {"first of two", "text/plain; charset=gbk; charset=utf-8", "charset", "gbk"},
      {"missing disposition type", "filename=\"a.pdf\"", "filename", "a.pdf"},
      {"folded", "attachment;\r\n filename=\"very long\r\n name.pdf\"", "filename", "very long name.pdf"},
      {"extended utf-8", "attachment; filename*=UTF-8''%E5%8F%91%E7%A5%A8.pdf", "filename", "发票.pdf"},
      {"extended with language", "attachment; filename*=utf-8'zh-cn'%E5%8F%91%E7%A5%A8.pdf", "filename", "发票.pdf"},
      {"extended gb18030", "attachment; filename*=gb18030''%B7%A2%C6%B1.pdf", "filename", "发票.pdf"},
      {"extended, quoted anyway", "attachment; filename*=\"utf-8''%E5%8F%91.pdf\"", "filename", "发.pdf"},
      {"extended beats plain", "attachment; filename=\"fallback.pdf\"; filename*=utf-8''%E5%8F%91.pdf", "filename",
       "发.pdf"},
      {"continuations", "attachment; filename*0=\"annual \"; filename*1=\"report.pdf\"", "filename",
       "annual report.pdf"},
      {"encoded continuations split inside a character",
       "attachment;\r\n filename*0*=UTF-8''%E5%8F;\r\n filename*1*=%91%E7%A5%A8.pdf", "filename", "发票.pdf"},
      {"plain section is not percent-decoded", "attachment; filename*0*=utf-8''%E5%8F%91; filename*1=%41.pdf",
       "filename", "发%41.pdf"},
      {"sections out of order", "attachment; filename*1=\"b.pdf\"; filename*0=\"a\"", "filename", "ab.pdf"},
      {"unknown charset reads utf-8", "attachment; filename*=x-nonsense''%E5%8F%91.pdf", "filename", "发.pdf"},
      {"no charset reads utf-8", "attachment; filename*=%E5%8F%91.pdf", "filename", "发.pdf"},
      {"invalid bytes become U+FFFD", "attachment; filename*=utf-8''%FFa.pdf", "filename", "\uFFFDa.pdf"},
      {"raw bytes become one U+FFFD each", "attachment; filename=\"\xE5\x8F\x91.pdf\"", "filename",
       "\uFFFD\uFFFD\uFFFD.pdf"},
      {"raw bytes in an extended value", "attachment; filename*=utf-8''\xE5%41", "filename", "\uFFFDA"},
      {"encoded words stay for the caller", "attachment; filename=\"=?utf-8?B?5Y+R?=.pdf\"", "filename",
       "=?utf-8?B?5Y+R?=.pdf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(find_parameter(c.value, c.parameter), c.expected);
  }
}

TEST(FindParameter, ReadsOnlyTheFirstSectionsOfAHugeContinuation) {
  std::string value = "attachment";
  // The sections come in falling order, so the ones that count are the last to be read. A reader
  // that kept the first ones it met would return nothing useful.
  for (int i = 5000; i >= 0; --i) value += "; filename*" + std::to_string(i) + "=x";
  // This number does not fit in 64 bits. If it wrapped to a small section number, a y could show
  // up in the result.
  value += "; filename*99999999999999999999999=y";
  const auto name = find_parameter(value, "filename");
  ASSERT_TRUE(name.has_value());
  // Sections 0 to kMaxParameterSections - 1 are joined and the higher ones are dropped without an
  // error.
  EXPECT_EQ(*name, std::string(kMaxParameterSections, 'x'));
}

TEST(FindParameter, SplitsManyQuotedSemicolonsInLinearTime) {
  // A value with a million semicolons inside one quoted string.
  std::string value = "attachment; filename=\"" + std::string(1'000'000, ';') + "\"; size=1";
  // Checking anew at each semicolon whether it lies inside quotes would take quadratic time here.
  const auto name = find_parameter(value, "filename");
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(name->size(), 1'000'000u);
  // The search for size has to pass the whole quoted string first, and none of its semicolons may
  // end the filename parameter.
  EXPECT_EQ(find_parameter(value, "size"), "1");
}

}  // namespace
}  // namespace orvane
