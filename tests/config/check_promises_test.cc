#include <algorithm>
#include <exception>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_check.h"
#include "config/config_keys.h"
#include "config/usable_rules.h"
#include "handling/handle_message.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

// The configuration check tells what a mistake will cost ("这条规则永远不会
// 匹配", "扫描到这条规则的邮件都会处理出错", the emergency folder). Each row is a
// configuration with the promise the check makes of it; the run then handles
// three messages under that configuration, and what it decides must be what
// the promise says. A sentence of the check that the run does not keep shows
// here.
namespace orvane {
namespace {

// What the run does with one message.
enum class Outcome {
  fails,               // the message is a failure of the run
  no_match,            // judged, nothing matched
  match,               // matched; attachments (if any) filed where configured
  filed_in_emergency,  // matched, attachments in attachments_emergency
};

// The run's decision for the three kinds of message a rule can meet.
struct Decision {
  Outcome with_keyword;  // from the rule's sender, with its keyword
  Outcome sender_only;   // from the rule's sender, without the keyword
  Outcome other_sender;  // from someone else, with the keyword

  bool operator==(const Decision&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Decision& d) {
  const char* names[] = {"fails", "no_match", "match", "filed_in_emergency"};
  return out << "{" << names[static_cast<int>(d.with_keyword)] << ", " << names[static_cast<int>(d.sender_only)] << ", "
             << names[static_cast<int>(d.other_sender)] << "}";
}

// What each promise of the check means for those three messages; the rule
// under test is the file's only one, so every message reaches it.
const std::map<std::string, Decision>& promised_decisions() {
  using enum Outcome;
  static const std::map<std::string, Decision> decisions = {
      {"这条规则永远不会匹配", {no_match, no_match, no_match}},
      {"扫描到这条规则的邮件都会处理出错", {fails, fails, fails}},
      {"发件人符合这条规则的邮件都会处理出错", {fails, fails, no_match}},
      {"试到这一项的邮件都会处理出错", {fails, fails, no_match}},
      {"符合这条规则的邮件都会处理出错", {fails, no_match, no_match}},
      {"发件人符合这条规则的每封邮件都会匹配", {match, match, no_match}},
      {"附件会存入紧急备份目录 attachments_emergency", {filed_in_emergency, no_match, no_match}},
  };
  return decisions;
}

// Sender "张三 <zhangsan@supplier.example>", subject "3月份发票及对账单",
// two attachments.
std::string with_keyword() { return test_support::read_test_data("mail/client_mixed_rfc2231.eml"); }

const std::string kSenderOnly =
    "From: billing@supplier.example\r\n"
    "Subject: Delivery note\r\n"
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "Nothing to file.\r\n";

const std::string kOtherSender =
    "From: someone@elsewhere.example\r\n"
    "Subject: =?UTF-8?B?5Y+R56Wo?=\r\n"  // 发票
    "Content-Type: text/plain; charset=utf-8\r\n"
    "\r\n"
    "\xE5\x8F\x91\xE7\xA5\xA8\r\n";

Outcome outcome(const std::string& message, const ConfigDocument& config) {
  const test_support::ScopedWorkingDirectory cwd;
  const test_support::LogCapture log;
  HandledMessage handled;
  try {
    handled = handle_message(message, config);
  } catch (const std::exception&) {
    return Outcome::fails;
  }
  if (!handled.matched) return Outcome::no_match;
  const auto& directory = handled.attachments.directory;
  return directory && directory->kind == DirectoryPlan::Kind::emergency ? Outcome::filed_in_emergency : Outcome::match;
}

Decision run_decision(const ConfigDocument& config) {
  return {outcome(with_keyword(), config), outcome(kSenderOnly, config), outcome(kOtherSender, config)};
}

// The promise of a report is what follows its last "：".
std::string promise_of(const std::string& what) {
  const std::string separator = "：";
  const std::size_t at = what.rfind(separator);
  return at == std::string::npos ? what : what.substr(at + separator.size());
}

struct PromiseCase {
  const char* name;
  const char* filters;  // the value of email_filters; nullptr for none
  const char* where;    // where the check reports it
  const char* promise;
};

TEST(ConfigCheckPromises, RunDecidesWhatTheCheckPromises) {
  const PromiseCase cases[] = {
      {"no keywords", R"([{"sender": "supplier.example", "directory": "filed"}])", "email_filters 第 1 条规则",
       "这条规则永远不会匹配"},
      {"empty keyword list", R"([{"sender": "supplier.example", "keywords": [], "directory": "filed"}])",
       "email_filters 第 1 条规则的 \"keywords\"", "这条规则永远不会匹配"},
      {"no sender", R"([{"keywords": ["发票"], "directory": "filed"}])", "email_filters 第 1 条规则",
       "这条规则永远不会匹配"},
      {"empty sender", R"([{"sender": "", "keywords": ["发票"], "directory": "filed"}])",
       "email_filters 第 1 条规则的 \"sender\"", "这条规则永远不会匹配"},
      {"rule not an object", R"(["supplier.example"])", "email_filters 第 1 条规则",
       "扫描到这条规则的邮件都会处理出错"},
      {"sender not text", R"([{"sender": 7, "keywords": ["发票"], "directory": "filed"}])",
       "email_filters 第 1 条规则的 \"sender\"", "扫描到这条规则的邮件都会处理出错"},
      {"keywords not a list", R"([{"sender": "supplier.example", "keywords": "发票", "directory": "filed"}])",
       "email_filters 第 1 条规则的 \"keywords\"", "发件人符合这条规则的邮件都会处理出错"},
      {"keyword not text", R"([{"sender": "supplier.example", "keywords": [true], "directory": "filed"}])",
       "email_filters 第 1 条规则的 \"keywords\" 第 1 项", "试到这一项的邮件都会处理出错"},
      {"directory not text", R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": 3}])",
       "email_filters 第 1 条规则的 \"directory\"", "符合这条规则的邮件都会处理出错"},
      {"empty keyword", R"([{"sender": "supplier.example", "keywords": [""], "directory": "filed"}])",
       "email_filters 第 1 条规则的 \"keywords\" 第 1 项", "发件人符合这条规则的每封邮件都会匹配"},
      {"no directory and no mapping", R"([{"sender": "supplier.example", "keywords": ["发票"]}])",
       "email_filters 第 1 条规则", "附件会存入紧急备份目录 attachments_emergency"},
      {"attachment patterns not a list",
       R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed",
            "attachments": {"include": "*.pdf"}}])",
       "email_filters 第 1 条规则的 \"attachments\" 中的 \"include\"", "符合这条规则的邮件都会处理出错"},
      {"attachment pattern not text",
       R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed",
            "attachments": {"exclude": ["*.png", 3]}}])",
       "email_filters 第 1 条规则的 \"attachments\" 中的 \"exclude\" 第 2 项", "符合这条规则的邮件都会处理出错"},
      {"negative min_size",
       R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed",
            "attachments": {"min_size": -1}}])",
       "email_filters 第 1 条规则的 \"attachments\" 中的 \"min_size\"", "符合这条规则的邮件都会处理出错"},
      {"max_size as text",
       R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed",
            "attachments": {"max_size": "10MB"}}])",
       "email_filters 第 1 条规则的 \"attachments\" 中的 \"max_size\"", "符合这条规则的邮件都会处理出错"},
      {"mistyped filter key",
       R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed",
            "attachments": {"exlude": ["*.png"]}}])",
       "email_filters 第 1 条规则的 \"attachments\" 中的 \"exlude\"", "符合这条规则的邮件都会处理出错"},
      {"min_size above max_size",
       R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": "filed",
            "attachments": {"min_size": 10, "max_size": 5}}])",
       "email_filters 第 1 条规则的 \"attachments\"", "符合这条规则的邮件都会处理出错"},
      {"null directory and no mapping", R"([{"sender": "supplier.example", "keywords": ["发票"], "directory": null}])",
       "email_filters 第 1 条规则", "附件会存入紧急备份目录 attachments_emergency"},
  };
  for (const PromiseCase& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDocument config = ConfigDocument::parse(R"({"mail_password": "p"})");
    if (c.filters != nullptr) config["email_filters"] = ConfigDocument::parse(c.filters);

    const std::vector<ConfigProblem> problems = check_config_document(config);
    const bool promised = std::any_of(problems.begin(), problems.end(), [&](const ConfigProblem& p) {
      return p.where == c.where && promise_of(p.what) == c.promise;
    });
    EXPECT_TRUE(promised) << "the check does not say \"" << c.promise << "\" at " << c.where;
    const auto decision = promised_decisions().find(c.promise);
    ASSERT_NE(decision, promised_decisions().end()) << "no decision known for \"" << c.promise << "\"";
    EXPECT_EQ(run_decision(config), decision->second);
  }
}

// A pass with no rule that can match would mark every new message seen and
// file nothing, so the run refuses to start; the check says so exactly where
// the run refuses, and where a rule can match, the run files by it.
TEST(ConfigCheckPromises, RunRefusesToStartWhereTheCheckSaysSo) {
  struct Case {
    const char* name;
    const char* filters;  // the value of email_filters; nullptr for none
    bool refused;
  };
  const Case cases[] = {
      {"no rules", nullptr, true},
      {"empty list", "[]", true},
      {"rules not a list", R"({"sender": "supplier.example", "keywords": ["发票"]})", true},
      {"no rule can match", R"([{"sender": "supplier.example"}, {"keywords": ["发票"]}])", true},
      {"every message fails first", R"([7, {"sender": "supplier.example", "keywords": ["发票"]}])", true},
      {"one rule of two can match",
       R"([{"sender": ""}, {"sender": "supplier.example", "keywords": ["发票"], "directory": "filed"}])", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDocument config = ConfigDocument::parse(R"({"mail_password": "p", "email_filter": []})");
    if (c.filters != nullptr) config["email_filters"] = ConfigDocument::parse(c.filters);

    const std::vector<ConfigProblem> problems = check_config_document(config);
    const bool promised = std::any_of(problems.begin(), problems.end(), [](const ConfigProblem& p) {
      return p.severity == ConfigProblem::Severity::error && p.where == "\"email_filters\"" &&
             promise_of(p.what) == "运行会以状态 1 结束";
    });
    EXPECT_EQ(promised, c.refused);
    EXPECT_EQ(rules_use(config) != RulesUse::usable, c.refused);
    if (!c.refused) {
      EXPECT_EQ(run_decision(config).with_keyword, Outcome::match);
    }
  }
}

// Every rule key of the table, with a value of the wrong type in an
// otherwise working rule: the check reports it with the promise its row
// derives, and the run fails exactly the messages that reach the stage at
// which the row says it is read. A key added to the table is covered here
// without a row of its own.
TEST(ConfigCheckPromises, EveryRuleKeyOfTheTable) {
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope != KeyScope::rule || key.kind == ValueKind::flag) continue;
    SCOPED_TRACE(std::string(key.name));
    ConfigDocument rule = ConfigDocument::parse(R"({"sender": "supplier.example", "keywords": ["发票"]})");
    rule["directory"] = "filed";
    rule[std::string(key.name)] = 7;  // no kind of the reader but the flag takes a number
    ConfigDocument config = ConfigDocument::parse(R"({"mail_password": "p"})");
    config["email_filters"] = ConfigDocument::array({rule});

    const std::vector<ConfigProblem> problems = check_config_document(config);
    const std::string promise(promise_text(key));
    const bool promised = std::any_of(problems.begin(), problems.end(), [&](const ConfigProblem& p) {
      return p.where == rule_key_place(0, key.name) && promise_of(p.what) == promise;
    });
    EXPECT_TRUE(promised) << "the check does not say \"" << promise << "\" of " << key.name;
    const auto decision = promised_decisions().find(promise);
    ASSERT_TRUE(decision != promised_decisions().end()) << "no decision known for \"" << promise << "\"";
    EXPECT_EQ(run_decision(config), decision->second);
  }
}

}  // namespace
}  // namespace orvane
