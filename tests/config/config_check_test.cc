/*
 * Feeds configurations to the configuration check and compares the problems it returns with
 * expected severity, place and opening words. Documents parsed in the test go straight to
 * check_config_document; texts whose raw form matters are written to a temporary file and go
 * through check_config_file, whose result also carries load_failure. Expected rows become gMock
 * matchers through is and all, and the caller decides whether their order counts. Because messages
 * are mostly matched by prefix, rewording the start of one breaks rows here, while its tail is
 * often free. The last tests hold the report's layout and keep the shipped sample and schema in
 * step with the key lists.
 */
#include "config/config_check.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config_loader.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {

// Found by argument-dependent lookup, so failures show problems as text.
static void PrintTo(const ConfigProblem& p, std::ostream* os) {
  *os << (p.severity == ConfigProblem::Severity::error ? "错误 " : "警告 ") << p.where << ": " << p.what;
}

namespace {

using ::testing::ElementsAreArray;
using Severity = ConfigProblem::Severity;

// A problem as "错误 where: start of what", enough to tell problems apart.
struct Expected {
  Severity severity;
  // Compared whole, so rule numbers, item numbers and line numbers inside the place are part of
  // the expectation.
  std::string where;
  // Only a prefix of the message. It has to be long enough to separate two problems at the same
  // place, such as the two unknown keys of one rule.
  std::string what_begins;
};

::testing::Matcher<const ConfigProblem&> is(const Expected& e) {
  // The three conditions must hold for the same problem, so a right message at the wrong place or
  // with the wrong severity does not match.
  return ::testing::AllOf(::testing::Field(&ConfigProblem::severity, e.severity),
                          ::testing::Field(&ConfigProblem::where, e.where),
                          ::testing::Field(&ConfigProblem::what, ::testing::StartsWith(e.what_begins)));
}

// Keeps the order of the rows. Under ElementsAreArray the check must then report in that order;
// under UnorderedElementsAreArray only the pairing counts.
std::vector<::testing::Matcher<const ConfigProblem&>> all(const std::vector<Expected>& expected) {
  std::vector<::testing::Matcher<const ConfigProblem&>> matchers;
  for (const Expected& e : expected) matchers.push_back(is(e));
  return matchers;
}

constexpr Severity E = Severity::error;
constexpr Severity W = Severity::warning;

// The documents are parsed here and not loaded from a file, so neither the loader's repair of
// backslashes nor line numbers play a part. The messages count rules and list items from 1.
TEST(CheckConfigDocument, NamesEachProblemByKeyAndRule) {
  struct Case {
    const char* name;
    // Raw string literals hand backslashes to the JSON parser as written. "D:\temp\files" is
    // therefore valid JSON whose value holds a tab and a form feed, which is what the control
    // character row expects to be reported.
    const char* json;
    // The complete list for the row: a problem missing from it fails the test just as one too many
    // does. An empty list means the check must stay silent.
    std::vector<Expected> problems;
  };
  // A row isolates its fault by being sound elsewhere. The "rule problems" row has a
  // content_mapping, so its rules without "directory" draw no warning about a missing target,
  // while the row without a mapping expects one for an absent and for a null directory. Its last
  // error concerns the list as a whole: besides the faults of the six rules, the check says that
  // none of them can match. Rows without "imap_server" and "email" expect no complaint, since the
  // built-in account fills them.
  const Case cases[] = {
      {"a sound configuration",
       R"({"$schema": "x", "_comment": "y", "mail_password": "p",
          "email_filters": [{"sender": "a@b", "keywords": ["k"], "directory": "\\\\fs\\in", "_note": 1}],
          "content_mapping": {"r@north.example": "D:\\01North"}, "mark_as_read": false,
          "deliver_parked": true})",
       {}},
      {"not an object", "[1]", {{E, "配置文件", "应为 JSON 对象"}}},
      {"empty object", "{}", {{E, "配置文件", "是空对象"}}},
      {"password missing, empty, not text",
       R"({"email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{E, "\"mail_password\"", "缺少邮箱密码"}}},
      {"password empty",
       R"({"mail_password": "", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{E, "\"mail_password\"", "邮箱密码为空"}}},
      {"password a number",
       R"({"mail_password": 1234, "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{E, "\"mail_password\"", "应为文本，实际为 number"}}},
      {"no rules",
       R"({"mail_password": "p"})",
       {{E, "\"email_filters\"", "没有过滤规则（键缺少、拼错或为空）：运行会以状态 1 结束"}}},
      {"rules under a misspelt key",
       R"({"mail_password": "p", "email_filter": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{E, "\"email_filters\"", "没有过滤规则（键缺少、拼错或为空）：运行会以状态 1 结束"},
        {W, "配置文件顶层", "未知的键 \"email_filter\""}}},
      {"rules not a list",
       R"({"mail_password": "p", "email_filters": {"sender": "a"}})",
       {{E, "\"email_filters\"", "应为规则列表，实际为 object"}}},
      {"rule problems",
       R"({"mail_password": "p", "content_mapping": {"r@x": "D:\\x"}, "email_filters": [
          "a@b",
          {"keywords": ["k"]},
          {"sender": "", "keywords": []},
          {"sender": 5, "keywords": "k"},
          {"sender": "a", "keywords": ["k", 7, ""], "directory": ["D:\\x"]},
          {"sender": "a", "keyword": ["k"], "Directory": "x"}]})",
       {{E, "email_filters 第 1 条规则", "应为对象，实际为 string"},
        {E, "email_filters 第 2 条规则", "缺少 \"sender\""},
        {E, "email_filters 第 3 条规则的 \"sender\"", "为空"},
        {E, "email_filters 第 3 条规则的 \"keywords\"", "是空列表"},
        {E, "email_filters 第 4 条规则的 \"sender\"", "应为文本，实际为 number"},
        {E, "email_filters 第 4 条规则的 \"keywords\"", "应为文本列表，实际为 string"},
        {E, "email_filters 第 5 条规则的 \"keywords\" 第 2 项", "应为文本，实际为 number"},
        {W, "email_filters 第 5 条规则的 \"keywords\" 第 3 项", "是空文本"},
        {E, "email_filters 第 5 条规则的 \"directory\"", "应为文本或 null，实际为 array"},
        {E, "email_filters 第 6 条规则", "缺少 \"keywords\""},
        {W, "email_filters 第 6 条规则",
         "未知的键 \"Directory\"，运行时会被忽略（键名区分大小写，应写作 \"directory\"）"},
        {W, "email_filters 第 6 条规则", "未知的键 \"keyword\"，运行时会被忽略（是否想写 \"keywords\"？）"},
        {E, "\"email_filters\"", "没有一条规则能匹配邮件：运行会以状态 1 结束"}}},
      {"no directory and no mapping",
       R"({"mail_password": "p", "email_filters": [
          {"sender": "a", "keywords": ["k"]}, {"sender": "a", "keywords": ["k"], "directory": null}]})",
       {{W, "email_filters 第 1 条规则", "没有指定 \"directory\"，也没有 content_mapping"},
        {W, "email_filters 第 2 条规则", "没有指定 \"directory\"，也没有 content_mapping"}}},
      {"escapes that parsed as control characters",
       R"({"mail_password": "p",
          "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "D:\temp\files"}],
          "content_mapping": {"r@x.example": "E:\new\u0001North"}})",
       {{E, "email_filters 第 1 条规则的 \"directory\"", "值中有控制字符（\\t 制表符、\\f 换页符）"},
        {E, "content_mapping 的 \"r@x.example\"", "值中有控制字符（\\n 换行符、U+0001）"}}},
      {"mapping problems",
       R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"]}],
          "content_mapping": {"north.example": "D:\\n", "r@": "D:\\x", "s@y": "\\\\fs\\share", "t@z": 5}})",
       {{E, "content_mapping 的 \"north.example\"", "不含 \"@\""},
        {W, "content_mapping 的 \"r@\"", "\"@\" 后面没有域名"},
        {W, "content_mapping 的 \"s@y\"", "目录 \"\\\\fs\\share\" 的最后一级名称去掉开头的数字后为空"},
        {E, "content_mapping 的 \"t@z\"", "值应为目录文本，实际为 number"}}},
      {"mapping not an object",
       R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"]}],
          "content_mapping": ["r@x"]})",
       {{E, "\"content_mapping\"", "应为对象（邮箱地址 → 目录），实际为 array"}}},
      {"oauth2 that works, secret in clear",
       R"({"oauth2": {"provider": "microsoft", "flow": "client_credentials", "tenant": "t", "client_id": "c",
                      "client_secret": "s"},
          "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{W, "\"oauth2\" 的 \"client_secret\"", "客户端密钥以明文保存在配置文件中"}}},
      {"oauth2 without tenant, a password beside it, a mistyped key",
       R"({"mail_password": "p", "oauth2": {"provider": "microsoft", "flow": "client_credentials", "client_id": "c",
                                           "client_secret": "s", "tennant": "t"},
          "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{E, "\"oauth2\"", "OAuth2 配置错误: Microsoft 的 client_credentials 流程需要 oauth2.tenant"},
        {W, "\"oauth2\"", "未知的键 \"tennant\"，运行时会被忽略（是否想写 \"tenant\"？）"},
        {W, "\"oauth2\" 的 \"client_secret\"", "客户端密钥以明文保存在配置文件中"},
        {W, "\"mail_password\"", "配置了 oauth2 时不使用邮箱密码"}}},
      {"oauth2 with a flow the provider does not offer",
       R"({"oauth2": {"provider": "google", "flow": "client_credentials", "client_id": "c", "client_secret": "s"},
          "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})",
       {{E, "\"oauth2\"", "OAuth2 配置错误: Google 不为 Gmail 提供 client_credentials"},
        {W, "\"oauth2\" 的 \"client_secret\"", "客户端密钥以明文保存在配置文件中"}}},
      {"truth of mark_as_read and a mistyped top-level key",
       R"({"mail_password": "p",
          "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}],
          "mark_as_read": "false", "Email_Filters": []})",
       {{W, "\"mark_as_read\"", "应为 true 或 false，实际为 string \"false\"，按真值规则算作 true"},
        {W, "配置文件顶层", "未知的键 \"Email_Filters\"，运行时会被忽略（键名区分大小写，应写作 \"email_filters\"）"}}},
      {"truth of deliver_parked",
       R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}],
          "deliver_parked": 1})",
       {{W, "\"deliver_parked\"",
         "应为 true 或 false，实际为 number 1，按真值规则算作 true（每次运行会投递暂存在备份目录中的附件）"}}},
      {"server, port and account that a run cannot use",
       R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}],
          "imap_server": "imap.163.com:993", "imap_port": "993", "email": ""})",
       {{E, "\"imap_server\"", "\"imap.163.com:993\" 不能带端口，端口写在 imap_port 中；运行会以状态 1 结束"},
        {E, "\"imap_port\"", "应为 1 到 65535 的整数，实际为文本 \"993\"（去掉引号）；运行会以状态 1 结束"},
        {E, "\"email\"", "为空；运行会以状态 1 结束"}}},
      {"a port out of range",
       R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}],
          "imap_port": 70000})",
       {{E, "\"imap_port\"", "应为 1 到 65535 的整数，实际为 70000"}}},
      {"a plain-text port",
       R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}],
          "imap_server": "imap.example.com", "imap_port": 143, "email": "a@example.com"})",
       {{W, "\"imap_port\"", "143 是不加密（或 STARTTLS）的 IMAP 端口"}}},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure, which would otherwise point at the same line for the whole
    // table.
    SCOPED_TRACE(c.name);
    std::vector<ConfigProblem> problems = check_config_document(ConfigDocument::parse(c.json));
    // Pairs problems and expectations one to one in whatever order they come, so a row may list
    // them by topic and not in the order the check visits the keys.
    EXPECT_THAT(problems, ::testing::UnorderedElementsAreArray(all(c.problems)));
  }
}

// The packaged program is built without server and account: the check
// then asks for both keys, as the run would.
TEST(CheckConfigDocument, ProgramBuiltWithoutServerNeedsTheKeys) {
  // Passed as the second argument in place of the built-in account. Server and address are empty
  // but the port is set, so exactly two keys are asked for and "imap_port" is not.
  const MailboxAccount unbound{"", 993, ""};
  const ConfigDocument without = ConfigDocument::parse(
      R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})");
  EXPECT_THAT(check_config_document(without, unbound),
              ElementsAreArray(all({{E, "\"imap_server\"", "本程序构建时没有内置服务器，必须在配置文件中填写"},
                                    {E, "\"email\"", "本程序构建时没有内置邮箱账户，必须在配置文件中填写"}})));
  // A copy with both keys filled in. Nothing else changes, so the empty result below shows that
  // these two keys alone settle the two errors.
  ConfigDocument with = without;
  with["imap_server"] = "imap.example.com";
  with["email"] = "a@example.com";
  EXPECT_TRUE(check_config_document(with, unbound).empty());
}

// GoogleTest builds a new fixture object for each test, so tests share neither the directory nor
// the captured log.
class CheckConfigFile : public ::testing::Test {
 protected:
  // Writes the text byte for byte and returns the path for check_config_file. The file name is the
  // same on each call, so a test that loops has to check one text before it writes the next.
  std::string write_config(std::string_view text) {
    test_support::write_file(dir_ / "email_config.json", text);
    return (dir_ / "email_config.json").string();
  }
  test_support::TempDir dir_;
  test_support::LogCapture log_;  // the loader's lines
};

// A directory value with single backslashes needs the repair: the check
// says so, names the rule and line, and gives the value to write instead.
TEST_F(CheckConfigFile, DirectoryThatTheRepairFixesIsAWarningByRuleAndLine) {
  const ConfigCheck check = check_config_file(
      write_config("{\"mail_password\": \"p\",\n \"email_filters\": [\n"
                   "  {\"sender\": \"a\", \"keywords\": [\"k\"], \"directory\": \"\\\\\\\\fs01\\\\ok\"},\n"
                   "  {\"sender\": \"b\", \"keywords\": [\"k\"], \"directory\": \"\\\\fs01\\finance\\in\"}]}"));
  // A repaired directory costs only a warning: the load succeeds and has_errors stays false.
  EXPECT_FALSE(check.load_failure.has_value());
  EXPECT_FALSE(check.has_errors());
  EXPECT_THAT(check.problems,
              ElementsAreArray(all({{W, "email_filters 第 2 条规则的 \"directory\"（第 4 行）",
                                     "值 \"\\\\fs01\\finance\\in\" 中有未转义的反斜杠；运行时会自动修复，读作 "
                                     "\\\\fs01\\finance\\in；建议写成 \"\\\\\\\\fs01\\\\finance\\\\in\""}})));
}

// A backslash the repair does not cover stops the run; the check names the
// key and line, besides the loader's own reason.
TEST_F(CheckConfigFile, BackslashOutsideDirectoryIsAnErrorThatStopsTheLoad) {
  const ConfigCheck check =
      check_config_file(write_config("{\"mail_password\": \"p\",\n \"email_filters\": [{\"sender\": \"a\", "
                                     "\"keywords\": [\"k\"], \"directory\": \"D:\\in\"}],\n"
                                     " \"content_mapping\": {\"r@north.example\": \"\\\\fs01\\reports\\01North\"}}"));
  ASSERT_TRUE(check.load_failure.has_value());
  EXPECT_TRUE(check.has_errors());
  EXPECT_THAT(check.problems,
              ElementsAreArray(all({{W, "第 2 行的 \"directory\"", "值 \"D:\\in\" 中有未转义的反斜杠"},
                                    {E, "第 3 行的 \"r@north.example\"",
                                     "值 \"\\\\fs01\\reports\\01North\" 中有 JSON 不允许的反斜杠；自动修复只处理名为 "
                                     "\"directory\" 的键"}})));
}

// The report goes to a terminal or a ticket: whatever is wrong with the
// file, no secret's value shows: the password, the client secret, their
// protected forms, or any key whose name says it holds one.
TEST_F(CheckConfigFile, NeverShowsASecret) {
  struct Case {
    std::string text;
    // Taken from behind the backslash or tab where the value has one, so a report that escapes or
    // doubles that character would still be caught.
    const char* value;  // a part of the secret's value that must not show
  };
  // The faults differ in kind: a stray backslash, a raw tab, a missing comma, an unclosed string,
  // and a sound password beside faults in other keys. The client_secret rows spell the value
  // "sekret" and look for "kret", because "cret" would also be found in the key's own name, which
  // the report may show.
  const Case cases[] = {
      {"{\"mail_password\": \"se\\cret\", \"email_filters\": []}", "cret"},
      {"{\"mail_password_protected\": \"AQAAse\\cret\", \"email_filters\": []}", "cret"},
      {"{\"oauth2\": {\"provider\": \"custom\", \"client_secret\": \"sekret\\q\"}, \"email_filters\": []}", "kret"},
      {"{\"oauth2\": {\"client_secret_protected\": \"AQAAsekret\\q\"}, \"email_filters\": []}", "kret"},
      {"{\"webhook\": {\"Signing_SECRET\": \"sekret\\q\"}, \"mail_password\": \"p\"}", "kret"},
      {"{\"mail_password\": \"p\", \"api_token\": \"sekret\\q\"}", "kret"},
      {"{\"mail_password\": \"se\tcret\", \"email_filters\": []}", "cret"},
      {"{\"mail_password\": \"secret\" \"email_filters\": []}", "cret"},
      {"{\"mail_password\": \"secret", "cret"},
      {"{\"mail_password\": \"secret\", \"email_filters\": [{\"directory\": \"D:\\in\"}], \"x\": \"a\\q\"}", "cret"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Searches the formatted text a user would read, not just the list of problems.
    const std::string report = format_config_check(check_config_file(write_config(c.text)));
    EXPECT_EQ(report.find(c.value), std::string::npos) << report;
    // Without this, a report that said nothing at all would pass the line above.
    EXPECT_NE(report.find("错误"), std::string::npos) << report;
  }
}

// A very long value, with or without backslashes, directory or not, is read
// like a short one: each fault is named once, on its own line.
TEST_F(CheckConfigFile, VeryLongValuesAreCheckedLikeShortOnes) {
  // One backslash followed by "a" is no JSON escape, so this long value needs the directory
  // repair.
  const std::string long_path = "D:\\" + std::string(30000, 'a');
  // The invalid escape stands at the very end, so it is found only if the value is read through
  // all 30000 characters before it.
  const std::string long_note = std::string(30000, 'n') + "\\x";
  const ConfigCheck check = check_config_file(
      write_config("{\"mail_password\": \"p\",\n \"email_filters\": [{\"sender\": \"a\", \"keywords\": [\"k\"], "
                   "\"directory\": \"" +
                   long_path +
                   "\"}],\n"
                   " \"content_mapping\": {\"r@north.example\": \"" +
                   long_note + "\",\n \"s@x\": \"" + std::string(30000, 's') + "\"}}"));
  ASSERT_TRUE(check.load_failure.has_value());
  // Stops the test on a wrong count, since the lines below index the vector directly.
  ASSERT_EQ(check.problems.size(), 2u);
  EXPECT_EQ(check.problems[0].severity, W);
  EXPECT_EQ(check.problems[0].where, "第 2 行的 \"directory\"");
  EXPECT_EQ(check.problems[1].severity, E);
  EXPECT_EQ(check.problems[1].where, "第 3 行的 \"r@north.example\"");
}

TEST_F(CheckConfigFile, UnloadableFileIsReportedWithTheLoadersReason) {
  const ConfigCheck missing = check_config_file((dir_ / "none.json").string());
  // Compares the optional with a string, so an absent load_failure fails the expectation without
  // being dereferenced.
  EXPECT_EQ(missing.load_failure, "配置文件: [" + (dir_ / "none.json").string() + "] 不存在");
  // The three leading bytes are the UTF-8 byte order mark. The JSON behind it is well formed, so
  // the reason stands in load_failure alone and the list of problems stays empty.
  const ConfigCheck bom = check_config_file(write_config("\xEF\xBB\xBF{\"mail_password\": \"p\"}"));
  // Has to be an ASSERT, because the next line dereferences the optional.
  ASSERT_TRUE(bom.load_failure.has_value());
  EXPECT_NE(bom.load_failure->find("BOM"), std::string::npos) << *bom.load_failure;
  EXPECT_TRUE(bom.problems.empty());
}

// A deeply nested file beside a directory that needs the repair: the JSON
// reader would build it by recursion and overflow the stack, so nesting is
// bounded and told like a syntax error, and the check still names the
// directory; the run's load refuses the file the same way.
TEST_F(CheckConfigFile, DeeplyNestedFileIsRefusedWithoutOverflowing) {
  // Far beyond the bound of 100, deep enough that a reader recursing once per level would risk the
  // stack.
  constexpr std::size_t kDepth = 100000;
  const std::string path =
      write_config("{\"mail_password\": \"p\",\n \"_deep\": " + std::string(kDepth, '[') + std::string(kDepth, ']') +
                   ",\n \"email_filters\": [{\"sender\": \"a\", \"keywords\": [\"k\"], "
                   "\"directory\": \"D:\\in\"}]}");
  const ConfigCheck check = check_config_file(path);
  EXPECT_EQ(check.load_failure, "JSON 语法错误: 第 2 行第 110 列: 数组或对象嵌套超过 100 层");
  EXPECT_THAT(check.problems, ElementsAreArray(all({{W, "第 3 行的 \"directory\"", "值 \"D:\\in\""}})));
  EXPECT_THROW(load_email_config_from(path), std::exception);
}

// Nesting as deep as the bound is read, and the directory found in it is
// placed by the walk, which keeps its own stack.
TEST_F(CheckConfigFile, NestingUpToTheBoundIsRead) {
  // Exactly at the bound: the outer object, 98 arrays and the inner object make 100 levels. One
  // more bracket pair would be refused.
  const ConfigCheck check =
      check_config_file(write_config("{\"mail_password\": \"p\", \"_deep\": " + std::string(98, '[') +
                                     "{\"directory\": \"D:\\in\"}" + std::string(98, ']') + "}"));
  // The message is streamed only when the expectation fails, and then the optional has a value to
  // dereference.
  EXPECT_FALSE(check.load_failure.has_value()) << *check.load_failure;
  // Contains, not the full list, because this configuration has no "email_filters" and so draws
  // other problems as well.
  EXPECT_THAT(check.problems, ::testing::Contains(is({W,
                                                      "\"directory\"（/_deep/" +
                                                          [] {
                                                            // Builds the path of the inner object: each of the
                                                            // 98 arrays has one element, so each level adds
                                                            // index 0. The directory is in no filter rule, so
                                                            // the place shows this path and not a rule number.
                                                            std::string path;
                                                            for (int i = 0; i < 98; ++i) path += "0/";
                                                            return path;
                                                          }() +
                                                          "directory）（第 1 行）",
                                                      "值 \"D:\\in\""})));
}

// A value that is valid JSON is not told to double its backslashes, even
// where the file fails to load for another reason: an escaped quote is
// part of the value, as JSON reads it.
TEST_F(CheckConfigFile, ValidEscapesOfOtherKeysAreNotFaulted) {
  // The file reads "pa\"ss\\word", "a\"b\\" and "x\q" behind a byte order mark. The note ends in
  // an escaped backslash followed by the closing quote; a scan that took these for an escaped
  // quote would run on into the next key. Only \q is no JSON escape, so only "bad" is named.
  const ConfigCheck check = check_config_file(write_config(
      "\xEF\xBB\xBF{\"mail_password\": \"pa\\\"ss\\\\word\", \"note\": \"a\\\"b\\\\\", \"bad\": \"x\\q\"}"));
  ASSERT_TRUE(check.load_failure.has_value());
  EXPECT_THAT(check.problems,
              ElementsAreArray(all({{E, "第 1 行的 \"bad\"", "值 \"x\\q\" 中有 JSON 不允许的反斜杠"}})));
}

// A password that LOGIN cannot carry is refused by the run before anything
// is sent; the check says so in the same words instead of passing it.
TEST_F(CheckConfigFile, PasswordTheRunCannotSendIsAnError) {
  // Compared in full below, not by prefix, so a change to the wording has to be made here too.
  const std::string unsendable =
      "邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）；连接邮箱时会失败";
  const struct {
    const char* what;
    std::string password_json;
    bool refused;
  } cases[] = {
      {"non-ASCII", "\"pässwort\"", true},
      {"NUL", "\"pa\\u0000ss\"", true},
      {"line feed", "\"pa\\nss\"", true},
      {"quote and backslash", "\"pa\\\"ss\\\\word\"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const ConfigCheck check = check_config_file(write_config("{\"mail_password\": " + c.password_json + "}"));
    // Looks for this one problem only: the file has no "email_filters", so other errors are
    // expected even where the password is accepted.
    const bool refused = std::any_of(check.problems.begin(), check.problems.end(), [&](const ConfigProblem& p) {
      return p.severity == E && p.where == "\"mail_password\"" && p.what == unsendable;
    });
    EXPECT_EQ(refused, c.refused) << format_config_check(check);
  }
}

TEST(FormatConfigCheck, ListsProblemsAndCountsThem) {
  // Built by hand, so the layout is tested apart from the check: name of the file, no load
  // failure, then the problems.
  ConfigCheck check{
      "c.json", std::nullopt, {{E, "\"mail_password\"", "邮箱密码为空"}, {W, "配置文件顶层", "未知的键"}}};
  EXPECT_EQ(format_config_check(check),
            "检查配置文件: c.json\n  错误  \"mail_password\": 邮箱密码为空\n  警告  配置文件顶层: 未知的键\n"
            "共 1 个错误，1 个警告\n");
  // With no problems, one sentence replaces both the list and the line of counts.
  EXPECT_EQ(format_config_check({"c.json", std::nullopt, {}}), "检查配置文件: c.json\n没有发现问题\n");
}

// Keys and values from the file are shown with their control characters
// escaped: a key holding a line feed and terminal escapes cannot print a
// line of its own, such as a forged all-clear.
TEST(FormatConfigCheck, KeysFromTheFileCannotForgeLines) {
  // The path holds a line feed, and the key an escape character, a carriage return and a line
  // feed. In the report they become the visible texts \n, \x1B, \r and \n, so the problem stays on
  // one line, while the Chinese text passes unchanged.
  ConfigCheck check{"c\n.json", std::nullopt, {{W, "配置文件顶层", "未知的键 \"x\x1B[2K\r\n没有发现问题\""}}};
  EXPECT_EQ(format_config_check(check),
            "检查配置文件: c\\n.json\n  警告  配置文件顶层: 未知的键 \"x\\x1B[2K\\r\\n没有发现问题\"\n"
            "共 0 个错误，1 个警告\n");
}

// The shipped sample passes the check, and the schema beside it names
// exactly the keys the check knows, so editors and the check agree.
TEST(ShippedConfig, SamplePassesAndSchemaNamesTheKnownKeys) {
  // This test has no fixture, so it captures the loader's log lines itself; the capture must exist
  // before the check runs.
  test_support::LogCapture log;
  // ORVANE_SOURCE_DIR is joined to the path as an adjacent literal, so the build has to define it
  // as a quoted string.
  const ConfigCheck sample = check_config_file(ORVANE_SOURCE_DIR "/config/email_config.sample.json");
  EXPECT_FALSE(sample.load_failure.has_value());
  EXPECT_TRUE(sample.problems.empty()) << format_config_check(sample);

  const ConfigDocument schema =
      ConfigDocument::parse(test_support::read_file(ORVANE_SOURCE_DIR "/config/email_config.schema.json"));
  std::vector<std::string> top;
  for (const auto& [key, value] : schema["properties"].items()) {
    // "$schema" is a property of the schema but is left out of the comparison, so
    // known_config_keys must not list it, although the check accepts it in a configuration.
    if (key != "$schema") top.push_back(key);
  }
  std::vector<std::string> rule;
  for (const auto& [key, value] : schema["definitions"]["filter_rule"]["properties"].items()) rule.push_back(key);
  std::vector<std::string> oauth2;
  for (const auto& [key, value] : schema["properties"]["oauth2"]["properties"].items()) oauth2.push_back(key);
  // Equal as sets, without regard to order: a key added to the schema or to the check alone fails
  // here, and so do the three comparisons below for their lists.
  EXPECT_THAT(oauth2, ::testing::UnorderedElementsAreArray(known_oauth2_keys()));
  std::vector<std::string> alerts;
  for (const auto& [key, value] : schema["properties"]["alerts"]["properties"].items()) alerts.push_back(key);
  EXPECT_THAT(alerts, ::testing::UnorderedElementsAreArray(known_alerts_keys()));
  EXPECT_THAT(top, ::testing::UnorderedElementsAreArray(known_config_keys()));
  EXPECT_THAT(rule, ::testing::UnorderedElementsAreArray(known_rule_keys()));
  // With false, an editor using the schema marks an unknown key at the top level or in a rule, the
  // same places where the check warns of one.
  EXPECT_EQ(schema["additionalProperties"], false);
  EXPECT_EQ(schema["definitions"]["filter_rule"]["additionalProperties"], false);
}

}  // namespace
}  // namespace orvane
