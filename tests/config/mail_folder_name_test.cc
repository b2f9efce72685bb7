#include "config/mail_folder_name.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The checks a configuration can have before any server is asked.
TEST(MailFolderNameProblem, RefusesNamesNoServerCouldTake) {
  for (const char* good : {"已归档/发票", "Archive", "INBOX/发票", "Inbox2", "发票 2024", "a.b"}) {
    SCOPED_TRACE(good);
    EXPECT_EQ(mail_folder_name_problem(good), std::nullopt);
  }
  struct Case {
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {"", "邮件文件夹名称为空"},
      {"/已归档", "邮件文件夹名称 \"/已归档\" 含有空的层级（以 \"/\" 开头或结尾，或有连续的 \"/\"）"},
      {"已归档/", "邮件文件夹名称 \"已归档/\" 含有空的层级（以 \"/\" 开头或结尾，或有连续的 \"/\"）"},
      {"已归档//发票", "邮件文件夹名称 \"已归档//发票\" 含有空的层级（以 \"/\" 开头或结尾，或有连续的 \"/\"）"},
      {"INBOX", "邮件文件夹不能是收件箱本身 (\"INBOX\")"},
      {"inbox", "邮件文件夹不能是收件箱本身 (\"inbox\")"},
      {"已归档\xFF", "邮件文件夹名称 \"已归档\\xFF\" 不是有效的 UTF-8 文本"},
      // A line break would end the command that carries the name.
      {"a\r\nA9 DELETE INBOX", "邮件文件夹名称 \"a\\r\\nA9 DELETE INBOX\" 含有控制字符"},
      {"a\xC2\x85"
       "b",
       "邮件文件夹名称 \"a\\u0085b\" 含有控制字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(mail_folder_name_problem(c.name), c.problem);
  }
}

}  // namespace
}  // namespace orvane
