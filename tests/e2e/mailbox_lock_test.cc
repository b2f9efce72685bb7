// One pass per mailbox at a time: a start while another pass of the same
// mailbox runs leaves the mailbox alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "constants/build_constants.h"
#include "e2e/fault_run.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;

const std::string kBusyLine = fmt::format("邮箱 {} 正由另一个进程处理，本次不处理邮箱，程序退出", EMAIL);

TEST(MailboxLock, ASecondStartLeavesTheMailboxAloneUntilThePassEnds) {
  TrustTestCa trust;
  const LoopbackRun first(fault_config());
  const LoopbackRun second(fault_config());
  std::optional<RunOutcome> busy;
  int port = 0;
  // The second start comes while the first pass waits for its SELECT.
  ScriptedImapServer server(logged_in_script()
                                .expect("SELECT inbox")
                                .call([&] {
                                  if (!busy) busy = second.run(port);
                                })
                                .send("* 0 EXISTS\r\n{tag} OK [READ-WRITE] Select completed\r\n")
                                .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK done\r\n")
                                .answer("LOGOUT", kLogoutReply));
  port = server.port();
  RunningProgram running = first.start(port);
  const RunOutcome passed = first.finish(running);
  ASSERT_TRUE(busy.has_value());
  EXPECT_EQ(busy->program.exit_status, 4);
  ASSERT_FALSE(busy->log.empty());
  EXPECT_EQ(busy->log.back(), kBusyLine);
  EXPECT_EQ(std::count(busy->log.begin(), busy->log.end(), kBusyLine), 1);
  EXPECT_EQ(std::find(busy->log.begin(), busy->log.end(), "正在连接邮箱..."), busy->log.end());
  // The first pass went on undisturbed, and only it dialled the server.
  EXPECT_EQ(passed.program.exit_status, 0);
  EXPECT_EQ(passed.log.back(), "邮件处理程序已结束");
  EXPECT_TRUE(server.wait_until_idle());
  EXPECT_EQ(server.connections(), 1);
  EXPECT_TRUE(server.mismatches().empty());
  // It released the lock when it ended: the next start runs its pass.
  const RunOutcome next = second.run(port);
  EXPECT_EQ(next.program.exit_status, 0);
  EXPECT_NE(std::find(next.log.begin(), next.log.end(), "正在连接邮箱..."), next.log.end());
}

}  // namespace
}  // namespace orvane
