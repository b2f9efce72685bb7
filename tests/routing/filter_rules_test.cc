/*
 * Pins how check_email_filter picks a rule for one mail and what it reports back. Each test parses
 * a JSON configuration, calls the filter with a sender, subject and body, and compares the
 * verdict, the captured log lines or both. One table of rules serves two tests and is scanned from
 * the top, so the order of its entries is part of what they expect. The last test covers values of
 * the wrong JSON type, which raise an error only once the scan reaches them.
 */
#include "routing/filter_rules.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.h"

namespace orvane {
namespace {

using Lines = std::vector<std::string>;

// An absent key, null, false, 0 and an empty string, list or object all mean that no rules are
// set. Filled values of those types, such as 5 or true, are errors instead;
// WrongTypesFailWhereUsed holds that half.
TEST(CheckEmailFilter, NoRulesConfigured) {
  const char* const configs[] = {
      "{}",
      R"({"email_filters": null})",
      R"({"email_filters": []})",
      R"({"email_filters": false})",
      R"({"email_filters": 0})",
      R"({"email_filters": ""})",
      R"({"email_filters": {}})",
  };
  for (const char* text : configs) {
    SCOPED_TRACE(text);
    test_support::LogCapture capture;
    const FilterVerdict verdict = check_email_filter("a@b.com", "subject", "body", ConfigDocument::parse(text));
    EXPECT_FALSE(verdict.matched);
    EXPECT_EQ(verdict.directory, std::nullopt);
    EXPECT_EQ(capture.lines(), Lines{"未配置邮件过滤条件"});
  }
}

const char kRules[] = R"({"email_filters": [
  {"sender": "Billing@Vendor.COM", "keywords": ["发票", "Invoice"], "directory": "\\server\\share\\billing"},
  {"sender": "vendor.com", "keywords": ["report", "end start"], "directory": "D:/reports/./2024/"},
  {"sender": "", "keywords": [""], "directory": "D:\\never"},
  {"keywords": [""], "directory": "D:\\never"},
  {"sender": "empty@kw.com", "keywords": [], "directory": "D:\\never"},
  {"sender": "any@kw.com", "keywords": [""], "directory": null},
  {"sender": "nodir@kw.com", "keywords": ["k"]},
  {"sender": "blank@kw.com", "keywords": ["k"], "directory": ""},
  {"sender": "İnfo@Unicode.org", "keywords": ["ΟΔΟΣ", "İstanbul"], "directory": "E:\\intl"}
]})";

struct ScanCase {
  const char* name;
  const char* sender;
  const char* subject;
  const char* body;
  bool matched;
  // Unset both for a mail that matched nothing and for a matching rule whose directory is null, so
  // it has to be read together with matched. An empty string means the directory was missing or
  // blank.
  std::optional<std::string> directory;
  const char* line;
};

TEST(CheckEmailFilter, FirstMatchingRuleWins) {
  const ConfigDocument config = ConfigDocument::parse(kRules);
  const ScanCase cases[] = {
      {"upper-case rule sender inside a display name", "Billing Dept <billing@vendor.com>", "Your INVOICE 42", "", true,
       R"(\\server\share\billing)", "邮件匹配过滤条件 - 发件人: billing@vendor.com, 关键词: 'Invoice'"},
      {"first keyword in list order is logged", "billing@vendor.com", "invoice", "附上发票", true,
       R"(\\server\share\billing)", "邮件匹配过滤条件 - 发件人: billing@vendor.com, 关键词: '发票'"},
      {"sender match without keyword goes on", "billing@vendor.com", "Monthly report", "", true, R"(D:\reports\2024)",
       "邮件匹配过滤条件 - 发件人: vendor.com, 关键词: 'report'"},
      {"domain rule matches a display name", "vendor.com news <x@other.org>", "report", "", true, R"(D:\reports\2024)",
       "邮件匹配过滤条件 - 发件人: vendor.com, 关键词: 'report'"},
      {"subject and body joined by one space", "x@vendor.com", "the end", "start here", true, R"(D:\reports\2024)",
       "邮件匹配过滤条件 - 发件人: vendor.com, 关键词: 'end start'"},
      {"no space without the join", "x@vendor.com", "the end", "xstart", false, std::nullopt, "邮件不匹配任何过滤条件"},
      {"empty and missing senders never match", "someone@else.org", "anything", "", false, std::nullopt,
       "邮件不匹配任何过滤条件"},
      {"empty keyword list never matches", "empty@kw.com", "anything", "", false, std::nullopt,
       "邮件不匹配任何过滤条件"},
      {"empty keyword matches, null directory", "any@kw.com", "", "", true, std::nullopt,
       "邮件匹配过滤条件 - 发件人: any@kw.com, 关键词: ''"},
      {"missing directory", "nodir@kw.com", "k", "", true, "", "邮件匹配过滤条件 - 发件人: nodir@kw.com, 关键词: 'k'"},
      {"empty directory", "blank@kw.com", "", "k", true, "", "邮件匹配过滤条件 - 发件人: blank@kw.com, 关键词: 'k'"},
      // "İ" lower-cases to "i" plus U+0307, so a plain "info" sender does not
      // contain the rule's sender; the final sigma of "ΟΔΟΣ" becomes "ς".
      {"full case mapping of sender", "info@unicode.org", "οδος", "", false, std::nullopt, "邮件不匹配任何过滤条件"},
      {"full case mapping of keyword", "İNFO@UNICODE.ORG", "Η οδος", "", true, R"(E:\intl)",
       "邮件匹配过滤条件 - 发件人: i̇nfo@unicode.org, 关键词: 'ΟΔΟΣ'"},
      {"dotted capital I in both", "i̇nfo@unicode.org", "", "welcome to İSTANBUL", true, R"(E:\intl)",
       "邮件匹配过滤条件 - 发件人: i̇nfo@unicode.org, 关键词: 'İstanbul'"},
  };
  for (const ScanCase& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::LogCapture capture;
    const FilterVerdict verdict = check_email_filter(c.sender, c.subject, c.body, config);
    EXPECT_EQ(verdict.matched, c.matched);
    EXPECT_EQ(verdict.directory, c.directory);
    EXPECT_EQ(capture.lines(), Lines{c.line});
  }
}

// The verdict names what decided it: the rule counted from 0, passing over
// a rule whose sender matched without a keyword, and the keyword as
// configured.
TEST(CheckEmailFilter, VerdictNamesTheDecidingRuleAndKeyword) {
  const ConfigDocument config = ConfigDocument::parse(kRules);
  test_support::LogCapture capture;
  const FilterVerdict first = check_email_filter("billing@vendor.com", "", "附上发票", config);
  EXPECT_EQ(first.rule_index, 0u);
  EXPECT_EQ(first.keyword, "发票");
  const FilterVerdict second = check_email_filter("billing@vendor.com", "THE END", "start", config);
  EXPECT_EQ(second.rule_index, 1u);
  EXPECT_EQ(second.keyword, "end start");
  const FilterVerdict none = check_email_filter("billing@vendor.com", "nothing", "", config);
  // Index 0 is a real answer, as the first verdict shows, so a mail without a match needs an unset
  // index, not a zero.
  EXPECT_EQ(none.rule_index, std::nullopt);
  EXPECT_EQ(none.keyword, std::nullopt);
}

// The joining space is added even before an empty body: "the end" becomes "the end ", in which the
// keyword "end " is found. The keyword must therefore not be trimmed either.
TEST(CheckEmailFilter, EmptyBodyLeavesTrailingSpace) {
  const ConfigDocument config =
      ConfigDocument::parse(R"({"email_filters": [{"sender": "a", "keywords": ["end "], "directory": "x"}]})");
  test_support::LogCapture capture;
  EXPECT_TRUE(check_email_filter("a@b.com", "the end", "", config).matched);
  EXPECT_EQ(capture.lines(), Lines{"邮件匹配过滤条件 - 发件人: a, 关键词: 'end '"});
}

// Wrong JSON types fail the call where the value is used; nothing is logged
// by the filter, the caller reports the description.
TEST(CheckEmailFilter, WrongTypesFailWhereUsed) {
  struct Case {
    const char* filters;
    const char* subject;
    const char* error;  // nullptr: no failure, because the value is never used
  };
  // Messages count rules and keywords from 1, unlike rule_index. The order of checks shows in
  // pairs: ["x", 5, "k"] fails at item 2 because "x" is not in the text, while ["k", 5] matches at
  // item 1 and stops. Likewise keywords are checked only after the sender matched, and directory
  // only after a keyword did. A null sender is an error, though a missing one merely never
  // matches.
  const Case cases[] = {
      {"5", "k", "email_filters 应为规则列表，实际为 number"},
      {"true", "k", "email_filters 应为规则列表，实际为 boolean"},
      {R"("rules")", "k", "email_filters 应为规则列表，实际为 string"},
      {R"({"sender": "a"})", "k", "email_filters 应为规则列表，实际为 object"},
      {R"(["a@b.com"])", "k", "email_filters 第 1 条规则应为对象，实际为 string"},
      {R"([{"sender": "a", "keywords": ["nomatch"]}, 5])", "k", "email_filters 第 2 条规则应为对象，实际为 number"},
      {R"([{"sender": "a", "keywords": ["k"]}, 5])", "k", nullptr},
      {R"([{"sender": null, "keywords": ["k"]}])", "k",
       R"(email_filters 第 1 条规则的 "sender" 应为文本，实际为 null)"},
      {R"([{"sender": 3, "keywords": ["k"]}])", "k", R"(email_filters 第 1 条规则的 "sender" 应为文本，实际为 number)"},
      {R"([{"sender": "a", "keywords": null}])", "k",
       R"(email_filters 第 1 条规则的 "keywords" 应为文本列表，实际为 null)"},
      {R"([{"sender": "zzz", "keywords": null}])", "k", nullptr},
      {R"([{"sender": "a", "keywords": "k"}])", "k",
       R"(email_filters 第 1 条规则的 "keywords" 应为文本列表，实际为 string)"},
      {R"([{"sender": "a", "keywords": {"k": 1}}])", "k",
       R"(email_filters 第 1 条规则的 "keywords" 应为文本列表，实际为 object)"},
      {R"([{"sender": "a", "keywords": ["x", 5, "k"]}])", "k",
       R"(email_filters 第 1 条规则的 "keywords" 第 2 项应为文本，实际为 number)"},
      {R"([{"sender": "a", "keywords": ["k", 5]}])", "k", nullptr},
      {R"([{"sender": "a", "keywords": ["k"], "directory": 5}])", "k",
       R"(email_filters 第 1 条规则的 "directory" 应为文本或 null，实际为 number)"},
      {R"([{"sender": "a", "keywords": ["k"], "directory": ["D:\\x"]}])", "k",
       R"(email_filters 第 1 条规则的 "directory" 应为文本或 null，实际为 array)"},
      {R"([{"sender": "a", "keywords": ["nomatch"], "directory": 5}])", "k", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filters);
    const ConfigDocument config = ConfigDocument::parse(std::string(R"({"email_filters": )") + c.filters + "}");
    test_support::LogCapture capture;
    if (c.error == nullptr) {
      EXPECT_NO_THROW(check_email_filter("a@b.com", c.subject, "", config));
      // These calls end in an ordinary verdict, which logs its own line, so the check for an empty
      // log below would not hold for them.
      continue;
    }
    try {
      check_email_filter("a@b.com", c.subject, "", config);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
    EXPECT_EQ(capture.lines(), Lines{});
  }
}

}  // namespace
}  // namespace orvane
