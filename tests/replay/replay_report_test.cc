#include "tools/replay/replay_report.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

const ConfigDocument config = ConfigDocument::parse(R"({"email_filters": [{"sender": "a@b.example"}]})");

HandledMessage handled(bool matched) {
  HandledMessage message;
  message.subject = "发票";
  message.sender = "A <a@b.example>";
  message.matched = matched;
  if (matched) {
    message.rule_index = 0;
    message.keyword = "发票";
  }
  return message;
}

TEST(ReplayReport, SavedRunListsWrittenPathsAndCountsEveryOutcome) {
  ReplayReport report(config, /*saving=*/true);
  HandledMessage saved = handled(true);
  for (const char* path : {"filed\\20240312_094130_a.pdf", "filed\\20240312_094130_b.pdf"}) {
    saved.attachments.files.push_back({.file_name = {},
                                       .path = path,
                                       .replaces_existing = false,
                                       .kept = std::nullopt,
                                       .outcome = SaveOutcome::saved,
                                       .failure = std::nullopt,
                                       .duplicate_of = std::nullopt});
  }
  EXPECT_EQ(report.message({"m/1.eml", saved, {}}, 1, 4),
            "[1/4] m/1.eml\n  主题: 发票\n  发件人: A <a@b.example>\n"
            "  结果: 符合过滤条件 — 第 1 条规则（sender \"a@b.example\"），关键词 \"发票\"\n"
            "  已保存 2 个文件:\n    filed\\20240312_094130_a.pdf\n    filed\\20240312_094130_b.pdf\n");
  HandledMessage failed = handled(true);
  failed.attachments.files.push_back({.file_name = "a.pdf",
                                      .path = {},
                                      .replaces_existing = false,
                                      .kept = std::nullopt,
                                      .outcome = SaveOutcome::failed,
                                      .failure = std::nullopt,
                                      .duplicate_of = std::nullopt});
  EXPECT_EQ(report.message({"m/2.eml", failed, {}}, 2, 4),
            "[2/4] m/2.eml\n  主题: 发票\n  发件人: A <a@b.example>\n"
            "  结果: 符合过滤条件 — 第 1 条规则（sender \"a@b.example\"），关键词 \"发票\"\n"
            "  已保存: 无（没有附件，或附件都无法写入，详见运行日志）\n  1 个附件未能写入（原因见运行日志）\n");
  EXPECT_EQ(report.message({"m/3.eml", handled(false), {}}, 3, 4),
            "[3/4] m/3.eml\n  主题: 发票\n  发件人: A <a@b.example>\n  结果: 不符合过滤条件，不保存附件\n");
  EXPECT_EQ(report.message({"m/4.eml", std::nullopt, "email_filters 第 1 条规则的 \"sender\" 应为文本"}, 4, 4),
            "[4/4] m/4.eml\n  处理出错: email_filters 第 1 条规则的 \"sender\" 应为文本\n");
  EXPECT_EQ(report.summary(1),
            "共 4 封邮件: 2 封符合过滤条件，1 封不符合，1 封处理出错；已写入 2 个文件\n1 个输入无法读取\n");
}

TEST(ReplayReport, PlanWithoutAttachmentsOrTarget) {
  ReplayReport report(config, /*saving=*/false);
  HandledMessage message = handled(true);
  message.directory = "";
  message.attachments = AttachmentFiling{std::nullopt, std::nullopt, {}};
  EXPECT_EQ(report.message({"x.eml", message, {}}, 1, 1),
            "[1/1] x.eml\n  主题: 发票\n  发件人: A <a@b.example>\n"
            "  结果: 符合过滤条件 — 第 1 条规则（sender \"a@b.example\"），关键词 \"发票\"\n"
            "  目标目录: 无（规则未指定，内容匹配也没有找到）\n  附件: 无（不会创建目录）\n");
  EXPECT_EQ(report.summary(0),
            "共 1 封邮件: 1 封符合过滤条件，0 封不符合；将写入 0 个文件（试运行，未写入任何文件）\n");
}

}  // namespace
}  // namespace orvane
