/*
 * Works out the server, port and account of a run by laying the configuration's keys over the
 * values built into the program, and words the refusals for keys that cannot be used.
 * account_problems does the checking and collects the problems; mailbox_account runs it first and
 * throws on the first one, so its later reads convert values without testing them again. The
 * server text goes through host_name_problem, which rules out common slips before it tries IPv6,
 * IPv4 and host name syntax. unsendable_password stands apart and looks only at the password's
 * bytes.
 */
#include "config/mailbox_account.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "constants/build_constants.h"
#include "config/config_keys.h"
#include "text/ascii.h"

namespace orvane {
namespace {

// What the refusal lines call each key, as the password's line does.
std::string_view key_title(std::string_view key) {
  if (key == kImapServerKey) return "邮箱服务器";
  if (key == kImapPortKey) return "邮箱服务器端口";
  return "邮箱账户";
}

bool is_label_character(char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '-' || c == '_'; }

bool is_ipv4(std::string_view text) {
  int parts = 0;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view part = text.substr(0, dot);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), is_ascii_digit)) return false;
    if (std::stoi(std::string(part)) > 255) return false;
    ++parts;
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return parts == 4;
}

// Form only: hex groups, colons (one "::" at most) and an IPv4 tail.
bool is_ipv6(std::string_view text) {
  if (std::count(text.begin(), text.end(), ':') < 2) return false;
  if (text.find("::") != text.rfind("::")) return false;
  const std::size_t last_colon = text.rfind(':');
  const std::string_view tail = text.substr(last_colon + 1);
  if (tail.find('.') != std::string_view::npos) {
    if (!is_ipv4(tail)) return false;
    text = text.substr(0, last_colon + 1);
  }
  return std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || hex_value(c) >= 0; });
}

// The text must not be empty, since back() is called on it; host_name_problem has returned by then
// for an empty one.
std::optional<std::string> host_name_syntax(std::string_view text) {
  if (text.size() > 253) return "超过 253 个字符";
  if (text.back() == '.') text.remove_suffix(1);  // a fully qualified name
  std::size_t start = 0;
  // The bound includes text.size() so that an empty last label is seen: "a.." loses one dot above,
  // and the round with start at 2 finds the empty label. After a normal last label start is size +
  // 1 and the loop ends.
  while (start <= text.size()) {
    const std::size_t dot = std::min(text.find('.', start), text.size());
    const std::string_view label = text.substr(start, dot - start);
    if (label.empty()) return "有空的一级（两个点相连，或以点开头）";
    if (label.size() > 63) return "有一级超过 63 个字符";
    if (!std::all_of(label.begin(), label.end(), is_label_character)) {
      return "只能含有 ASCII 字母、数字、连字符和点";
    }
    if (label.front() == '-' || label.back() == '-') return "有一级以连字符开头或结尾";
    start = dot + 1;
  }
  const std::size_t last_dot = text.rfind('.');
  const std::string_view top = last_dot == std::string_view::npos ? text : text.substr(last_dot + 1);
  if (std::all_of(top.begin(), top.end(), is_ascii_digit)) return "像 IP 地址，但不是有效的 IPv4 地址";
  return std::nullopt;
}

// Parsed JSON numbers are unsigned when they are not negative.
bool port_in_range(const ConfigDocument& port) {
  // Both branches compare at 64 bits, before any narrowing, so 4294967297 is refused instead of
  // wrapping to 1. mailbox_account relies on this when it reads the port as int.
  if (port.is_number_unsigned()) return port.get<std::uint64_t>() >= 1 && port.get<std::uint64_t>() <= 65535;
  return port.get<std::int64_t>() >= 1 && port.get<std::int64_t>() <= 65535;
}

void add(std::vector<AccountKeyProblem>& problems, std::string_view key, std::string what) {
  problems.push_back({key, false, std::move(what)});
}

}  // namespace

MailboxAccount built_account() { return {std::string(IMAP_SERVER), IMAP_PORT, std::string(EMAIL)}; }

std::optional<std::string> host_name_problem(std::string_view text) {
  if (text.empty()) return "为空";
  const auto has = [&](std::string_view part) { return text.find(part) != std::string_view::npos; };
  if (has("://")) return "不能带协议前缀（如 imaps://），只写主机名，例如 imap.example.com";
  if (has("/") || has("\\")) return "不能含有路径或斜杠，只写主机名，例如 imap.example.com";
  if (text.front() == '[') return "IPv6 地址不加方括号";
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; })) {
    return "含有空格或控制字符";
  }
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
    return "含有非 ASCII 字符；国际化域名请写成 xn-- 开头的形式";
  }
  // Only an IPv6 address may hold a colon. "imap.example.com:993" has just one, fails is_ipv6 and
  // gets the hint about the port.
  if (has(":")) {
    if (is_ipv6(text)) return std::nullopt;
    return "不能带端口，端口写在 imap_port 中";
  }
  if (is_ipv4(text)) return std::nullopt;
  return host_name_syntax(text);
}

// An absent server or account is a problem only when the built value is empty too; a key that is
// present is judged by its own value, even if the built one would do.
std::vector<AccountKeyProblem> account_problems(const ConfigDocument& config, const MailboxAccount& built) {
  std::vector<AccountKeyProblem> problems;
  if (const ConfigDocument* server = find_key(config, kImapServerKey)) {
    if (!kImapServerType.holds(*server)) {
      add(problems, kImapServerKey, wrong_type_text(kImapServerType, *server));
    } else if (const auto why = host_name_problem(server->get_ref<const std::string&>())) {
      add(problems, kImapServerKey,
          server->get_ref<const std::string&>().empty()
              ? *why
              : fmt::format("\"{}\" {}", server->get_ref<const std::string&>(), *why));
    }
  } else if (built.server.empty()) {
    problems.push_back({kImapServerKey, true, "本程序构建时没有内置服务器，必须在配置文件中填写"});
  }

  // An absent port is no problem, and the built one then stands as it is. A port written as text
  // gets its own message, in which dump() keeps the quotes visible.
  if (const ConfigDocument* port = find_key(config, kImapPortKey)) {
    if (port->is_string()) {
      add(problems, kImapPortKey, fmt::format("{}，实际为文本 {}（去掉引号）", kImapPortType.expected, port->dump()));
    } else if (!kImapPortType.holds(*port)) {
      add(problems, kImapPortKey, wrong_type_text(kImapPortType, *port));
    } else if (!port_in_range(*port)) {
      add(problems, kImapPortKey, fmt::format("{}，实际为 {}", kImapPortType.expected, port->dump()));
    }
  }

  if (const ConfigDocument* email = find_key(config, kEmailKey)) {
    if (!kEmailType.holds(*email)) {
      add(problems, kEmailKey, wrong_type_text(kEmailType, *email));
    } else if (email->get_ref<const std::string&>().empty()) {
      add(problems, kEmailKey, "为空");
    }
  } else if (built.email.empty()) {
    problems.push_back({kEmailKey, true, "本程序构建时没有内置邮箱账户，必须在配置文件中填写"});
  }
  return problems;
}

MailboxAccount mailbox_account(const ConfigDocument& config, const MailboxAccount& built) {
  const std::vector<AccountKeyProblem> problems = account_problems(config, built);
  if (!problems.empty()) throw std::runtime_error(account_refusal(problems.front()));
  // Starting from the built values lets each absent key keep its built value.
  MailboxAccount account = built;
  if (const ConfigDocument* server = find_key(config, kImapServerKey)) account.server = server->get<std::string>();
  if (const ConfigDocument* port = find_key(config, kImapPortKey)) account.port = port->get<int>();
  if (const ConfigDocument* email = find_key(config, kEmailKey)) account.email = email->get<std::string>();
  return account;
}

MailboxAccount mailbox_account(const ConfigDocument& config) { return mailbox_account(config, built_account()); }

std::string account_refusal(const AccountKeyProblem& problem) {
  if (problem.missing) {
    return fmt::format("错误：配置文件中缺少{} ({})，程序退出", key_title(problem.key), problem.key);
  }
  return fmt::format("错误：配置文件中的{} ({}) 无效: {}，程序退出", key_title(problem.key), problem.key, problem.what);
}

std::optional<std::string> unsendable_password(std::string_view password) {
  // The cast matters where char is signed: a byte such as 0xE4 would be negative there and pass
  // the test for less than 0x80. An empty password counts as sendable.
  const bool sendable = std::all_of(password.begin(), password.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80 && c != '\r' && c != '\n' && c != '\0';
  });
  if (sendable) return std::nullopt;
  return "邮箱密码含有无法发送的字符（只能用 ASCII 字符，不能有回车、换行或空字符）";
}

}  // namespace orvane
