/*
 * Pins down two helpers over a parsed configuration: the truth of a JSON value and the lookup of a
 * top-level key. config_flag joins the two, since an absent key gives the caller's default and a
 * present one is judged by its value.
 */
#include "config/config_document.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(CountsAsTrue, FollowsTheTruthRule) {
  struct Case {
    const char* json;
    bool expected;
  };
  // Texts, arrays and objects are judged by emptiness alone, so "false" in quotes and [0] both
  // count as true.
  const Case cases[] = {
      {"null", false},     {"false", false}, {"0", false},  {"0.0", false},
      {"-0.0", false},     {"\"\"", false},  {"[]", false}, {"{}", false},
      {"true", true},      {"1", true},      {"-1", true},  {"0.5", true},
      {"\"false\"", true}, {"\"0\"", true},  {"[0]", true}, {"{\"a\":null}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(counts_as_true(ConfigDocument::parse(c.json)), c.expected);
  }
}

TEST(ConfigFlag, UsesTheReadersDefaultOnlyWhenTheKeyIsAbsent) {
  // The key "off" is present with null, so it gives false even against a default of true.
  const ConfigDocument doc = ConfigDocument::parse(R"({"on": "false", "off": null})");
  EXPECT_TRUE(config_flag(doc, "on", false));
  EXPECT_FALSE(config_flag(doc, "off", true));
  EXPECT_TRUE(config_flag(doc, "absent", true));
  EXPECT_FALSE(config_flag(doc, "absent", false));
}

TEST(FindKey, RefusesADocumentThatIsNotAnObject) {
  EXPECT_THROW(find_key(ConfigDocument::parse("[1]"), "mail_password"), std::runtime_error);
  EXPECT_THROW(find_key(ConfigDocument::parse("\"text\""), "mail_password"), std::runtime_error);
}

TEST(FindKey, RepeatedKeyKeepsFirstPlaceAndTakesLaterValue) {
  const ConfigDocument doc = ConfigDocument::parse(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_NE(find_key(doc, "a"), nullptr);
  EXPECT_EQ(*find_key(doc, "a"), 3);
  EXPECT_EQ(doc.begin().key(), "a");
}

}  // namespace
}  // namespace orvane
