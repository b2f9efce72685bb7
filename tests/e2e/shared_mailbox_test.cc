// Whole passes against a real Dovecot over a mailbox shared with people:
// their mail left exactly as it was and not fetched again, filed mail moved
// to a Chinese-named folder, a message that keeps failing set aside, and a
// move cut short by Ctrl+C done by the next pass without filing again.
#include <algorithm>
#include <optional>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config_document.h"
#include "constants/build_constants.h"
#include "support/dovecot_server.h"
#include "support/log_lines.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using Lines = std::vector<std::string>;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// The flags a person or a client sets; \Recent only says which session saw
// the message first.
std::string lasting_flags(const InboxMessage& message) {
  std::string flags = message.flags;
  if (const std::size_t at = flags.find("\\Recent"); at != std::string::npos) flags.erase(at, 7);
  while (!flags.empty() && flags.back() == ' ') flags.pop_back();
  return flags;
}

std::string person_message(std::string_view from, std::string_view subject) {
  return fmt::format(
      "Received: from mx.example by mail.example; Tue, 16 Jan 2024 08:00:00 +0000\r\n"
      "From: {}\r\nSubject: {}\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "下午三点开会。\r\n",
      from, subject);
}

const std::string kArchive = "已归档/发票";
const std::string kFailed = "处理失败";
// The people's messages among the five seeded: the first, third and fifth.
constexpr std::size_t kPeoples[] = {0, 2, 4};

class SharedMailbox : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
    dovecot_.emplace(DovecotServer::Options{.user = std::string(EMAIL)});
  }

  ConfigDocument config() const {
    return ConfigDocument{
        {"mail_password", dovecot_->password()},
        {"mark_as_read", true},
        {"unmatched_mail", "leave"},
        {"move_to", kArchive},
        {"email_filters",
         {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", "filed"}}}}};
  }

  ProgramResult run(const ConfigDocument& config) {
    program_ = install_program(install_.path(), config.dump());
    return run_program(program_.executable, {}, work_.path(), std::chrono::seconds(60),
                       loopback_environment(dovecot_->port()));
  }

  // The log of the latest pass, from the connection on.
  Lines last_pass() const {
    const Lines log = read_log_messages(work_.path());
    const auto begin = std::find(log.rbegin(), log.rend(), "邮箱连接成功，开始处理邮件...").base();
    return Lines(begin, log.end());
  }

  static std::size_t count_starting(const Lines& lines, std::string_view start) {
    return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(start); });
  }

  TrustTestCa trust_;
  std::optional<DovecotServer> dovecot_;
  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  InstalledProgram program_;
};

// People's mail, read and unread, flagged and not, among invoices: every
// invoice is filed and moved, every other message keeps its flags, and a
// second pass fetches nothing. A changed rule judges their mail again.
TEST_F(SharedMailbox, LeavesPeoplesMailAsItWasAndMovesWhatItFiled) {
  dovecot_->create_folder(kArchive);
  dovecot_->seed(person_message("Li Lei <li@office.example>", "会议"));
  dovecot_->seed(invoice_message("a.pdf", kPdf));
  dovecot_->seed(person_message("Han Meimei <han@office.example>", "午饭"), /*seen=*/true);
  dovecot_->seed(invoice_message("b.pdf", kOtherPdf));
  dovecot_->seed(person_message("Boss <boss@office.example>", "invoice question"));
  const std::vector<InboxMessage> before = dovecot_->inbox();

  const ProgramResult first = run(config());
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  const Lines pass = last_pass();
  EXPECT_THAT(pass, Contains("邮件 1 不符合过滤条件，保持原样（不标记为已读），以后不再获取"));
  EXPECT_THAT(pass, Contains("邮件 2 已移到文件夹 已归档/发票"));
  EXPECT_THAT(pass, Not(Contains("不符合过滤条件的邮件标记为已读，避免重复处理")));

  // The people's mail, exactly as it was.
  std::vector<InboxMessage> after = dovecot_->inbox();
  ASSERT_EQ(after.size(), 3u);
  for (std::size_t i = 0; i < after.size(); ++i) {
    const InboxMessage& was = before[kPeoples[i]];
    SCOPED_TRACE(was.subject);
    EXPECT_EQ(after[i].subject, was.subject);
    EXPECT_EQ(lasting_flags(after[i]), lasting_flags(was));
  }
  const std::vector<InboxMessage> archived = dovecot_->folder(kArchive);
  ASSERT_EQ(archived.size(), 2u);
  for (const InboxMessage& m : archived) EXPECT_TRUE(m.seen()) << m.subject;
  EXPECT_TRUE(fs::exists(work_.path() / "filed" / "20240115_103045_a.pdf"));
  EXPECT_TRUE(fs::exists(work_.path() / "filed" / "20240115_103045_b.pdf"));
  EXPECT_TRUE(fs::exists(work_.path() / "orvane_mailbox_memory.json"));

  const ProgramResult second = run(config());
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  const Lines again = last_pass();
  EXPECT_THAT(again, Contains("其中 2 封之前已判断为不符合过滤条件或已保存附件，本次不再获取"));
  EXPECT_EQ(count_starting(again, "正在处理邮件 ID:"), 0u);
  after = dovecot_->inbox();
  for (std::size_t i = 0; i < after.size(); ++i) EXPECT_EQ(lasting_flags(after[i]), lasting_flags(before[kPeoples[i]]));

  // A new keyword may match what was left: those messages are judged again.
  ConfigDocument changed = config();
  changed["email_filters"][0]["keywords"].push_back("question");
  changed["email_filters"][0]["sender"] = "example";
  const ProgramResult third = run(changed);
  EXPECT_EQ(third.exit_status, 0) << third.standard_error;
  const Lines judged = last_pass();
  EXPECT_THAT(judged, Contains("过滤规则或 content_mapping 已更改，已判断邮件的记录作废，这些邮件会重新检查"));
  EXPECT_EQ(count_starting(judged, "正在处理邮件 ID:"), 2u);
}

// A message that fails every pass is set aside on the failed_after-th,
// with its own warning, and the pass after costs it nothing.
TEST_F(SharedMailbox, AMessageThatKeepsFailingIsSetAside) {
  dovecot_->create_folder(kFailed);
  dovecot_->seed(invoice_message("a.pdf", kPdf));
  dovecot_->seed(person_message("Poison <x@poison.example>", "毒"));
  ConfigDocument document = config();
  // Messages from poison.example fail where the keyword of the wrong type
  // is tried.
  document["email_filters"].push_back(ConfigDocument{{"sender", "poison.example"}, {"keywords", {5}}});
  document.erase("move_to");
  document["failed_folder"] = kFailed;
  document["failed_after"] = 2;

  const ProgramResult first = run(document);
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  EXPECT_THAT(last_pass(), Contains("邮件 2 已连续 1 次处理失败（连续 2 次后移到文件夹 处理失败）"));
  ASSERT_EQ(dovecot_->inbox().size(), 2u);

  const ProgramResult second = run(document);
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  const Lines pass = last_pass();
  EXPECT_THAT(pass, Contains("邮件 2 已连续 2 次处理失败，移到文件夹 处理失败，不再自动处理"));
  EXPECT_THAT(pass, Contains("邮件 2 已移到文件夹 处理失败"));
  ASSERT_EQ(dovecot_->inbox().size(), 1u);
  EXPECT_TRUE(dovecot_->inbox()[0].seen());
  const std::vector<InboxMessage> aside = dovecot_->folder(kFailed);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_FALSE(aside[0].seen());

  const ProgramResult third = run(document);
  EXPECT_EQ(third.exit_status, 0) << third.standard_error;
  EXPECT_EQ(count_starting(last_pass(), "正在处理邮件 ID:"), 0u);
}

// A folder that does not exist is not made: the message stays with a line
// naming the folders of a similar name, and once the folder is there the
// next pass moves it without filing it again.
TEST_F(SharedMailbox, AMissingFolderKeepsTheMoveForTheNextPass) {
  dovecot_->create_folder("已归档/發票");
  dovecot_->seed(invoice_message("a.pdf", kPdf));
  const ProgramResult first = run(config());
  EXPECT_EQ(first.exit_status, 0) << first.standard_error;
  const Lines pass = last_pass();
  EXPECT_EQ(count_starting(pass, "邮件 1 留在收件箱: "), 1u);
  EXPECT_THAT(pass, Contains(HasSubstr("已归档/發票")));
  ASSERT_EQ(dovecot_->inbox().size(), 1u);
  EXPECT_TRUE(dovecot_->inbox()[0].seen());

  dovecot_->create_folder(kArchive);
  const ProgramResult second = run(config());
  EXPECT_EQ(second.exit_status, 0) << second.standard_error;
  const Lines again = last_pass();
  EXPECT_EQ(count_starting(again, "正在处理邮件 ID:"), 0u);
  EXPECT_EQ(count_starting(again, "邮件 UID "), 2u);  // the retry, and its result
  EXPECT_TRUE(dovecot_->inbox().empty());
  EXPECT_EQ(dovecot_->folder(kArchive).size(), 1u);
  EXPECT_EQ(files_under(work_.path() / "filed").size(), 1u);
}

}  // namespace
}  // namespace orvane
