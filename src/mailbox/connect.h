#pragma once

#include <filesystem>
#include <memory>
#include <string_view>

#include "config/settings.h"
#include "mailbox/mailbox_connection.h"

namespace orvane {

// Opens the connection to the server and port in force (the keys
// imap_server and imap_port, else IMAP_SERVER and IMAP_PORT) and logs in as
// the account in force (email, else EMAIL) with the document's password
// (mail_password_protected or mail_password), or, when the document has
// `oauth2`, with an access token (AUTHENTICATE XOAUTH2 or OAUTHBEARER)
// obtained as auth/access_token.h says, its files in the working folder
// (auth/token_files.h; files an earlier version kept beside the
// configuration are moved there first). A cached token that the server
// refuses is replaced once: one new token, one more login.
// Either way the program then identifies itself (IMAP ID) where the server
// offers it. Logs "正在连接到邮箱服务器: {server}:{port}",
// then "邮箱登录成功！" and returns the authenticated connection, or logs
// "连接邮箱失败: {error}" and returns nullptr; the password is in no line.
// Never fails, except that Ctrl+C passes through as InterruptRequested.
std::unique_ptr<MailboxConnection> connect_to_email(const Settings& settings);

// The same against any server and account, with its own time limits and
// folder for the OAuth2 files; tests point it at loopback servers.
std::unique_ptr<MailboxConnection> connect_to_email(const Settings& settings, const MailboxEndpoint& endpoint,
                                                    std::string_view user,
                                                    const std::filesystem::path& token_folder = {});

// What a connection attempt came to.
struct MailboxLogin {
  std::unique_ptr<MailboxConnection> connection;
  // No connection because the server answered the login with NO: the
  // password, or an OAuth2 token obtained fresh for this login, was refused.
  // Trying the same again soon is what gets accounts locked. A broken
  // connection, a server that cannot be reached and a token endpoint that
  // cannot be are no refusal.
  bool credentials_refused = false;
};

// connect_to_email, telling a refused login from every other failure.
MailboxLogin log_in_to_email(const Settings& settings);
MailboxLogin log_in_to_email(const Settings& settings, const MailboxEndpoint& endpoint, std::string_view user,
                             const std::filesystem::path& token_folder = {});

}  // namespace orvane
