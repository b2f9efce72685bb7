/*
 * Covers the life of a subfolder template: parse refuses bad text before any message is seen, and
 * render turns a good template into a relative folder from a message's time stamp and sender. The
 * last test follows a bad template through a whole configuration, where the check reports it
 * beforehand and the run raises the same reason when a rule is required at the matched stage.
 */
#include "config/subfolder_template.h"

#include <algorithm>

#include <stdexcept>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config_check.h"
#include "config/settings.h"

namespace orvane {
namespace {

using ::testing::HasSubstr;

TEST(SubfolderTemplate, RendersTheMessagesFolder) {
  struct Case {
    const char* text;
    // Date first, as year, month and day digits: "20240131_235959" gives 2024, 01 and 31.
    const char* stamp;
    const char* from;
    const char* expected;
  };
  // The domain comes from the address in angle brackets when there is one, so an "@" inside the
  // quoted display name does not count, and it is put in lower case. Without a usable domain the
  // folder is "未知域名". In the row with "b\..\c/d", each separator turns into "_", giving the single
  // name "b_.._c_d", so its ".." is no longer a level of its own.
  const Case cases[] = {
      {"{yyyy}\\{mm}", "20240131_235959", "", "2024\\01"},
      {"{yyyy}/{mm}", "20240201_000000", "", "2024\\02"},  // a slash reads as a backslash
      {"{yyyy}-{mm}\\{dd}日", "20241205_080000", "", "2024-12\\05日"},
      {"供应商\\{sender_domain}\\{yyyy}", "20240115_103045", "张三 <Zhang@Supplier.EXAMPLE>",
       "供应商\\supplier.example\\2024"},
      {"{sender_domain}", "20240115_103045", "billing@supplier.example", "supplier.example"},
      {"{sender_domain}", "20240115_103045", "\"a@evil.example\" <b@good.example>", "good.example"},
      // A value never adds a level or climbs: what a folder name cannot hold
      // becomes "_", and a component that would be ".." is "_".
      {"{sender_domain}", "20240115_103045", "x <a@..>", "未知域名"},
      {"{sender_domain}\\x", "20240115_103045", "x <a@b\\..\\c/d>", "b_.._c_d\\x"},
      {"{sender_domain}", "20240115_103045", "x <a@host:1>", "host_1"},
      {"{sender_domain}", "20240115_103045", "无地址的发件人", "未知域名"},
      {"{sender_domain}", "20240115_103045", "", "未知域名"},
      {"{sender_domain}", "20240115_103045", "x <a@>", "未知域名"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text + std::string(" / ") + c.from);
    EXPECT_EQ(SubfolderTemplate::parse(c.text).render({c.stamp, c.from}), c.expected);
  }
}

TEST(SubfolderTemplate, RefusesWhatCouldLeaveTheDirectory) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Slash and backslash both separate levels here, so "/srv/{yyyy}" is as absolute as its
  // backslash form. "D:{yyyy}" is refused although no separator follows the colon, a separator at
  // the end counts as an empty level, and placeholder names are case-sensitive.
  const Case cases[] = {
      {"", "为空"},
      {"..\\{yyyy}", "不能有 \"..\" 这一级目录"},
      {"{yyyy}\\..\\..\\Windows", "不能有 \"..\" 这一级目录"},
      {"./{yyyy}", "不能有 \".\" 这一级目录"},
      {"\\{yyyy}", "是绝对路径"},
      {"/srv/{yyyy}", "是绝对路径"},
      {"\\\\server\\share\\{yyyy}", "是绝对路径"},
      {"C:\\{yyyy}", "含有驱动器"},
      {"D:{yyyy}", "含有驱动器"},
      {"{yyyy}\\\\{mm}", "有空的一级目录"},
      {"{yyyy}\\", "有空的一级目录"},
      {"{year}\\{mm}", "未知的占位符 {year}"},
      {"{YYYY}", "未知的占位符 {YYYY}"},
      {"{yyyy", "没有对应的 \"}\""},
      {"yyyy}", "没有对应的 \"{\""},
      {"{yyyy}\\a:b", "文件夹名不能含有的字符"},
      {"{yyyy}\\a\tb", "文件夹名不能含有的字符"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      SubfolderTemplate::parse(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.reason));
    }
  }
}

// The check and the run give the same reason, and the run raises it only
// for the messages the rule matches: they fail and stay unseen.
TEST(SubfolderTemplate, TheCheckAndTheRunRefuseTheSameTemplate) {
  ConfigDocument document = ConfigDocument::parse(
      R"({"mail_password": "p", "email_filters": [{"sender": "supplier.example", "keywords": ["发票"],
          "directory": "D:\\归档", "subfolder": "{year}\\{mm}"}]})");
  // JSON decoding above and the C++ escape here both leave one backslash, so the two texts agree.
  // The check appends the consequence to this reason, and the run puts the rule's place before it.
  const std::string reason = "\"{year}\\{mm}\" 中有未知的占位符 {year}（可用: {yyyy} {mm} {dd} {sender_domain}）";

  const std::vector<ConfigProblem> problems = check_config_document(document);
  const bool reported = std::any_of(problems.begin(), problems.end(), [&](const ConfigProblem& p) {
    return p.severity == ConfigProblem::Severity::error && p.where == "email_filters 第 1 条规则的 \"subfolder\"" &&
           p.what == reason + "：符合这条规则的邮件都会处理出错";
  });
  EXPECT_TRUE(reported) << format_config_check({"email_config.json", std::nullopt, problems});

  const Settings settings(document);
  const FilterRule& rule = settings.email_filters().get().front();
  // The stage decides whether the stored refusal is raised: a message that matches by sender alone
  // must not fail because of the subfolder.
  EXPECT_NO_THROW(rule.require(RuleStage::sender_matched));
  try {
    rule.require(RuleStage::matched);
    ADD_FAILURE() << "not refused";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "email_filters 第 1 条规则的 \"subfolder\" " + reason);
  }
  // The refused template is left unset in the rule, so code that reads the field without calling
  // require sees no subfolder.
  EXPECT_FALSE(rule.subfolder.has_value());
}

}  // namespace
}  // namespace orvane
