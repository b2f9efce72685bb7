/*
 * Checks the text that a replay prints for each message and at its end. A ReplayReport is built
 * from the configuration and a flag for saving or only planning; message() returns the block for
 * one message and adds to the counts that summary() prints, so messages have to be reported before
 * the summary is asked for. The messages are filled in by hand, with no mail parsed and no file
 * written. Blocks are compared as exact text, or by their last lines where only those matter.
 */
#include "tools/replay/replay_report.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

// The report looks up the matched rule here by its index to print the sender, so this has to
// contain a rule for each index the messages use.
const ConfigDocument config = ConfigDocument::parse(R"({"email_filters": [{"sender": "a@b.example"}]})");

// A message as the filter would leave it. The rule index and keyword are set only for a match;
// index 0 is printed as rule 1.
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
  // Only path is filled in, as the list after a save shows where each file went.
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
  // Matched, but its one file failed. It still counts as a match in the summary and adds nothing
  // to the files written.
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
  // No handled message, only an error text: the block has no subject or sender, and the message
  // counts as failed, neither matched nor unmatched.
  EXPECT_EQ(report.message({"m/4.eml", std::nullopt, "email_filters 第 1 条规则的 \"sender\" 应为文本"}, 4, 4),
            "[4/4] m/4.eml\n  处理出错: email_filters 第 1 条规则的 \"sender\" 应为文本\n");
  // 2 matched + 1 unmatched + 1 failed = 4 messages, and both files come from the first. The
  // argument is the number of inputs that could not be read, which has a line of its own.
  EXPECT_EQ(report.summary(1),
            "共 4 封邮件: 2 封符合过滤条件，1 封不符合，1 封处理出错；已写入 2 个文件\n1 个输入无法读取\n");
}

TEST(ReplayReport, PlanWithoutAttachmentsOrTarget) {
  ReplayReport report(config, /*saving=*/false);
  HandledMessage message = handled(true);
  // Set but empty, which is reported as no target directory.
  message.directory = "";
  message.attachments = AttachmentFiling{std::nullopt, std::nullopt, {}, {}};
  EXPECT_EQ(report.message({"x.eml", message, {}}, 1, 1),
            "[1/1] x.eml\n  主题: 发票\n  发件人: A <a@b.example>\n"
            "  结果: 符合过滤条件 — 第 1 条规则（sender \"a@b.example\"），关键词 \"发票\"\n"
            "  目标目录: 无（规则未指定，内容匹配也没有找到）\n  附件: 无（不会创建目录）\n");
  // With no failed message and no unreadable input, both of those parts are left out of the
  // summary.
  EXPECT_EQ(report.summary(0),
            "共 1 封邮件: 1 封符合过滤条件，0 封不符合；将写入 0 个文件（试运行，未写入任何文件）\n");
}

// A dry run tells what a run would do in the mailbox, by the rule's own
// keys over the top level's; a message whose files could not all be saved
// is never moved or flagged as filed.
TEST(ReplayReport, SaysWhatARunWouldDoInTheMailbox) {
  // Rule 1 inherits both top-level steps, rule 2 replaces both, and rule 3 turns both off. The
  // null counts as a value of its own: it cancels the shared folder instead of falling back to it.
  const ConfigDocument shared = ConfigDocument::parse(R"({"unmatched_mail": "leave", "move_to": "已归档", "flag": true,
      "email_filters": [{"sender": "a@b.example"}, {"sender": "c@d.example", "move_to": "已归档/发票", "flag": false},
                        {"sender": "e@f.example", "move_to": null, "flag": false}]})");
  struct Case {
    const char* name;
    bool matched;
    std::size_t rule;
    bool unsaved;
    // Empty when no mailbox line may appear.
    const char* line;
  };
  const Case cases[] = {
      {"unmatched, left", false, 0, false, "  邮箱中: 保持原样，不标记为已读（unmatched_mail 为 \"leave\"）\n"},
      {"the top level's steps", true, 0, false, "  邮箱中: 附件保存后加星标，移到文件夹 \"已归档\"\n"},
      {"the rule's own folder", true, 1, false, "  邮箱中: 附件保存后移到文件夹 \"已归档/发票\"\n"},
      {"the rule says stay", true, 2, false, ""},
      {"a file not saved", true, 1, true, "  邮箱中: 有附件无法保存，运行时不会移到文件夹 \"已归档/发票\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplayReport report(shared, /*saving=*/true);
    HandledMessage message = handled(c.matched);
    // Replaces the index 0 that handled() sets, so that the other rules are reached.
    if (c.matched) message.rule_index = c.rule;
    if (c.unsaved) {
      message.attachments.files.push_back({.file_name = "a.pdf",
                                           .path = {},
                                           .replaces_existing = false,
                                           .kept = std::nullopt,
                                           .outcome = SaveOutcome::failed,
                                           .failure = std::nullopt});
    }
    const std::string block = report.message({"x.eml", message, {}}, 1, 1);
    // Compares from the mailbox line to the end of the block, so anything printed after that line
    // fails the case. A block without the line compares as empty text.
    const std::size_t at = block.find("  邮箱中");
    EXPECT_EQ(at == std::string::npos ? "" : block.substr(at), c.line);
  }
}

// The parts the walk and the rule's filter left out are listed under the
// files, in a plan as after a save, so that a rule is tuned before it runs.
TEST(ReplayReport, ListsWhatWasLeftOutAndWhy) {
  HandledMessage message = handled(true);
  // Pairs of a name and a reason. There are no files to save, so the list must appear even when
  // nothing else was attached.
  message.attachments.skipped = {{"logo.png", "内嵌图片，HTML 正文以 cid: 引用"},
                                 {"明细.xml", "附件过滤条件: 不符合 include 中的任何一项 (\"*.pdf\")"}};
  const std::string left_out =
      "  不保存 2 个:\n    logo.png（内嵌图片，HTML 正文以 cid: 引用）\n"
      "    明细.xml（附件过滤条件: 不符合 include 中的任何一项 (\"*.pdf\")）\n";
  for (const bool saving : {false, true}) {
    SCOPED_TRACE(saving ? "saved" : "planned");
    ReplayReport report(config, saving);
    const std::string out = report.message({"x.eml", message, {}}, 1, 1);
    // Keeps the subtraction below from wrapping round when the block is shorter than the expected
    // ending.
    ASSERT_GE(out.size(), left_out.size());
    EXPECT_EQ(out.substr(out.size() - left_out.size()), left_out);
  }
}

}  // namespace
}  // namespace orvane
