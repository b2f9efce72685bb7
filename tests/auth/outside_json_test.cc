/*
 * Checks the reader for JSON that comes from outside, by what it accepts, how it words a refusal
 * and how a parsed value is summed up for a message. Most texts go through a helper that turns the
 * outcome into one string, so acceptance and refusal can be compared alike. Deep inputs are
 * generated, since the depth limit is tested from both sides and far beyond it.
 */
#include "auth/outside_json.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Repeats open and close depth times around inner: depth 2 with the defaults gives "[[]]". With
// the object opener, inner must be a value, or the text would not be valid JSON.
std::string nested(std::size_t depth, std::string_view open = "[", std::string_view close = "]",
                   std::string_view inner = "") {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

// Only OutsideJsonError is caught, so an exception of another type leaves the helper and fails the
// test.
std::string error_of(std::string_view text) {
  try {
    (void)parse_outside_json(text);
  } catch (const OutsideJsonError& e) {
    return e.what();
  }
  return "(accepted)";
}

// 100,000 levels overflow the stack of whatever walks the value whole; the
// reader refuses them before anything that deep is built.
TEST(OutsideJson, NestingIsRefusedPastTheLimitWhateverTheShape) {
  struct Case {
    const char* name;
    std::string text;
    bool accepted;
  };
  // The innermost {} is a level of its own, so the object case at the limit takes one wrapper
  // fewer than the list case. The unclosed text has no end to find, and it must be refused like
  // the others.
  const Case cases[] = {
      {"lists at the limit", nested(kOutsideJsonDepth), true},
      {"objects at the limit", nested(kOutsideJsonDepth - 1, R"({"a":)", "}", "{}"), true},
      {"lists one past", nested(kOutsideJsonDepth + 1), false},
      {"lists 100,000 deep", nested(100000), false},
      {"objects 100,000 deep", nested(100000, R"({"a":)", "}", "1"), false},
      {"inside a token answer", R"({"access_token":"at-1","expires_in":)" + nested(100000) + "}", false},
      {"unclosed 100,000 deep", std::string(100000, '['), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string error = error_of(c.text);
    if (c.accepted) {
      EXPECT_EQ(error, "(accepted)");
    } else {
      EXPECT_NE(error, "(accepted)");
    }
  }
  EXPECT_EQ(error_of(nested(100000)), "JSON 嵌套超过 32 层");
}

// The reader's own descriptions quote the bytes last read, which may be a
// secret a login page echoed back.
TEST(OutsideJson, AFailureQuotesNothingOfTheText) {
  const std::string texts[] = {
      R"({"refresh_token":"rt-secret-0123)",
      "refresh_token=rt-secret-0123&client_secret=s3cr3t",
      R"({"a":"rt-secret-0123" "b"})",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string error = error_of(text);
    // The message may give the position of the failure, which tells nothing about the content.
    EXPECT_TRUE(error.starts_with("不是有效的 JSON（第 ")) << error;
    EXPECT_EQ(error.find("rt-secret"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cr3t"), std::string::npos) << error;
  }
}

TEST(OutsideJson, ASummaryNeverWalksAValue) {
  struct Case {
    const char* json;
    const char* summary;
  };
  // Text is quoted with control characters escaped, so an escape sequence cannot act on a
  // terminal. A container gives its top-level count only: [[[[1]]],2,3] has 3 items however deep
  // the first one goes.
  const Case cases[] = {
      {R"("an hour")", R"("an hour")"},
      {R"("\u001b[2Jcleared")", R"("\x1B[2Jcleared")"},
      {"3600", "3600"},
      {"-1", "-1"},
      {"true", "true"},
      {R"({"a":[1,2],"b":{}})", "对象（2 项）"},
      {"[[[[1]]],2,3]", "列表（3 项）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(outside_json_summary(parse_outside_json(c.json)), c.summary);
  }
  // The 5000 characters are passed as a value without parsing; the summary has to cut them to stay
  // below 300 bytes.
  const std::string long_text = outside_json_summary(std::string(5000, 'x'));
  EXPECT_LT(long_text.size(), 300u);
}

}  // namespace
}  // namespace orvane
