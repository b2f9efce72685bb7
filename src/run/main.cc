/*
 * Supplies run_orvane with the real mailbox as a set of steps. The lambdas share the lock, the
 * connection and login_refused as locals of main, captured by reference, which outlive the call to
 * run_orvane. The sweep and logout steps dereference the connection unchecked, so they may run
 * only after the connecting step has returned true.
 */
#include <memory>
#include <optional>

#include "config/settings.h"
#include "log/run_log.h"
#include "mailbox/connect.h"
#include "mailbox/unseen_sweep.h"
#include "platform/mailbox_lock.h"
#include "platform/process.h"
#include "run/run_driver.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  using namespace orvane;
  reuse_freed_memory();
  // Started by hand with /? or --version, it must not file and mark mail.
  if (const std::optional<int> status = answer_arguments(command_line_arguments(argc, argv))) return *status;
  // Declared before the connection and so destroyed after it: the mailbox stays locked until the
  // connection object is gone.
  std::unique_ptr<MailboxLock> lock;
  std::unique_ptr<MailboxConnection> connection;
  bool login_refused = false;
  const MailboxSteps steps{
      [&](const Settings& settings) {
        MailboxLogin login = log_in_to_email(settings);
        connection = std::move(login.connection);
        login_refused = login.credentials_refused;
        return connection != nullptr;
      },
      [&](const Settings& settings, SweepTally& tally) { return check_new_emails(*connection, settings, &tally); },
      [&] {
        if (!connection->logout()) {
          log_message("中断后服务器仍在发送未读完的回复，未等待退出登录完成，已直接关闭连接");
        }
      },
      // Held until the process ends.
      [&](const Settings& settings) {
        const MailboxAccount account = settings.mailbox_account();
        lock = try_lock_mailbox(account.server, account.port, account.email);
        return lock != nullptr;
      },
      [&] { return login_refused; },
  };
  return run_orvane(steps);
}
