/*
 * Feeds each configuration to both the code that uses it in a run and the configuration check,
 * then compares what they say. A TypeCase names the run's reader, and run_error turns that
 * reader's outcome into one string, whether it was thrown or logged. The check's side is its first
 * problem of error severity, compared by place and text. The last test covers the opposite case, a
 * null that both sides must accept.
 */
#include "config/config_keys.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_check.h"
#include "routing/content_mapping.h"
#include "routing/filter_rules.h"
#include "support/log_capture.h"

// Each key's type rule has two users: the run, which refuses a value of the
// wrong type when it reaches it, and the configuration check, which warns of
// it beforehand. One row per rule holds the value and what each user says
// of it, so that a rule the two read differently shows here.
namespace orvane {
namespace {

enum class RunReader { filters, mapping };

struct TypeCase {
  const char* name;
  const char* config;  // a complete document that reaches the value
  RunReader reader;
  const char* run_error;  // what the run's reader throws or logs
  const char* check_where;
  const char* check_what;
};

// Brings two ways of failing into one string. The filter reader throws, so its message is
// returned; the mapping reader reports through the log, so the last captured line is returned.
// When nothing goes wrong a fixed phrase comes back, which matches no row and shows up in the
// failed comparison.
std::string run_error(const TypeCase& c) {
  const ConfigDocument config = ConfigDocument::parse(c.config);
  if (c.reader == RunReader::filters) {
    try {
      // The sender contains "vendor" and the subject is "invoice", the words that the rows use in
      // their rules. Without that match the reader would stop before it got to a wrong "keywords"
      // or "directory" value, and the row would see no failure.
      check_email_filter("billing@vendor.com", "invoice", "body", config);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "no failure";
  }
  // Has to exist before the call below, since the lines it returns are those logged while it is
  // capturing.
  const test_support::LogCapture log;
  get_attachment_directory("body", config);
  const std::vector<std::string> lines = log.lines();
  return lines.empty() ? "no line" : lines.back();
}

TEST(ConfigValueTypes, RunAndCheckRefuseTheSameValues) {
  // The run's message joins place and fault, while the check splits them and adds what will
  // happen. That consequence follows from when the value is read: a wrong "sender" fails the
  // messages that get as far as the rule, a wrong "keywords" just those whose sender matches.
  // Rules and keywords are counted from 1 in these texts.
  const TypeCase cases[] = {
      {"email_filters", R"({"mail_password": "p", "email_filters": {"sender": "x"}})", RunReader::filters,
       "email_filters 应为规则列表，实际为 object", "\"email_filters\"",
       "应为规则列表，实际为 object：运行会以状态 1 结束"},
      {"rule", R"({"mail_password": "p", "email_filters": ["vendor"]})", RunReader::filters,
       "email_filters 第 1 条规则应为对象，实际为 string", "email_filters 第 1 条规则",
       "应为对象，实际为 string：扫描到这条规则的邮件都会处理出错"},
      {"sender", R"({"mail_password": "p", "email_filters": [{"sender": 7, "keywords": ["x"]}]})", RunReader::filters,
       "email_filters 第 1 条规则的 \"sender\" 应为文本，实际为 number", "email_filters 第 1 条规则的 \"sender\"",
       "应为文本，实际为 number：扫描到这条规则的邮件都会处理出错"},
      {"keywords", R"({"mail_password": "p", "email_filters": [{"sender": "vendor", "keywords": "invoice"}]})",
       RunReader::filters, "email_filters 第 1 条规则的 \"keywords\" 应为文本列表，实际为 string",
       "email_filters 第 1 条规则的 \"keywords\"", "应为文本列表，实际为 string：发件人符合这条规则的邮件都会处理出错"},
      {"keyword", R"({"mail_password": "p", "email_filters": [{"sender": "vendor", "keywords": [true]}]})",
       RunReader::filters, "email_filters 第 1 条规则的 \"keywords\" 第 1 项应为文本，实际为 boolean",
       "email_filters 第 1 条规则的 \"keywords\" 第 1 项", "应为文本，实际为 boolean：试到这一项的邮件都会处理出错"},
      {"directory",
       R"({"mail_password": "p", "email_filters": [{"sender": "vendor", "keywords": ["invoice"], "directory": 3}]})",
       RunReader::filters, "email_filters 第 1 条规则的 \"directory\" 应为文本或 null，实际为 number",
       "email_filters 第 1 条规则的 \"directory\"", "应为文本或 null，实际为 number：符合这条规则的邮件都会处理出错"},
      {"content_mapping",
       R"({"mail_password": "p", "email_filters": [{"sender": "v", "keywords": ["i"]}], "content_mapping": ["a@b"]})",
       RunReader::mapping, "获取目录配置时出错: content_mapping 应为对象，实际为 array", "\"content_mapping\"",
       "应为对象（邮箱地址 → 目录），实际为 array：内容匹配会出错，不会选出目录"},
      {"mapping directory",
       R"({"mail_password": "p", "email_filters": [{"sender": "v", "keywords": ["i"]}], "content_mapping": {"a@b": 5}})",
       RunReader::mapping, "获取目录配置时出错: content_mapping 中 \"a@b\" 的目录应为文本，实际为 number",
       "content_mapping 的 \"a@b\"", "值应为目录文本，实际为 number：内容匹配试到这一项时会出错，它后面的项都不会生效"},
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_error(c), c.run_error);
    const std::vector<ConfigProblem> problems = check_config_document(ConfigDocument::parse(c.config));
    // Warnings may come before the error and are skipped. If there is no error the iterator is the
    // end and must not be dereferenced, so the assertion after this stops the test.
    const auto error = std::find_if(problems.begin(), problems.end(), [](const ConfigProblem& p) {
      return p.severity == ConfigProblem::Severity::error;
    });
    // An iterator prints as its bytes; say what the check did report.
    ASSERT_TRUE(error != problems.end()) << "the check reports no error, only:\n"
                                         << format_config_check({"", std::nullopt, problems});
    EXPECT_EQ(error->where, c.check_where);
    EXPECT_EQ(error->what, c.check_what);
  }
}

// Null is a legal "directory" and means that the rule names none. The type rule, the check and the
// run are each asked, because accepting it in one place would not help if another refused it.
TEST(ConfigValueTypes, DirectoryMayBeNull) {
  EXPECT_TRUE(kRuleDirectoryType.holds(ConfigDocument(nullptr)));
  const ConfigDocument config = ConfigDocument::parse(
      R"({"mail_password": "p", "content_mapping": {"a@b": "x"},
          "email_filters": [{"sender": "vendor", "keywords": ["invoice"], "directory": null}]})");
  // Stricter than the table test: a problem of any severity fails here, warnings included.
  EXPECT_TRUE(check_config_document(config).empty());
  EXPECT_FALSE(check_email_filter("billing@vendor.com", "invoice", "body", config).directory.has_value());
}

}  // namespace
}  // namespace orvane
