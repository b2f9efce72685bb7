/*
 * Checks two base64 decoders that treat damage differently: decode_base64 skips stray characters
 * and returns the whole bytes it can form, while decode_base64_word can report failure as nullopt.
 * A small encoder in the test supplies the input for round trips.
 */
#include "mime/base64.h"

#include <random>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// Plain encoder for round trips, wrapped like a mail body.
std::string encode(std::string_view data, std::size_t width) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string flat;
  for (std::size_t i = 0; i < data.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, data.size() - i);
    std::uint32_t v = 0;
    // Missing bytes count as zero so that the present ones keep their place in the 24 bits. For
    // "a" v is 0x610000, which gives Y and Q, and the two tests on n then write "==".
    for (std::size_t k = 0; k < 3; ++k) v = (v << 8) | (k < n ? static_cast<unsigned char>(data[i + k]) : 0);
    flat += kAlphabet[(v >> 18) & 63];
    flat += kAlphabet[(v >> 12) & 63];
    flat += n > 1 ? kAlphabet[(v >> 6) & 63] : '=';
    flat += n > 2 ? kAlphabet[v & 63] : '=';
  }
  std::string wrapped;
  // The last line gets its CRLF too. A width of 3 puts line breaks inside the groups of four
  // characters.
  for (std::size_t i = 0; i < flat.size(); i += width) wrapped += flat.substr(i, width) + "\r\n";
  return wrapped;
}

TEST(DecodeBase64, ToleratesWhatMailDoesToIt) {
  struct Case {
    const char* name;
    std::string_view in;
    std::string_view expected;
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"clean", "5L2g5aW9", "你好"},
      {"crlf lines", "5L2g\r\n5aW9\r\n", "你好"},
      {"bare lf and blanks", " 5L2g\n\t5aW9 \n", "你好"},
      {"stray characters", "5L*2g!5a~W9", "你好"},
      {"padding", "YQ==", "a"},
      {"missing padding of two", "YQ", "a"},
      {"missing padding of one", "YWI", "ab"},
      {"lone last character", "YWJjZ", "abc"},
      {"data after the padding", "YQ==\r\nYg==\r\n", "a"},
      {"padding inside a group is stray", "Y=Q==", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_base64(c.in), c.expected);
  }
}

TEST(DecodeBase64, RoundTripsEveryLengthAndLineWidth) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 random(7);
  for (const std::size_t width : {76u, 72u, 64u, 3u}) {
    for (std::size_t size = 0; size < 300; ++size) {
      std::string data(size, '\0');
      for (char& c : data) c = static_cast<char>(random());
      SCOPED_TRACE(testing::Message() << "width " << width << " size " << size);
      ASSERT_EQ(decode_base64(encode(data, width)), data);
    }
  }
}

TEST(DecodeBase64Word, FailsOnlyWhenNoWholeBytesRemain) {
  struct Case {
    std::string_view in;
    std::optional<std::string_view> expected;
  };
  // The completion counts raw characters up to a multiple of four, strays included. "YQ=x" already
  // has four, so nothing is added and its group stays open. Empty input is a success with no
  // bytes, not a failure.
  const Case cases[] = {
      {"5byg5LiJ", "张三"},   {"YQ", "a"},            // completed to "YQ=="
      {"YWI", "ab"},                                  // completed to "YWI="
      {"YW Jj", "abc"},                               // the blank is skipped, the completion is surplus
      {"Y", std::nullopt},    {"YQ!", std::nullopt},  // "YQ!=": one "=" cannot close a group of two
      {"YQ=x", std::nullopt}, {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(decode_base64_word(c.in), c.expected);
  }
}

}  // namespace
}  // namespace orvane
