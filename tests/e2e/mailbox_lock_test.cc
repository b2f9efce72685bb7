// One pass per mailbox at a time: a start while another pass of the same
// mailbox runs leaves the mailbox alone.
#include <gtest/gtest.h>

#include <algorithm>

#include "config/build_constants.h"
#include "e2e/fault_run.h"
#include "platform/mailbox_lock.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace ::orvane::testing;

const std::string kBusyLine = fmt::format("邮箱 {} 正由另一个进程处理，本次不处理邮箱，程序退出", EMAIL);

TEST(MailboxLock, ASecondStartLeavesTheMailboxAloneUntilThePassEnds) {
  TrustTestCa trust;
  ScriptedImapServer server(logged_in_script()
                                .answer("SELECT inbox", kSelected)
                                .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK done\r\n")
                                .answer("LOGOUT", kLogoutReply));
  const LoopbackRun program(fault_config());
  {
    // The pass that runs: here the test holds its lock.
    const std::unique_ptr<MailboxLock> running = try_lock_mailbox("localhost", server.port(), EMAIL);
    ASSERT_NE(running, nullptr);
    const RunOutcome busy = program.run(server.port());
    EXPECT_EQ(busy.program.exit_status, 4);
    ASSERT_FALSE(busy.log.empty());
    EXPECT_EQ(busy.log.back(), kBusyLine);
    EXPECT_EQ(std::count(busy.log.begin(), busy.log.end(), kBusyLine), 1);
    EXPECT_EQ(std::find(busy.log.begin(), busy.log.end(), "正在连接邮箱..."), busy.log.end());
    EXPECT_EQ(server.connections(), 0);
    // Another mailbox (here: the same account on another port) is not held.
    EXPECT_NE(try_lock_mailbox("localhost", server.port() + 1, EMAIL), nullptr);
  }
  const RunOutcome next = program.run(server.port());
  EXPECT_EQ(next.program.exit_status, 0);
  EXPECT_EQ(next.log.back(), "邮件处理程序已结束");
  EXPECT_TRUE(server.wait_until_idle());
  EXPECT_EQ(server.connections(), 1);
  // The pass released its lock when it ended.
  EXPECT_NE(try_lock_mailbox("LOCALHOST", server.port(), EMAIL), nullptr);
}

}  // namespace
}  // namespace orvane
