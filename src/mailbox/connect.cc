#include "mailbox/connect.h"

#include <string>

#include <fmt/format.h>

#include "auth/access_token.h"
#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"
#include "auth/token_files.h"
#include "constants/build_constants.h"
#include "config/resource_path.h"
#include "config/settings.h"
#include "log/run_log.h"
#include "mailbox/imap_syntax.h"
#include "mailbox/mailbox_error.h"
#include "platform/path.h"

namespace orvane {

std::unique_ptr<MailboxConnection> connect_to_email(const Settings& settings) {
  return log_in_to_email(settings).connection;
}

std::unique_ptr<MailboxConnection> connect_to_email(const Settings& settings, const MailboxEndpoint& endpoint,
                                                    std::string_view user, const std::filesystem::path& token_folder) {
  return log_in_to_email(settings, endpoint, user, token_folder).connection;
}

MailboxLogin log_in_to_email(const Settings& settings) {
  MailboxAccount account;
  try {
    account = settings.mailbox_account();
  } catch (const std::runtime_error& e) {
    // The run refuses such a configuration before it gets here.
    log_failure(fmt::format("连接邮箱失败: {}", e.what()));
    return {};
  }
  return log_in_to_email(settings, MailboxEndpoint{account.server, account.port}, account.email);
}

MailboxLogin log_in_to_email(const Settings& settings, const MailboxEndpoint& endpoint, std::string_view user,
                             const std::filesystem::path& token_folder) {
  log_message(fmt::format("正在连接到邮箱服务器: {}:{}", endpoint.host, endpoint.port));
  std::string password;
  std::string client_secret;
  try {
    std::unique_ptr<MailboxConnection> connection;
    if (settings.uses_oauth2()) {
      const Oauth2Settings oauth2 = oauth2_settings(settings);
      client_secret = oauth2.client_secret;
      std::filesystem::path folder = token_folder;
      if (folder.empty()) {
        folder = orvane::token_folder();
        move_token_files(path_from_utf8(get_config_path()).parent_path(), folder);
      }
      const TokenRequestLimits limits{endpoint.connect_timeout, endpoint.reply_timeout};
      // The token first: when it cannot be had, the server is not bothered.
      AccessToken token = obtain_access_token(oauth2, folder, limits);
      password = token.value;
      connection = MailboxConnection::open(endpoint);
      try {
        connection->authenticate_bearer(user, password);
      } catch (const LoginRefused& e) {
        forget_cached_token(folder);
        if (!token.cached) throw;
        // Revoked, or ended early by the provider (a password change, a
        // policy): a new token now saves the pass; one that is refused too
        // is a real failure.
        log_message(fmt::format("服务器拒绝了缓存的访问令牌，重新获取: {}", e.what()));
        token = obtain_access_token(oauth2, folder, limits);
        password = token.value;
        connection = MailboxConnection::open(endpoint);
        try {
          connection->authenticate_bearer(user, password);
        } catch (const LoginRefused&) {
          forget_cached_token(folder);
          throw;
        }
      } catch (const MailboxError&) {
        forget_cached_token(folder);
        throw;
      }
    } else {
      // The password is checked to be text before any connection is made.
      password = mail_password(settings);
      connection = MailboxConnection::open(endpoint);
      connection->login(user, password);
    }
    connection->identify("orvane", VERSION);
    log_message("邮箱登录成功！");
    return {std::move(connection), false};
  } catch (const std::exception& e) {
    // The connection takes the password out of server texts before it
    // shortens them; this catches what reached the failure another way.
    log_failure(fmt::format("连接邮箱失败: {}", without_secret(without_secret(e.what(), password), client_secret)));
    // Only a refusal that reaches here counts: a cached token refused and
    // renewed was handled above, and a renewed one refused again is rethrown.
    return {nullptr, dynamic_cast<const LoginRefused*>(&e) != nullptr};
  }
}

}  // namespace orvane
