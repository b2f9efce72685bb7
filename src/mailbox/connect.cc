#include "mailbox/connect.h"

#include <string>

#include <fmt/format.h>

#include "auth/access_token.h"
#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"
#include "constants/build_constants.h"
#include "config/config_keys.h"
#include "config/mailbox_account.h"
#include "config/oauth2_settings.h"
#include "config/resource_path.h"
#include "log/run_log.h"
#include "mailbox/imap_syntax.h"
#include "mailbox/mailbox_error.h"
#include "platform/path.h"

namespace orvane {

std::unique_ptr<MailboxConnection> connect_to_email(const ConfigDocument& config) {
  MailboxAccount account;
  try {
    account = mailbox_account(config);
  } catch (const std::runtime_error& e) {
    // The run refuses such a configuration before it gets here.
    log_failure(fmt::format("连接邮箱失败: {}", e.what()));
    return nullptr;
  }
  return connect_to_email(config, MailboxEndpoint{account.server, account.port}, account.email);
}

std::unique_ptr<MailboxConnection> connect_to_email(const ConfigDocument& config, const MailboxEndpoint& endpoint,
                                                    std::string_view user, const std::filesystem::path& token_folder) {
  log_message(fmt::format("正在连接到邮箱服务器: {}:{}", endpoint.host, endpoint.port));
  std::string password;
  std::string client_secret;
  try {
    std::unique_ptr<MailboxConnection> connection;
    if (uses_oauth2(config)) {
      const Oauth2Settings settings = oauth2_settings(config);
      client_secret = settings.client_secret;
      const std::filesystem::path folder =
          token_folder.empty() ? path_from_utf8(get_config_path()).parent_path() : token_folder;
      // The token first: when it cannot be had, the server is not bothered.
      password = obtain_access_token(settings, folder, {endpoint.connect_timeout, endpoint.reply_timeout});
      connection = MailboxConnection::open(endpoint);
      try {
        connection->authenticate_bearer(user, password);
      } catch (const MailboxError&) {
        forget_cached_token(folder);
        throw;
      }
    } else {
      // The password is checked to be text before any connection is made.
      password = mail_password(config);
      connection = MailboxConnection::open(endpoint);
      connection->login(user, password);
    }
    connection->identify("orvane", VERSION);
    log_message("邮箱登录成功！");
    return connection;
  } catch (const std::exception& e) {
    // The connection takes the password out of server texts before it
    // shortens them; this catches what reached the failure another way.
    log_failure(fmt::format("连接邮箱失败: {}", without_secret(without_secret(e.what(), password), client_secret)));
  }
  return nullptr;
}

}  // namespace orvane
