#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_document.h"

// Which server, port and account a run uses: the keys imap_server,
// imap_port and email where the configuration has them, else the values the
// program was built with. A build may leave the server or the account empty
// (the packaged one does), and then the configuration must name it.
namespace orvane {

struct MailboxAccount {
  std::string server;
  int port = 993;
  std::string email;
};

// IMAP_SERVER, IMAP_PORT and EMAIL as built.
MailboxAccount built_account();

// One key of the three whose value cannot be used.
struct AccountKeyProblem {
  std::string_view key;
  // The key is absent and the build has no value for it.
  bool missing = false;
  // What is wrong, for a log line or the configuration check: "应为 1 到
  // 65535 的整数，实际为文本 \"993\"（去掉引号）".
  std::string what;
};

// Every key of the three that cannot be used, in the order server, port,
// account. Throws std::runtime_error when `config` is not an object.
std::vector<AccountKeyProblem> account_problems(const ConfigDocument& config, const MailboxAccount& built);

// The server, port and account in force. Throws std::runtime_error with the
// first problem's refusal line when a key cannot be used.
MailboxAccount mailbox_account(const ConfigDocument& config, const MailboxAccount& built);
MailboxAccount mailbox_account(const ConfigDocument& config);

// The line that stops a run for `problem`, as the one for a missing
// password: "错误：配置文件中缺少邮箱服务器 (imap_server)，程序退出".
std::string account_refusal(const AccountKeyProblem& problem);

// Why `text` cannot be dialled as a server, or nullopt for a host name
// ("imap.163.com"), an IPv4 address ("192.0.2.7") or an IPv6 address
// ("2001:db8::7"). Catches the usual slips: a port, a scheme or a path
// written into the name, brackets, spaces, letters outside ASCII.
std::optional<std::string> host_name_problem(std::string_view text);

// Why `password` cannot be sent with LOGIN, or nullopt: a quoted IMAP
// string holds only ASCII without CR, LF and NUL. The run refuses such a
// password before sending anything and the configuration check tells it in
// the same words, so the check never passes a password every login refuses.
std::optional<std::string> unsendable_password(std::string_view password);

}  // namespace orvane
