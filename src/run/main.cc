#include <memory>

#include "config/build_constants.h"
#include "log/run_log.h"
#include "mailbox/connect.h"
#include "mailbox/unseen_sweep.h"
#include "platform/mailbox_lock.h"
#include "platform/memory_reuse.h"
#include "run/run_driver.h"

int main() {
  using namespace orvane;
  reuse_freed_memory();
  std::unique_ptr<MailboxLock> lock;
  std::unique_ptr<MailboxConnection> connection;
  const MailboxSteps steps{
      [&](const ConfigDocument& config) {
        connection = connect_to_email(config);
        return connection != nullptr;
      },
      [&](const ConfigDocument& config) { return check_new_emails(*connection, config); },
      [&] {
        if (!connection->logout()) {
          log_message("中断后服务器仍在发送未读完的回复，未等待退出登录完成，已直接关闭连接");
        }
      },
      // Held until the process ends.
      [&](const ConfigDocument&) {
        lock = try_lock_mailbox(IMAP_SERVER, IMAP_PORT, EMAIL);
        return lock != nullptr;
      },
  };
  return run_orvane(steps);
}
