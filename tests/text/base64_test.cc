/*
 * Checks that Base64 encoding and strict decoding undo each other, and that the decoder refuses
 * damaged text.
 */
#include "text/base64.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// At step `i` the input is `i` bytes long, from empty to 299; as 37 is odd, the first 256 appended
// bytes are all different.
TEST(Base64, RoundTripsEveryLengthAndByte) {
  std::string bytes;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    const std::string encoded = encode_base64(bytes);
    EXPECT_EQ(encoded.size() % 4, 0u);
    EXPECT_EQ(decode_base64_strict(encoded), bytes);
    bytes += static_cast<char>((i * 37) & 0xFF);
  }
  EXPECT_EQ(encode_base64("orvane"), "b3J2YW5l");
  EXPECT_EQ(encode_base64("ab"), "YWI=");
}

// A protected secret damaged in copying must be refused, not read as
// other bytes.
TEST(Base64, StrictReadingRefusesAnythingButCanonicalText) {
  struct Case {
    const char* text;
    bool accepted;
  };
  // Whitespace passes around the text but not inside it. "YWJ=" and "YR==" fail because their last
  // letter sets bits that belong to no byte.
  const Case cases[] = {
      {"YWI=", true},         {"  YWI=\r\n", true}, {"", true},
      {"YWI", false},         {"YW I=", false},     {"YWJ=", false},
      {"YQ==", true},         {"YR==", false},      {"Y===", false},
      {"YQ=a", false},        {"YWI=YWI=", false},  {"YWI-", false},
      {"not base64!", false}, {"5a+G56CB", true},   {"5a+G56CB\x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(decode_base64_strict(c.text).has_value(), c.accepted);
  }
}

}  // namespace
}  // namespace orvane
