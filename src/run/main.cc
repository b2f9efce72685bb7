#include <memory>

#include "mailbox/connect.h"
#include "mailbox/unseen_sweep.h"
#include "platform/command_line.h"
#include "platform/memory_reuse.h"
#include "run/run_driver.h"
#include "run/usage.h"

int main(int argc, char** argv) {
  using namespace orvane;
  reuse_freed_memory();
  // Started by hand with /? or --version, it must not file and mark mail.
  if (const std::optional<int> status = answer_arguments(command_line_arguments(argc, argv))) return *status;
  std::unique_ptr<MailboxConnection> connection;
  const MailboxSteps steps{
      [&](const ConfigDocument& config) {
        connection = connect_to_email(config);
        return connection != nullptr;
      },
      [&](const ConfigDocument& config) { return check_new_emails(*connection, config); },
      [&] { connection->logout(); },
  };
  return run_orvane(steps);
}
