/*
 * Checks how a decoded server challenge is put into one line: members of a JSON object as name and
 * value, nested values only by kind and size, and text that is no object, or is nested too deep,
 * unchanged.
 */
#include "mailbox/bearer_challenge.h"

#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// nested(2) gives "[[]]".
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(BearerChallenge, ShowsTheMembersOfTheServersChallenge) {
  struct Case {
    const char* name;
    std::string decoded;
    std::string shown;
  };
  // Members come out in alphabetical order, whatever order the server sent. Of eleven, the first
  // ten are shown and "…" marks the rest.
  const Case cases[] = {
      {"Gmail's", R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})",
       "schemes Bearer, scope https://mail.google.com/, status 400"},
      {"nested values by their kind", R"({"status":401,"details":{"a":[1]},"list":[[[]]]})",
       "details 对象（1 项）, list 列表（1 项）, status 401"},
      {"not JSON", "invalid token", "invalid token"},
      {"not an object", "[1,2]", "[1,2]"},
      {"too deep", R"({"status":"401","x":)" + nested(100000) + "}", R"({"status":"401","x":)" + nested(100000) + "}"},
      {"many members", R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8,"i":9,"j":10,"k":11})",
       "a 1, b 2, c 3, d 4, e 5, f 6, g 7, h 8, i 9, j 10, …"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bearer_challenge_text(c.decoded), c.shown);
  }
}

}  // namespace
}  // namespace orvane
