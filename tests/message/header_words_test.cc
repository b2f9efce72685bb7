/*
 * Feeds raw header values to decode_mime_words and compares the results with exact UTF-8 text. One
 * table covers folding, charsets and the spaces around encoded words, a second covers words whose
 * payload cannot be decoded, and the last test covers values of several million bytes.
 */
#include "message/header_words.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(DecodeMimeWords, DecodesLikeMailReadersDo) {
  struct Case {
    const char* name;
    std::optional<std::string_view> raw;
    std::string_view expected;
  };
  // The bytes of neighbouring words are joined before the charset is applied: "5oo=" gives E6 8A
  // and "pQ==" gives A5, and it takes all three to make 报. Bytes that the charset cannot read
  // empty the whole result, as B3 9E does under gb2312.
  const Case cases[] = {
      {"none", std::nullopt, ""},
      {"empty", "", ""},
      {"plain value keeps its folding", "Re: plain\r\n  subject ", "Re: plain\r\n  subject "},
      {"space after a word stays", "=?utf-8?B?5byg5LiJ?= <zhang@example.com>", "张三 <zhang@example.com>"},
      {"space between words goes, space after the colon stays",
       "Re: =?utf-8?B?5pyI5bqm?= =?utf-8?B?5oql6KGo?=", "Re: 月度报表"},
      {"words folded over lines", "=?utf-8?B?5pyI5bqm?=\r\n =?utf-8?B?5oql6KGo?=", "月度报表"},
      {"character split over two words", "=?utf-8?B?5oo=?= =?utf-8?B?pQ==?=", "报"},
      {"Q underscore is a space", "=?utf-8?Q?=E4=BD=A0_=e5=a5=bd?=", "你 好"},
      {"glued to letters", "abc=?utf-8?B?5L2g?=def", "abc你def"},
      {"lower-case encoding letter", "=?UTF-8?b?5L2g?=", "你"},
      {"two charsets, space between dropped", "=?gb2312?B?xOO6ww==?= =?utf-8?B?5L2g?=", "你好你"},
      {"charset with a language", "=?gb2312*zh-cn?B?xOO6ww==?=", "你好"},
      {"unsupported charset read as utf-8", "=?x-no-such-charset?B?5L2g?=", "你"},
      {"empty charset read as utf-8", "=??Q?abc?=", "abc"},
      {"gb2312 word holding a gbk-only character", "=?gb2312?B?s54=?=", ""},
      {"unencoded pieces across a fold get one space", "Hello\r\n world =?utf-8?B?5L2g?=", "Hello world 你"},
      {"the fold before a word leaves no space", "Re:\r\n =?utf-8?B?5L2g?=", "Re:你"},
      {"not an encoding letter", "=?utf-8?X?abc?=", "=?utf-8?X?abc?="},
      {"unclosed word", "=?utf-8?B?5L2g", "=?utf-8?B?5L2g"},
      {"raw utf-8 value", "\xE4\xBD\xA0\xE5\xA5\xBD world", "你好 world"},
      {"raw gbk value", "\xC4\xE3\xBA\xC3", ""},
      {"encoded word inside a raw value stays", "\xE4\xBD\xA0 =?utf-8?B?5L2g?=", "你 =?utf-8?B?5L2g?="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_mime_words(c.raw), c.expected);
  }
}

// QUJDR is QUJD, which is "ABC", plus one character whose six bits make no byte, so the word is
// kept as text.
TEST(DecodeMimeWords, MalformedWordStaysAsWrittenAndDecodingGoesOn) {
  struct Case {
    const char* name;
    std::string_view raw;
    std::string_view expected;
  };
  const Case cases[] = {
      {"base64 one character short", "=?utf-8?B?QUJDR?=", "=?utf-8?B?QUJDR?="},
      {"a single character", "=?utf-8?B?x?=", "=?utf-8?B?x?="},
      {"after a good word", "Re: =?utf-8?B?5L2g?= =?gbk?B?YQ!?=", "Re: 你 =?gbk?B?YQ!?="},
      // Not an encoded word, so the spaces around it are text.
      {"between two good words", "=?utf-8?B?5L2g?= =?utf-8?B?QUJDR?= =?utf-8?B?5aW9?=", "你 =?utf-8?B?QUJDR?= 好"},
      {"glued to letters", "a=?utf-8?B?x?=b", "a=?utf-8?B?x?=b"},
      {"followed by a good word glued to it", "=?utf-8?B?x?==?utf-8?B?5L2g?=", "=?utf-8?B?x?=你"},
      {"in a sender", "=?utf-8?B?QUJDR?= <billing@example.com>", "=?utf-8?B?QUJDR?= <billing@example.com>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_mime_words(c.raw), c.expected);
  }
}

TEST(DecodeMimeWords, StaysLinearOnHostileValues) {
  // Starts of encoded words that never close, and a huge line of words.
  std::string unclosed;
  // No "?=" occurs in these 3.5 million bytes, so a search for the end from each of the 500,000
  // starts would run through the rest of the value and take quadratic time.
  for (int i = 0; i < 500000; ++i) unclosed += "=?a?q?x";
  EXPECT_EQ(decode_mime_words(unclosed), unclosed);
  std::string many;
  for (int i = 0; i < 200000; ++i) many += "=?utf-8?B?5L2g?= ";
  // Each word gives the three bytes of 你 and the spaces between words go. The 1 is the space after
  // the last word, which has no word behind it.
  EXPECT_EQ(decode_mime_words(many).size(), 200000u * 3 + 1);
}

}  // namespace
}  // namespace orvane
