/*
 * Checks how server, port and login name are settled from the configuration document and the
 * values built into the program. account_problems lists the unusable keys, account_refusal words
 * one of them as the closing line, and mailbox_account throws that line for the first in the list.
 * host_name_problem judges a server name alone, and its tables also fix which complaint wins when
 * several apply.
 */
#include "config/mailbox_account.h"

#include <stdexcept>

#include <gtest/gtest.h>

namespace orvane {
namespace {

const MailboxAccount kBuilt{"imap.built.example", 993, "built@example.com"};
// This build brings a port but no server or account, so a file that leaves out imap_port is still
// complete while the other two keys are required.
const MailboxAccount kUnbound{"", 993, ""};

TEST(MailboxAccount, KeysOverrideWhatTheProgramWasBuiltWith) {
  struct Case {
    const char* name;
    const char* json;
    MailboxAccount built;
    MailboxAccount expected;
  };
  const Case cases[] = {
      {"no keys: the build's values", R"({"mail_password": "p"})", kBuilt, kBuilt},
      {"each key replaces its value",
       R"({"imap_server": "imap.163.com", "imap_port": 994, "email": "office@163.com"})",
       kBuilt,
       {"imap.163.com", 994, "office@163.com"}},
      {"one key alone", R"({"imap_port": 10993})", kBuilt, {"imap.built.example", 10993, "built@example.com"}},
      {"a build without server and account takes them from the file",
       R"({"imap_server": "192.0.2.7", "email": "a@b.example"})",
       kUnbound,
       {"192.0.2.7", 993, "a@b.example"}},
      {"an IPv6 address", R"({"imap_server": "2001:db8::7", "email": "a"})", kUnbound, {"2001:db8::7", 993, "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const MailboxAccount account = mailbox_account(ConfigDocument::parse(c.json), c.built);
    // Compared field by field, so that a failure shows which of the three differs.
    EXPECT_EQ(account.server, c.expected.server);
    EXPECT_EQ(account.port, c.expected.port);
    EXPECT_EQ(account.email, c.expected.email);
  }
}

// Each unusable value stops the run with one line naming its key; the
// configuration check shows the same words.
TEST(MailboxAccount, RefusesUnusableValuesWithALineNamingTheKey) {
  struct Case {
    const char* json;
    MailboxAccount built;
    const char* refusal;
  };
  // A key that is present is never replaced by the build's value: an empty imap_server is refused
  // even with kBuilt. The port must be a JSON integer, so 993.0 fails although it is whole. The
  // range has to be checked before the number is narrowed: cut to 16 bits, 70000 would become 4464
  // and 18446744073709551615 would become 65535, both acceptable ports.
  const Case cases[] = {
      {R"({})", kUnbound, "错误：配置文件中缺少邮箱服务器 (imap_server)，程序退出"},
      {R"({"imap_server": "imap.example.com"})", kUnbound, "错误：配置文件中缺少邮箱账户 (email)，程序退出"},
      {R"({"imap_server": ""})", kBuilt, "错误：配置文件中的邮箱服务器 (imap_server) 无效: 为空，程序退出"},
      {R"({"imap_server": 5})", kBuilt,
       "错误：配置文件中的邮箱服务器 (imap_server) 无效: 应为文本（主机名或 IP 地址），实际为 number，程序退出"},
      {R"({"imap_server": "imap.163.com:993"})", kBuilt,
       "错误：配置文件中的邮箱服务器 (imap_server) 无效: \"imap.163.com:993\" 不能带端口，端口写在 imap_port "
       "中，程序退出"},
      {R"({"imap_port": 0})", kBuilt,
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为 0，程序退出"},
      {R"({"imap_port": 70000})", kBuilt,
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为 70000，程序退出"},
      {R"({"imap_port": -993})", kBuilt,
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为 -993，程序退出"},
      {R"({"imap_port": "993"})", kBuilt,
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为文本 \"993\"（去掉引号），"
       "程序退出"},
      {R"({"imap_port": 993.0})", kBuilt,
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为 number，程序退出"},
      {R"({"imap_port": 18446744073709551615})", kBuilt,
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为 18446744073709551615，"
       "程序退出"},
      {R"({"email": ""})", kBuilt, "错误：配置文件中的邮箱账户 (email) 无效: 为空，程序退出"},
      {R"({"email": ["a@b"]})", kBuilt,
       "错误：配置文件中的邮箱账户 (email) 无效: 应为文本（登录名，通常是邮箱地址），实际为 array，程序退出"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    const ConfigDocument config = ConfigDocument::parse(c.json);
    const std::vector<AccountKeyProblem> problems = account_problems(config, c.built);
    ASSERT_FALSE(problems.empty());
    // The empty document with kUnbound lacks both server and account; the first problem, the
    // server, is the one the exception must carry.
    EXPECT_EQ(account_refusal(problems.front()), c.refusal);
    try {
      mailbox_account(config, c.built);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.refusal);
    }
  }
}

TEST(MailboxAccount, ListsEveryUnusableKey) {
  const auto problems = account_problems(ConfigDocument::parse(R"({"imap_port": "x"})"), kUnbound);
  // The order is fixed as server, port, account, and it decides which problem the run reports. A
  // value of the wrong type is listed with missing false, unlike an absent key. The assertion on
  // the size guards the indexing below.
  ASSERT_EQ(problems.size(), 3u);
  EXPECT_EQ(problems[0].key, "imap_server");
  EXPECT_TRUE(problems[0].missing);
  EXPECT_EQ(problems[1].key, "imap_port");
  EXPECT_FALSE(problems[1].missing);
  EXPECT_EQ(problems[2].key, "email");
  EXPECT_TRUE(problems[2].missing);
}

TEST(HostNameProblem, AcceptsNamesAndAddressesAndNamesTheUsualSlips) {
  struct Case {
    const char* text;
    const char* problem;  // nullptr: accepted
  };
  const Case cases[] = {
      {"imap.163.com", nullptr},
      {"localhost", nullptr},
      {"IMAP.Example.COM.", nullptr},
      {"mail_01.corp.example", nullptr},
      {"192.0.2.7", nullptr},
      {"::1", nullptr},
      {"2001:db8::7", nullptr},
      {"::ffff:192.0.2.7", nullptr},
      {"", "为空"},
      {"imaps://imap.163.com", "不能带协议前缀"},
      {"imap.163.com/inbox", "不能含有路径或斜杠"},
      {"[::1]", "IPv6 地址不加方括号"},
      {"imap.163.com:993", "不能带端口"},
      {"imap .163.com", "含有空格或控制字符"},
      {"邮件.公司.cn", "含有非 ASCII 字符"},
      {"imap..example.com", "有空的一级"},
      {".example.com", "有空的一级"},
      {"-imap.example.com", "有一级以连字符开头或结尾"},
      {"imap,example.com", "只能含有 ASCII 字母、数字、连字符和点"},
      {"192.0.2.300", "像 IP 地址"},
      {"192.0.2", "像 IP 地址"},
      {"1:2:3::4::5", "不能带端口"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::string> problem = host_name_problem(c.text);
    if (c.problem == nullptr) {
      // The part after << is evaluated only when the check fails, and then there is a value to
      // dereference.
      EXPECT_FALSE(problem.has_value()) << *problem;
    } else {
      ASSERT_TRUE(problem.has_value());
      // The table gives only how each complaint begins; the rest of the wording is left open.
      EXPECT_TRUE(problem->starts_with(c.problem)) << *problem;
    }
  }
  EXPECT_EQ(host_name_problem(std::string(64, 'a') + ".example"), "有一级超过 63 个字符");
  // 254 letters without a dot also exceed the limit of 63 for one level, so this fixes that the
  // total length is checked first.
  EXPECT_EQ(host_name_problem(std::string(254, 'a')), "超过 253 个字符");
}

}  // namespace
}  // namespace orvane
