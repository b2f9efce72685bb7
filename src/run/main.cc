#include "log/run_log.h"
#include "run/run_driver.h"

int main() {
  using namespace orvane;
  const MailboxSteps steps{
      [](const ConfigDocument&) {
        log_message("连接邮箱失败: 邮箱连接尚未接入");
        return false;
      },
      [](const ConfigDocument&) { return false; },
      [] {},
  };
  return run_orvane(steps);
}
