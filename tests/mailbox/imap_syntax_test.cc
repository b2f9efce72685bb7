/*
 * Checks the small text rules around IMAP commands and replies: what may be put into a command,
 * and what of the server's text may go into a log. On the way out, strings are quoted or refused,
 * and message numbers and atoms are validated. On the way in, the password is replaced first and
 * the text is then cleaned and shortened, an order the last test depends on.
 */
#include "mailbox/imap_syntax.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

TEST(ImapQuoted, EscapesQuotesAndBackslashesAndRefusesWhatCannotTravel) {
  struct Case {
    std::string text;
    std::optional<std::string> quoted;
  };
  // Tab and the other ASCII signs pass, while CR, LF, NUL and 8-bit bytes give no result, as an
  // IMAP quoted string cannot hold them. The NUL row gives its length of 8, or the string would
  // end after "nul".
  const Case cases[] = {
      {"secret", "\"secret\""},
      {"pa\"ss\\word", "\"pa\\\"ss\\\\word\""},
      {"", "\"\""},
      {"tab\tand ~!@#$%^&*()", "\"tab\tand ~!@#$%^&*()\""},
      {"密码", std::nullopt},
      {"caf\xC3\xA9", std::nullopt},
      {"line\rend", std::nullopt},
      {"line\nend", std::nullopt},
      {std::string("nul\0byte", 8), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(imap_quoted(c.text), c.quoted);
  }
}

// Sequence numbers are nonzero 32-bit values, so 4294967295 is the last one accepted. Sets such as
// "1:*" and "1,2" are refused because they would reach more than one message.
TEST(IsMessageNumber, AcceptsOnlyOneSequenceNumber) {
  for (const char* good : {"1", "42", "4294967295"}) {
    SCOPED_TRACE(good);
    EXPECT_TRUE(is_message_number(good));
  }
  for (const char* bad : {"", "0", "01", "1:*", "1,2", "*", "4294967296", "99999999999", "1 ", "-1"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_message_number(bad));
  }
}

TEST(IsImapAtom, RefusesSpecials) {
  EXPECT_TRUE(is_imap_atom("archive@example.test"));
  for (const char* bad : {"", "a b", "a\"b", "a(b", "a{1}", "a\\b", "a%", "a*", "a]", "a\r", "é"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(is_imap_atom(bad));
  }
}

TEST(ServerTextExcerpt, KeepsLogLinesClean) {
  EXPECT_EQ(server_text_excerpt("NO [AUTHENTICATIONFAILED] 认证失败"), "NO [AUTHENTICATIONFAILED] 认证失败");
  // The escape character turns into "?", so the colour code after it is harmless text, and the
  // stray last byte is dropped.
  EXPECT_EQ(server_text_excerpt("a\x1B[31mb\xFF"), "a?[31mb");
  const std::string long_text(400, 'x');
  EXPECT_EQ(server_text_excerpt(long_text), std::string(300, 'x') + "…");
}

TEST(WithoutSecret, ReplacesThePasswordHoweverItIsEchoed) {
  struct Case {
    const char* what;
    std::string text;
    std::string secret;
    std::string expected;
  };
  // The secret is matched without regard to case, as it is or with its quotes and backslashes
  // escaped, and surrounding quotes go with it. "abc" is replaced only as a whole word, so that
  // ordinary words survive, but "#x!", just as long, is also replaced inside "a#x!b".
  const Case cases[] = {
      {"plain", "NO bad password hunter2 for archive", "hunter2", "NO bad password *** for archive"},
      {"quoted", R"(NO bad password "pa\"ss\\word")", "pa\"ss\\word", "NO bad password ***"},
      {"inside Chinese text", "密码hunter2错误", "hunter2", "密码***错误"},
      {"after punctuation", "user:hunter2.", "hunter2", "user:***."},
      {"twice", "hunter2 hunter2", "hunter2", "*** ***"},
      // However the server echoes it.
      {"followed by a letter or digit", "NO hunter2X hunter23 ahunter2", "hunter2", "NO ***X ***3 a***"},
      {"upper-cased", "NO LOGIN HUNTER2 REFUSED", "hunter2", "NO LOGIN *** REFUSED"},
      {"escaped without quotes", R"(NO pa\"ss\\word refused)", "pa\"ss\\word", "NO *** refused"},
      {"escaped and upper-cased", R"(NO PA\"SS\\WORD)", "pa\"ss\\word", "NO ***"},
      // A very short password is no part of a longer word.
      {"one letter", "imap.example.com x refused", "x", "imap.example.com *** refused"},
      {"three letters inside a word", "abcd xabc ABC", "abc", "abcd xabc ***"},
      // A password that starts or ends with a sign has no word to split there.
      {"signs at the ends", "NO #x! and a#x!b", "#x!", "NO *** and a***b"},
      {"no password", "NO failed", "", "NO failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(without_secret(c.text, c.secret), c.expected);
  }
}

// Shortened or escaped first, the password could no longer be found.
TEST(ServerTextExcerpt, TakesThePasswordOutBeforeShorteningOrEscaping) {
  // Cut first, the text would end in "hun".
  const std::string at_the_cut = std::string(295, 'x') + " hunter2";
  // The replaced text has 295 + 4 = 299 characters, under the limit of 300, so no "…" follows.
  EXPECT_EQ(server_text_excerpt(at_the_cut, "hunter2"), std::string(295, 'x') + " ***");
  EXPECT_EQ(server_text_excerpt("NO hun\tter2 refused", "hun\tter2"), "NO *** refused");
}

}  // namespace
}  // namespace orvane
