#include "mailbox/connect.h"

#include <string>

#include <fmt/format.h>

#include "auth/mail_password.h"
#include "config/build_constants.h"
#include "config/config_keys.h"
#include "config/mailbox_account.h"
#include "log/run_log.h"
#include "mailbox/imap_syntax.h"
#include "mailbox/mailbox_error.h"

namespace orvane {

std::unique_ptr<MailboxConnection> connect_to_email(const ConfigDocument& config) {
  MailboxAccount account;
  try {
    account = mailbox_account(config);
  } catch (const std::runtime_error& e) {
    // The run refuses such a configuration before it gets here.
    log_message(fmt::format("连接邮箱失败: {}", e.what()));
    return nullptr;
  }
  return connect_to_email(config,
                          MailboxEndpoint{account.server, account.port, IMAP_CONNECT_TIMEOUT, IMAP_REPLY_TIMEOUT},
                          account.email);
}

std::unique_ptr<MailboxConnection> connect_to_email(const ConfigDocument& config, const MailboxEndpoint& endpoint,
                                                    std::string_view user) {
  log_message(fmt::format("正在连接到邮箱服务器: {}:{}", endpoint.host, endpoint.port));
  std::string password;
  try {
    // The password is checked to be text before any connection is made.
    password = mail_password(config);
    std::unique_ptr<MailboxConnection> connection = MailboxConnection::open(endpoint);
    connection->login(user, password);
    connection->identify("orvane", VERSION);
    log_message("邮箱登录成功！");
    return connection;
  } catch (const std::exception& e) {
    // The connection takes the password out of server texts before it
    // shortens them; this catches what reached the failure another way.
    log_message(fmt::format("连接邮箱失败: {}", without_secret(e.what(), password)));
  }
  return nullptr;
}

}  // namespace orvane
