/*
 * Checks the settings that decide what happens to a message once the rules have judged it or its
 * handling has failed. Each test parses a document, reads it through Settings and, for bad values,
 * holds check_config_document to the same verdict. An unusable top-level value stops the whole
 * run, while an unusable folder in one rule fails only the messages matching that rule. The last
 * test covers the fingerprint of the rules.
 */
#include "config/mailbox_policy.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config_check.h"
#include "config/settings.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;

// Completes a partial document with a password and one usable rule, so that the check has nothing
// to report except what a test put in. A text that brings its own email_filters keeps them.
ConfigDocument with_rules(std::string_view top_level_json) {
  ConfigDocument config = ConfigDocument::parse(top_level_json);
  config["mail_password"] = "p";
  if (!config.contains("email_filters")) {
    config["email_filters"] =
        ConfigDocument::parse(R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed"}])");
  }
  return config;
}

TEST(MailboxPolicy, ReadsTheTopLevelKeys) {
  const MailboxPolicy none = Settings(with_rules("{}")).mailbox_policy();
  EXPECT_EQ(none.unmatched_mail, UnmatchedMail::mark_read);
  EXPECT_EQ(none.after_filing, AfterFiling{});
  EXPECT_FALSE(none.failed_folder.has_value());
  EXPECT_EQ(none.failed_after, 3u);
  EXPECT_FALSE(none.uses_memory());

  const MailboxPolicy all = Settings(with_rules(R"({"unmatched_mail": "leave", "move_to": "已归档/发票",
      "flag": true, "failed_folder": "处理失败", "failed_after": 5})"))
                                .mailbox_policy();
  EXPECT_EQ(all.unmatched_mail, UnmatchedMail::leave);
  EXPECT_EQ(all.after_filing, (AfterFiling{"已归档/发票", true}));
  // An optional equals a text only when it holds a value, so this also proves that the folder was
  // read.
  EXPECT_EQ(all.failed_folder, "处理失败");
  EXPECT_EQ(all.failed_after, 5u);
  EXPECT_TRUE(all.uses_memory());
}

// A value the run cannot use stops it before it connects, and the check
// says so beforehand with the same words.
TEST(MailboxPolicy, RefusesAValueItCannotUseAndTheCheckPromisesTheStop) {
  struct Case {
    const char* json;
    const char* key;
    const char* refusal;
  };
  // Nothing is converted or rounded: the text "3" and the number 2.5 are both refused as counts.
  // Each failed_after case also names a failed_folder, because a count without its folder draws a
  // warning of its own.
  const Case cases[] = {
      {R"({"unmatched_mail": "leav"})", "unmatched_mail", R"(应为 "mark_read" 或 "leave"，实际为 "leav")"},
      {R"({"unmatched_mail": false})", "unmatched_mail", "实际为 boolean"},
      {R"({"move_to": "INBOX"})", "move_to", R"(邮件文件夹不能是收件箱本身 ("INBOX"))"},
      {R"({"move_to": ""})", "move_to", "邮件文件夹名称为空"},
      {R"({"move_to": ["a"]})", "move_to", "实际为 array"},
      {R"({"failed_folder": "失败//邮件"})", "failed_folder", "空的层级"},
      {R"({"failed_folder": "x", "failed_after": 0})", "failed_after", "应为 1 到 1000 的整数，实际为 0"},
      {R"({"failed_folder": "x", "failed_after": "3"})", "failed_after", "应为正整数，实际为 string"},
      {R"({"failed_folder": "x", "failed_after": 2.5})", "failed_after", "实际为 number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    // Built outside the try block because the constructor has to accept the bad value; the refusal
    // is due from mailbox_policy().
    const Settings settings(with_rules(c.json));
    try {
      settings.mailbox_policy();
      ADD_FAILURE() << "not refused";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.key));
      EXPECT_THAT(e.what(), HasSubstr(c.refusal));
    }
    const std::vector<ConfigProblem> problems = check_config_document(with_rules(c.json));
    // One and the same problem must meet every condition: an error, placed at the quoted key, with
    // the reason the run gives, and ending in the promise that the run exits with status 1.
    const bool told = std::any_of(problems.begin(), problems.end(), [&](const ConfigProblem& p) {
      return p.severity == ConfigProblem::Severity::error && p.where == fmt::format("\"{}\"", c.key) &&
             p.what.find(c.refusal) != std::string::npos && p.what.ends_with("运行会以状态 1 结束");
    });
    EXPECT_TRUE(told) << format_config_check({"config", std::nullopt, problems});
  }
}

TEST(MailboxPolicy, ARuleSaysForItselfWhatFollowsItsFiling) {
  // The rules cover the ways to combine with the top level: the first inherits both values, the
  // second replaces the folder but keeps the flag, and the third switches both off. A move_to of
  // null means no move, which differs from leaving the key out.
  const ConfigDocument config = with_rules(R"({"move_to": "已归档", "flag": true, "email_filters": [
      {"sender": "a", "keywords": ["k"]},
      {"sender": "b", "keywords": ["k"], "move_to": "已归档/发票"},
      {"sender": "c", "keywords": ["k"], "move_to": null, "flag": false},
      {"sender": "d", "keywords": ["k"], "move_to": "INBOX"}]})");
  const Settings settings(config);
  const AfterFiling defaults = settings.mailbox_policy().after_filing;
  const std::vector<FilterRule>& rules = settings.email_filters().get();
  EXPECT_EQ(after_filing(rules[0], defaults), (AfterFiling{"已归档", true}));
  EXPECT_EQ(after_filing(rules[1], defaults), (AfterFiling{"已归档/发票", true}));
  EXPECT_EQ(after_filing(rules[2], defaults), (AfterFiling{std::nullopt, false}));
  // A rule's folder that cannot be one fails the messages that match it,
  // before anything is filed, as a directory of the wrong type does.
  EXPECT_NO_THROW(rules[3].require(RuleStage::sender_matched));
  try {
    // The folder is demanded only at this stage. With just the sender matched, the message may
    // still fail the rule's other conditions, so the earlier stage lets the bad name pass.
    rules[3].require(RuleStage::matched);
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& e) {
    // The message counts rules from 1, so rules[3] is named as the fourth.
    EXPECT_STREQ(e.what(), R"(email_filters 第 4 条规则的 "move_to" 邮件文件夹不能是收件箱本身 ("INBOX"))");
  }
  const std::vector<ConfigProblem> problems = check_config_document(config);
  // The check foretells a different outcome here than for a top-level key: errors for the messages
  // matching this rule, not the end of the run.
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const ConfigProblem& p) {
    return p.where == R"(email_filters 第 4 条规则的 "move_to")" && p.what.ends_with("符合这条规则的邮件都会处理出错");
  })) << format_config_check({"config", std::nullopt, problems});
}

TEST(MailboxPolicy, ACountWithoutItsFolderIsWarnedOf) {
  const std::vector<ConfigProblem> problems = check_config_document(with_rules(R"({"failed_after": 2})"));
  // Exactly one problem also shows that the rule and password added by with_rules raise none
  // themselves.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].severity, ConfigProblem::Severity::warning);
  EXPECT_EQ(problems[0].where, "\"failed_after\"");
}

// The fingerprint follows what decides a verdict and nothing else, so that
// turning mark_as_read on does not make a pass judge everything again.
TEST(RulesFingerprint, ChangesWithTheRulesAndTheMappingOnly) {
  const std::string base = Settings(with_rules("{}")).rules_fingerprint();
  EXPECT_EQ(Settings(with_rules(R"({"mark_as_read": true, "unmatched_mail": "leave"})")).rules_fingerprint(), base);
  // Sender and directory repeat the rule that with_rules supplies, so the second keyword is the
  // only difference from the base.
  EXPECT_NE(Settings(with_rules(R"({"email_filters": [{"sender": "supplier.example", "keywords": ["发票", "收据"],
      "directory": "filed"}]})"))
                .rules_fingerprint(),
            base);
  EXPECT_NE(Settings(with_rules(R"({"content_mapping": {"a@b.example": "x"}})")).rules_fingerprint(), base);
}

}  // namespace
}  // namespace orvane
