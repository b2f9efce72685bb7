/*
 * Checks how mailbox folder names pass between the form a person writes, UTF-8 with "/" between
 * levels, and the form an IMAP server takes, modified UTF-7 with the server's own delimiter. The
 * encoding is tested alone first, then the translation and refusal of whole names, then the search
 * for near names. The last test puts these together by checking names against a folder list.
 * Accepted names are also turned back, so both directions have to agree.
 */
#include "mailbox/folder_names.h"

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Names = std::vector<std::string>;

// Text outside printable ASCII travels as UTF-16 in base64 between "&" and "-". For "é", 00E9
// gives the bits 000000 001110 1001, filled up with two zero bits to 0, 14 and 36, which is "AOk".
// A plain "&" has to become "&-", since it would otherwise open such a run.
TEST(ModifiedUtf7, RoundTripsEveryScriptAndKeepsPrintableAsciiAsItIs) {
  struct Case {
    std::string text;
    std::string wire;
  };
  const Case cases[] = {
      {"Archive", "Archive"},
      {"", ""},
      {"已归档", "&XfJfUmhj-"},
      {"已归档/发票", "&XfJfUmhj-/&U9F5aA-"},
      {"INBOX/测试", "INBOX/&bUuL1Q-"},
      {"已删除", "&XfJSIJZk-"},
      {"~peter/mail/台北/日本語", "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},  // "," where base64 has "/"
      {"发票 2024", "&U9F5aA- 2024"},
      {"é", "&AOk-"},
      {"📁", "&2D3cwQ-"},  // a surrogate pair
      {"a&b", "a&-b"},
      {"&", "&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(encode_modified_utf7(c.text), c.wire);
    EXPECT_EQ(decode_modified_utf7(c.wire), c.text);
  }
}

TEST(ModifiedUtf7, RefusesWhatIsNotOne) {
  // A lead byte with no continuation byte, then a byte that UTF-8 never uses: there is no
  // character to encode, so the result is empty and not a partial name.
  EXPECT_EQ(encode_modified_utf7("caf\xC3"), std::nullopt);
  EXPECT_EQ(encode_modified_utf7("\xFF"), std::nullopt);
  struct Case {
    const char* why;
    std::string wire;
  };
  // "&AOl-" is "&AOk-" with a padding bit set, "&AO-" holds 12 bits where a unit needs 16, and
  // "&AGE-" is the letter "a", which has to be sent as itself. Accepting such forms would give one
  // folder several wire names.
  const Case cases[] = {
      {"no closing dash", "&U9F5aA"},
      {"a character outside modified base64", "&U9F5aA=-"},
      {"\"/\" of plain base64", "~peter/&U/BTFw-"},
      {"bits left over that are not zero", "&AOl-"},
      {"not a whole UTF-16 unit", "&AO-"},
      {"printable ASCII shifted", "&AGE-"},
      {"a lone high surrogate", "&2D0-"},
      {"a lone low surrogate", "&3ME-"},
      {"an 8-bit byte", "caf\xC3\xA9"},
      {"a control character", "a\tb"},
      {"an ampersand inside a shifted run", "&&-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(decode_modified_utf7(c.wire), std::nullopt);
  }
}

// What a person writes, and what the server is sent for it, by the server's
// delimiter; or the start of the reason it is refused.
TEST(ServerFolderName, TranslatesTheSeparatorAndRefusesWhatTheServerCannotTake) {
  struct Case {
    std::string name;
    std::optional<char> delimiter;
    std::string server_name;  // "" when refused
    std::string refusal;      // the start of the reason
  };
  // The person's separator is "/" whatever the delimiter is. A "." inside a component is therefore
  // plain text on a "/" server, but refused on a "." server, where it would add a level. Without a
  // delimiter only a single level can be named.
  const Case cases[] = {
      {"已归档/发票", '.', "&XfJfUmhj-.&U9F5aA-", ""},
      {"已归档/发票", '/', "&XfJfUmhj-/&U9F5aA-", ""},
      {"INBOX/发票", '.', "INBOX.&U9F5aA-", ""},
      {"发票.2024", '/', "&U9F5aA-.2024", ""},
      {"Archive", std::nullopt, "Archive", ""},
      {"发票.2024", '.', "", "邮件文件夹名称 \"发票.2024\" 的 \"发票.2024\" 含有服务器的层级分隔符 \".\""},
      {"已归档/发票.2024", '.', "", "邮件文件夹名称 \"已归档/发票.2024\" 的 \"发票.2024\" 含有服务器的层级分隔符"},
      {"已归档/发票", std::nullopt, "", "服务器不支持子文件夹"},
      {"", '.', "", "邮件文件夹名称为空"},
      {"INBOX", '/', "", "邮件文件夹不能是收件箱本身"},
      {"a//b", '/', "", "邮件文件夹名称 \"a//b\" 含有空的层级"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<std::string> problem = folder_name_problem(c.name, c.delimiter);
    if (c.refusal.empty()) {
      EXPECT_EQ(problem, std::nullopt);
      EXPECT_EQ(server_folder_name(c.name, c.delimiter), c.server_name);
      EXPECT_EQ(person_folder_name(c.server_name, c.delimiter), c.name);
    } else {
      // Leaves the test when there is no reason, because the next line dereferences it.
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->rfind(c.refusal, 0), 0u) << *problem;
      EXPECT_THROW(server_folder_name(c.name, c.delimiter), std::invalid_argument);
    }
  }
}

// A space follows the "&", which no shifted run may hold, so the name cannot be decoded and is
// passed on unchanged.
TEST(PersonFolderName, ShowsANameThatIsNotModifiedUtf7AsTheServerSentIt) {
  EXPECT_EQ(person_folder_name("Tom & Jerry", '/'), "Tom & Jerry");
  EXPECT_EQ(person_folder_name("Sent.2024", std::nullopt), "Sent.2024");
}

TEST(SimilarFolderNames, FindsOtherCaseSameLastComponentAndCloseSpellings) {
  struct Case {
    std::string wanted;
    Names existing;
    Names similar;
  };
  // The wanted name itself is in the first list and is not offered back. "Sp" is two characters
  // short of "Spam" and drops out, while "Spa" is one short and stays. The results keep the order
  // of the existing folders.
  const Case cases[] = {
      {"已归档/发票",
       {"已归档/發票", "归档/发票", "发票", "Archive", "已归档", "已归档/发票"},
       {"已归档/發票", "归档/发票", "发票"}},
      {"archive", {"Archive", "archive2", "Archives/2024", "Invoices"}, {"Archive", "archive2"}},
      {"Spam", {"spam", "Spa", "Sp", "Junk"}, {"spam", "Spa"}},  // short names: one character off at most
      {"Invoices", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    EXPECT_EQ(similar_folder_names(c.wanted, c.existing), c.similar);
  }
}

TEST(CheckFolder, FindsSelectableFoldersOnlyAndNamesTheNearOnes) {
  const std::vector<MailFolder> folders = {
      {"INBOX", "INBOX", true},
      {"已归档", "&XfJfUmhj-", false},
      {"已归档/发票", "&XfJfUmhj-.&U9F5aA-", true},
      {"已归档/發票", "&XfJfUmhj-.&dnx5aA-", true},
  };
  const FolderCheck found = check_folder("已归档/发票", '.', folders);
  EXPECT_EQ(found.server_name, "&XfJfUmhj-.&U9F5aA-");
  EXPECT_EQ(found.problem_text(), "");

  struct Case {
    std::string name;
    std::string problem;
  };
  // "inbox2" is one character from "INBOX" when case is ignored, yet gets no suggestion. "已归档" is
  // in the list but cannot be selected, so it gets a reason of its own instead of "does not
  // exist".
  const Case cases[] = {
      {"已归档/发票2", "邮件文件夹 \"已归档/发票2\" 在服务器上不存在（名称相近的文件夹: 已归档/发票、已归档/發票）"},
      {"已归档", "邮件文件夹 \"已归档\" 在服务器上只是上级文件夹，不能存放邮件"},
      // The inbox is never offered as the folder meant.
      {"inbox2", "邮件文件夹 \"inbox2\" 在服务器上不存在（也没有名称相近的文件夹）"},
      {"Inbox", "邮件文件夹不能是收件箱本身 (\"Inbox\")"},
      {"已归档/发票.x",
       "邮件文件夹名称 \"已归档/发票.x\" 的 \"发票.x\" 含有服务器的层级分隔符 \".\"；层级之间请用 \"/\" 分隔"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FolderCheck check = check_folder(c.name, '.', folders);
    EXPECT_FALSE(check.exists());
    EXPECT_EQ(check.problem_text(), c.problem);
  }
}

}  // namespace
}  // namespace orvane
