#include "log/failure_lines.h"

#include <string>

#include <gtest/gtest.h>

#include "log/run_log.h"

namespace orvane {
namespace {

TEST(FailureLines, TellsFailureRecordsByTheirWording) {
  struct Case {
    const char* message;
    bool failure;
  };
  const Case cases[] = {
      {"网络路径写入测试失败: Permission denied", true},
      {"回退到本地备份目录: C:\\work\\attachments_backup", true},
      {"使用紧急备份目录: C:\\work\\attachments_emergency", true},
      {"处理邮件 3 时出错: bad", true},
      {"错误：配置文件中缺少邮箱密码 (mail_password)，程序退出", true},
      {"无法确定邮件 2 是否已标记为已读: timeout", true},
      {"警告：未配置邮件过滤条件，将无法处理任何邮件", true},
      {"邮箱登录成功！", false},
      {"成功保存附件: 20240115_103045_invoice.pdf, 大小: 1.00 KB", false},
      {"网络路径不存在，尝试创建...", false},
      // A message's own words are no failure of the run.
      {"邮件主题: 付款失败通知", false},
      {"发件人: 系统错误 <noreply@example.test>", false},
      {"确认检测到附件: 付款失败清单.pdf", false},
      {"准备保存附件: 20240115_103045_错误报告.pdf 到 filed\\20240115_103045_错误报告.pdf", false},
      // The date reader's attempts give way to the next one.
      {"RFC 5322解析器解析失败: 无法识别的月份，尝试其他方法", false},
      {"格式 '%d %b %Y %H:%M:%S' 解析失败: 不是数字", false},
      {"所有日期解析方法都失败，使用当前时间: 2024-01-15 10:30:45", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(is_failure_line(c.message), c.failure);
  }
}

// Only the first few are kept, each cut short: the entry that quotes them
// must stay a few lines, whatever a run logged.
TEST(FailureLines, KeepsTheFirstFewRecordsCutShort) {
  clear_failure_lines();
  log_message("正在连接邮箱...");
  log_message("连接邮箱失败: " + std::string(2000, 'x'));
  for (int i = 0; i < 10; ++i) log_message("处理邮件 " + std::to_string(i) + " 时出错: bad");
  const std::vector<std::string> lines = first_failure_lines();
  ASSERT_EQ(lines.size(), kKeptFailureLines);
  // Cut after kMaxFailureLineBytes, with a note of the original length.
  EXPECT_LT(lines[0].size(), kMaxFailureLineBytes + 64);
  EXPECT_TRUE(lines[0].starts_with("连接邮箱失败: xxx"));
  EXPECT_NE(lines[0].find("已截断"), std::string::npos);
  EXPECT_EQ(lines[1], "处理邮件 0 时出错: bad");
  EXPECT_EQ(lines.back(), "处理邮件 4 时出错: bad");
}

// Records reach the sink escaped, as the log shows them: a line feed in a
// quoted name cannot split a line of the entry.
TEST(FailureLines, KeepsRecordsAsTheLogShowsThem) {
  clear_failure_lines();
  log_message("保存附件时出错 a\nb.pdf: disk full");
  EXPECT_EQ(first_failure_lines(), (std::vector<std::string>{"保存附件时出错 a\\nb.pdf: disk full"}));
}

}  // namespace
}  // namespace orvane
