// Ctrl+C between filing a message and moving it: the next pass moves it
// without fetching or filing it again. Scripted, since only a script can
// hold the pass at exactly that point; it also plays a server without MOVE
// or UIDPLUS, where a move is a copy and a \Deleted mark, never EXPUNGE.
#include <atomic>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/fault_run.h"
#include "support/program_run.h"
#include "support/scripted_imap_server.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using namespace std::chrono_literals;
using ::testing::Contains;
using ::testing::HasSubstr;

const std::string kSelectedWithUidValidity =
    "* 1 EXISTS\r\n* OK [UIDVALIDITY 77] UIDs valid\r\n{tag} OK [READ-WRITE] Select completed\r\n";

bool wait_for(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(SharedMailboxInterrupt, AMoveCutShortIsDoneByTheNextPassWithoutFilingAgain) {
  TrustTestCa trust;
  ConfigDocument config = fault_config();
  config["move_to"] = "Archive";
  const LoopbackRun run(config);

  std::atomic<bool> reached{false};
  {
    // Filed and marked seen; the folder lookup before the move never gets
    // its answer.
    ScriptedImapServer server(logged_in_script()
                                  .answer("SELECT inbox", kSelectedWithUidValidity)
                                  .answer("SEARCH UNSEEN", "* SEARCH 1\r\n{tag} OK Search completed\r\n")
                                  .answer("FETCH 1 (UID)", uids_reply(std::vector<int>{1}))
                                  .answer(fetch(1), fetch_reply(1, invoice()))
                                  .answer(store(1), "{tag} OK Store completed\r\n")
                                  .expect(R"(LIST "" "")")
                                  .call([&reached] { reached = true; })
                                  .stall());
    RunningProgram program = run.start(server.port());
    ASSERT_TRUE(wait_for([&] { return reached.load(); }));
    program.interrupt();
    const RunOutcome outcome = run.finish(program);
    EXPECT_THAT(outcome.log, Contains("收到中断信号，停止处理..."));
    EXPECT_EQ(outcome.files, (Lines{"filed/20240115_103045_invoice.pdf", "orvane_mailbox_memory.json"}));
  }

  // Seen now, so no longer listed: the move owed is done first, as a copy
  // and a \Deleted mark on a server without MOVE; no EXPUNGE goes out.
  ScriptedImapServer server(
      logged_in_script()
          .answer("SELECT inbox", kSelectedWithUidValidity)
          .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK Search completed\r\n")
          .answer(R"(LIST "" "")", "* LIST (\\Noselect) \"/\" \"\"\r\n{tag} OK List completed\r\n")
          .answer(R"(LIST "" "*")",
                  "* LIST () \"/\" \"INBOX\"\r\n* LIST () \"/\" \"Archive\"\r\n"
                  "{tag} OK List completed\r\n")
          .answer(R"(UID COPY 1 "Archive")", "{tag} OK Copy completed\r\n")
          .answer("UID STORE 1 +FLAGS.SILENT (\\Deleted)", "{tag} OK Store completed\r\n")
          .answer("LOGOUT", kLogoutReply));
  const RunOutcome outcome = run.run(server.port());
  EXPECT_EQ(outcome.program.exit_status, 0) << outcome.program.standard_error;
  const Lines sweep = outcome.connection_stage();
  EXPECT_THAT(sweep, Contains("邮件 UID 1 的附件已在之前的运行中保存，现在移到文件夹 Archive"));
  EXPECT_THAT(sweep, Contains("邮件 UID 1 已移到文件夹 Archive"));
  EXPECT_THAT(sweep, Contains(HasSubstr("服务器不支持 UIDPLUS")));
  EXPECT_THAT(sweep, Contains("邮件处理完成"));
  EXPECT_EQ(outcome.files, (Lines{"filed/20240115_103045_invoice.pdf", "orvane_mailbox_memory.json"}));
  EXPECT_THAT(read_file(run.work() / "orvane_mailbox_memory.json"), HasSubstr("\"moves\": {}"));
}

}  // namespace
}  // namespace orvane
