#include "log/failure_lines.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "handling/file_attachments.h"
#include "log/run_log.h"
#include "mime/parsed_message.h"
#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "text/base64.h"

namespace orvane {
namespace {

// Each test with a fresh working directory (where the fallback folders
// appear) and a fresh local folder.
class FailureLines : public test_support::FilingTest {
 protected:
  void SetUp() override { clear_failure_lines(); }
};

// A record is a failure by the call that writes it. Words that a subject,
// a sender or a file name brings along make no failure, and a failure
// record is kept whatever it quotes.
TEST_F(FailureLines, AreTheRecordsWrittenAsFailures) {
  struct Case {
    const char* message;
    bool failure;
  };
  const Case cases[] = {
      {"  - \\\\fs01\\finance\\20240115_103045_付款失败通知.pdf", false},
      {"附件 20240115_103045_警告.pdf 数据为空", false},
      {"暂存的附件 20240115_103045_无法支付.pdf 已投递到 \\\\fs01\\finance\\20240115_103045_无法支付.pdf", false},
      {"附件已存在且内容不同，保留原文件 出错.pdf，附件另存为: 出错 (2).pdf", false},
      {"邮件主题: 付款失败通知", false},
      {"网络路径写入测试失败: Permission denied", true},
      {"成功保存附件: 20240115_103045_紧急回退.pdf, 大小: 1.00 KB", false},
      {"回退到本地备份目录: C:\\work\\attachments_backup", true},
      // Its own words say nothing: what it quotes is mail text.
      {"保存附件时出错 x.pdf: disk full", true},
  };
  for (const Case& c : cases) (c.failure ? log_failure : log_message)(c.message);
  std::vector<std::string> expected;
  for (const Case& c : cases) {
    if (c.failure) expected.push_back(c.message);
  }
  EXPECT_EQ(first_failure_lines(), expected);
}

// A filing whose attachments are named like failures, into a share that is
// not there: only the share's failure and the fallback are quoted.
TEST_F(FailureLines, MailNamesInAFilingAreNoFailures) {
  const test_support::TestShare share(test_support::TestShare::State::missing);
  const auto part = [](std::string_view name, std::string_view body) {
    return fmt::format("--b\r\nContent-Disposition: attachment; filename=\"=?UTF-8?B?{}?=\"\r\n\r\n{}\r\n",
                       encode_base64(name), body);
  };
  const ParsedMessage message = ParsedMessage::parse(
      "Received: by mail.example.com; Tue, 12 Mar 2024 09:41:30 +0800\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" +
      part("付款失败通知.pdf", "first") + part("警告.pdf", "") + part("无法支付.pdf", "third") + "--b--\r\n");
  const AttachmentFiling filing =
      file_attachments(message, {}, ConfigDocument{{"mail_password", "x"}}, share.unc("in"), AttachmentAction::save);
  EXPECT_EQ(saved_paths(filing.files), (std::vector<std::string>{"attachments_backup\\20240312_094130_付款失败通知.pdf",
                                                                 "attachments_backup\\20240312_094130_无法支付.pdf"}));
  EXPECT_EQ(first_failure_lines(),
            (std::vector<std::string>{"创建网络路径失败: 无法访问网络共享 " + share.unc(),
                                      "回退到本地备份目录: " + cwd.absolute("attachments_backup")}));
}

// Only the first few are kept, each cut short: the entry that quotes them
// must stay a few lines, whatever a run logged.
TEST_F(FailureLines, KeepsTheFirstFewRecordsCutShort) {
  log_message("正在连接邮箱...");
  log_failure("连接邮箱失败: " + std::string(2000, 'x'));
  for (int i = 0; i < 10; ++i) log_failure("处理邮件 " + std::to_string(i) + " 时出错: bad");
  const std::vector<std::string> lines = first_failure_lines();
  ASSERT_EQ(lines.size(), kKeptFailureLines);
  // Cut after kMaxFailureLineBytes, with a note of the original length.
  EXPECT_LT(lines[0].size(), kMaxFailureLineBytes + 64);
  EXPECT_TRUE(lines[0].starts_with("连接邮箱失败: xxx"));
  EXPECT_NE(lines[0].find("已截断"), std::string::npos);
  EXPECT_EQ(lines[1], "处理邮件 0 时出错: bad");
  EXPECT_EQ(lines.back(), "处理邮件 4 时出错: bad");
}

// Records are kept escaped, as the log shows them: a line feed in a quoted
// name cannot split a line of the entry.
TEST_F(FailureLines, KeepsRecordsAsTheLogShowsThem) {
  log_failure("保存附件时出错 a\nb.pdf: disk full");
  EXPECT_EQ(first_failure_lines(), (std::vector<std::string>{"保存附件时出错 a\\nb.pdf: disk full"}));
}

}  // namespace
}  // namespace orvane
