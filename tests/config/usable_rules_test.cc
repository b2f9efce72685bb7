#include "config/usable_rules.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const char* name_of(RulesUse use) {
  switch (use) {
    case RulesUse::usable:
      return "usable";
    case RulesUse::none:
      return "none";
    case RulesUse::not_a_list:
      return "not_a_list";
    case RulesUse::none_can_match:
      return "none_can_match";
  }
  return "?";
}

// A misspelt key and a list whose rules can never match are what a pass
// must not run with: it would mark every new message seen and file nothing.
TEST(RulesUse, TellsWhetherAnyRuleCanEverMatch) {
  struct Case {
    const char* config;
    RulesUse use;
  };
  const Case cases[] = {
      {R"({"mail_password": "x"})", RulesUse::none},
      {R"({"email_filter": [{"sender": "a", "keywords": ["k"]}]})", RulesUse::none},
      {R"({"email_filters": []})", RulesUse::none},
      {R"({"email_filters": null})", RulesUse::none},
      {R"({"email_filters": {}})", RulesUse::none},
      {R"({"email_filters": ""})", RulesUse::none},
      {R"({"email_filters": {"sender": "a", "keywords": ["k"]}})", RulesUse::not_a_list},
      {R"({"email_filters": "a"})", RulesUse::not_a_list},
      {R"({"email_filters": true})", RulesUse::not_a_list},
      {R"({"email_filters": [{"sender": "a", "keywords": ["k"]}]})", RulesUse::usable},
      {R"({"email_filters": [{"sender": "a", "keywords": [""]}]})", RulesUse::usable},
      // A keyword of another type after a text: the text can still be found.
      {R"({"email_filters": [{"sender": "a", "keywords": ["k", 5]}]})", RulesUse::usable},
      // A rule that can never match does not keep the next one from it.
      {R"({"email_filters": [{"keywords": ["k"]}, {"sender": "a", "keywords": ["k"]}]})", RulesUse::usable},
      // Nor does one that fails only the messages of its own sender.
      {R"({"email_filters": [{"sender": "b", "keywords": "k"}, {"sender": "a", "keywords": ["k"]}]})",
       RulesUse::usable},
      // One that fails every message after a rule that can match.
      {R"({"email_filters": [{"sender": "a", "keywords": ["k"]}, "b"]})", RulesUse::usable},
      {R"({"email_filters": [{}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"keywords": ["k"]}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"sender": "", "keywords": ["k"]}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"sender": "a"}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"sender": "a", "keywords": []}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"sender": "a", "keywords": "k"}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"sender": "a", "keywords": [5, "k"]}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"Sender": "a", "Keywords": ["k"]}]})", RulesUse::none_can_match},
      // Every message fails at the first rule and never reaches the second.
      {R"({"email_filters": ["a", {"sender": "a", "keywords": ["k"]}]})", RulesUse::none_can_match},
      {R"({"email_filters": [{"sender": 7, "keywords": ["k"]}, {"sender": "a", "keywords": ["k"]}]})",
       RulesUse::none_can_match},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    EXPECT_STREQ(name_of(rules_use(ConfigDocument::parse(c.config))), name_of(c.use));
  }
}

}  // namespace
}  // namespace orvane
