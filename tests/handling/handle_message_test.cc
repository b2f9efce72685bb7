/*
 * Runs whole messages through handle_message and checks the verdict, the planned or saved paths
 * and the order of the log lines. A plan and a save of the same bytes are compared with each
 * other, an unmatched message must come back without a directory or target, and a body that can't
 * be decoded must log its failure at two fixed places. The rule directory is relative, so each
 * test first enters a scoped working directory, and a LogCapture is set up before the call whose
 * lines it is to hold.
 */
#include "handling/handle_message.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Lines = std::vector<std::string>;

// Put in front of a message, this header carries the time that the expected file names show as
// 20240312_094130. The tab makes the second line a continuation of the same header.
const std::string kReceived =
    "Received: from mx.supplier.example by mail.example.com with ESMTPS;\r\n"
    "\tTue, 12 Mar 2024 09:41:30 +0800\r\n";

// The first rule has a sender that doesn't fit, so a match reports rule_index 1, counted from 0.
// The second spells its domain with capitals while the message has "supplier.example", which shows
// that case is ignored. In the raw string the doubled backslash is a JSON escape, so the directory
// holds a single one.
const ConfigDocument config = ConfigDocument::parse(R"({"email_filters": [
  {"sender": "nobody@else.example", "keywords": ["发票"], "directory": "never"},
  {"sender": "Supplier.Example", "keywords": ["合同", "对账单"], "directory": "filed\\2024"}
]})");

// Returns the lines ahead of the first one that begins with prefix, or all of them if none does.
Lines until(const Lines& lines, std::string_view prefix) {
  auto end = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
  return Lines(lines.begin(), end);
}

// A plan judges and names exactly as a save does, reports what decided the
// verdict, and leaves the working directory as it was.
TEST(HandleMessage, PlanJudgesLikeASaveAndWritesNothing) {
  // "filed\\2024" is resolved against the working directory, so both the absence check and the
  // later save stay inside this folder.
  test_support::ScopedWorkingDirectory cwd;
  const std::string bytes = kReceived + test_support::read_test_data("mail/client_mixed_rfc2231.eml");

  test_support::LogCapture plan_log;
  // The plan has to run before the save. Afterwards "filed" would exist, and the planned names
  // would be worked out beside files that are already there.
  const HandledMessage planned = handle_message(bytes, config, AttachmentAction::plan);
  EXPECT_FALSE(fs::exists(cwd / "filed"));
  EXPECT_EQ(planned.subject, "3月份发票及对账单");
  EXPECT_EQ(planned.sender, "张三 <zhangsan@supplier.example>");
  EXPECT_TRUE(planned.matched);
  EXPECT_EQ(planned.rule_index, 1u);
  EXPECT_EQ(planned.keyword, "合同");  // "合同号" in the body; first in list order
  EXPECT_EQ(planned.directory, "filed\\2024");
  EXPECT_TRUE(planned.attachments.directory.has_value());
  EXPECT_EQ(plan_log.lines().back(), "【试运行】将保存 2 个附件，未写入任何文件");

  test_support::LogCapture save_log;
  // With no action given, handle_message saves.
  const HandledMessage saved = handle_message(bytes, config);
  EXPECT_EQ(saved_paths(planned.attachments.files), saved_paths(saved.attachments.files));
  EXPECT_THAT(saved_paths(saved.attachments.files), ElementsAre("filed\\2024\\20240312_094130_2024年3月发票_华东区.pdf",
                                                                "filed\\2024\\20240312_094130_3月对账单.xlsx"));
  // Everything up to the preparation of the directory is logged alike.
  EXPECT_THAT(until(plan_log.lines(), "【试运行】"), ElementsAreArray(until(save_log.lines(), "发现 2 个附件")));
}

// No rule fits, so although a plan was asked for, rule_index, directory and target all stay unset,
// and the last line logged says that the attachments are passed over.
TEST(HandleMessage, UnmatchedMessageHasNoPlan) {
  test_support::ScopedWorkingDirectory cwd;
  test_support::LogCapture log;
  const HandledMessage handled =
      handle_message(test_support::read_test_data("mail/truncated.eml"), config, AttachmentAction::plan);
  EXPECT_EQ(handled.subject, "Scan 2024-03-15");
  EXPECT_FALSE(handled.matched);
  EXPECT_EQ(handled.rule_index, std::nullopt);
  EXPECT_FALSE(handled.attachments.directory.has_value());
  EXPECT_FALSE(handled.attachments.target.has_value());
  EXPECT_EQ(log.lines().back(), "邮件不符合过滤条件，跳过附件保存");
}

// The body text is read once; the lines its failures wrote appear again at
// the start of the filing, where the filing would have read it.
TEST(HandleMessage, BodyFailuresAreRepeatedWhenTheFilingStarts) {
  test_support::ScopedWorkingDirectory cwd;
  // The first part names a charset that doesn't exist, which makes decoding the body fail. The
  // subject still holds the second rule's keyword, so the message matches without its body.
  const std::string bytes = kReceived +
                            "From: billing@supplier.example\r\nSubject: 对账单\r\nMIME-Version: 1.0\r\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                            "--b\r\nContent-Type: text/plain; charset=x-no-such-charset\r\n\r\nbody\r\n"
                            "--b\r\nContent-Type: application/pdf\r\n"
                            "Content-Disposition: attachment; filename=\"a.pdf\"\r\n\r\n%PDF\r\n--b--\r\n";
  test_support::LogCapture log;
  const HandledMessage handled = handle_message(bytes, config, AttachmentAction::plan);
  ASSERT_TRUE(handled.matched);
  const Lines lines = log.lines();
  std::vector<std::size_t> failures;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].starts_with("解码邮件正文失败: ")) failures.push_back(i);
  }
  // Has to stop the test, since the checks below index failures[0] and failures[1].
  ASSERT_EQ(failures.size(), 2u) << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[failures[0]], lines[failures[1]]);
  // The neighbouring lines fix both places: the first failure comes straight after the sender
  // line, while the message is being judged, and the second between the verdict and the choice of
  // directory.
  EXPECT_EQ(lines[failures[0] - 1], "发件人: billing@supplier.example");
  EXPECT_EQ(lines[failures[1] - 1], "邮件符合过滤条件，将保存到: filed\\2024");
  EXPECT_EQ(lines[failures[1] + 1], "使用过滤器指定的保存目录: filed\\2024");
}

}  // namespace
}  // namespace orvane
