#include <memory>

#include "mailbox/connect.h"
#include "run/run_driver.h"

int main() {
  using namespace orvane;
  std::unique_ptr<MailboxConnection> connection;
  const MailboxSteps steps{
      [&](const ConfigDocument& config) {
        connection = connect_to_email(config);
        return connection != nullptr;
      },
      // The unseen-message sweep joins here; until then a pass ends after
      // logging in.
      [&](const ConfigDocument&) { return true; },
      [&] { connection->logout(); },
  };
  return run_orvane(steps);
}
