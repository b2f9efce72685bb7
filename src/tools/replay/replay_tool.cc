#include "tools/replay/replay_tool.h"

#include <optional>
#include <string_view>

#include <algorithm>

#include <fmt/format.h>

#include "auth/alert_secret.h"
#include "auth/credential_check.h"
#include "auth/device_authorization.h"
#include "auth/loopback_authorization.h"
#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"
#include "auth/protected_secret.h"
#include "auth/token_files.h"
#include "config/config_check.h"
#include "config/config_loader.h"
#include "constants/build_constants.h"
#include "handling/handle_message.h"
#include "log/run_log.h"
#include "log/visible_text.h"
#include "mailbox/imap_syntax.h"
#include "net/tls_library.h"
#include "platform/console.h"
#include "platform/event_log.h"
#include "platform/path.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "text/unicode_library.h"
#include "tools/replay/connection_check.h"
#include "tools/replay/encoding_fix.h"
#include "tools/replay/message_inputs.h"
#include "tools/replay/parked_listing.h"
#include "tools/replay/status_report.h"
#include "tools/replay/replay_options.h"
#include "tools/replay/replay_report.h"

namespace orvane {
namespace {

constexpr int kProblemsFound = 1;
constexpr int kUnreadable = 2;

// The report, in the host's line ends; on a Windows console it reads right
// whatever the console's code page.
void print(std::string_view text) {
  try {
    write_standard_output(with_platform_line_ends(text));
  } catch (const std::exception&) {
    // A closed pipe: the exit status still tells the outcome.
  }
}

// A reason for standard error, after the program's name.
void complain(std::string_view text) {
  try {
    write_standard_error(with_platform_line_ends(fmt::format("orvane-replay: {}\n", text)));
  } catch (const std::exception&) {
    // Nowhere left to say it.
  }
}

// The message files of every input, in order; an input that names none is
// reported on standard error and counted.
std::vector<std::string> gather_messages(const std::vector<std::string>& inputs, std::size_t& unreadable) {
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    try {
      for (std::string& path : message_files(input)) files.push_back(std::move(path));
    } catch (const InputError& e) {
      complain(fmt::format("无法读取 {}: {}", input, e.what()));
      ++unreadable;
    }
  }
  return files;
}

int check_configuration(const ReplayOptions& options) {
  const std::string path = options.config_path.value_or(get_config_path());
  if (options.fix_encoding) {
    try {
      const EncodingFix fix = remove_byte_order_mark(path);
      print(fix.backup ? fmt::format("已去掉 {} 开头的字节顺序标记 (BOM)。原文件另存为 {}"
                                     "（其中有原文件的全部内容，包括密码；确认运行正常后可删除）\n",
                                     path, *fix.backup)
                       : fmt::format("{} 开头没有字节顺序标记 (BOM)，未修改\n", path));
    } catch (const std::exception& e) {
      complain(fmt::format("无法去掉 {} 开头的字节顺序标记: {}", path, e.what()));
      return kUnreadable;
    }
  }
  ConfigCheck check = check_config_file(path);
  if (check.settings) {
    const std::vector<ConfigProblem> credentials = check_credentials(*check.settings);
    check.problems.insert(check.problems.end(), credentials.begin(), credentials.end());
  }
  print(format_config_check(check));
  if (check.load_failure) return kUnreadable;
  return check.has_errors() ? kProblemsFound : 0;
}

// The configuration that the options name (or the one beside the program),
// as a JSON object; nullopt, with the reason told, when there is none.
std::optional<Settings> load_configuration(const std::string& config_path) {
  std::optional<Settings> settings;
  try {
    settings.emplace(load_email_config_from(config_path));
  } catch (const std::exception& e) {
    complain(fmt::format("无法加载配置文件 {}: {}", config_path, e.what()));
    return std::nullopt;
  }
  if (!settings->is_object()) {
    complain(fmt::format("配置文件 {} 的内容不是 JSON 对象，而是 {}", config_path, settings->type_name()));
    return std::nullopt;
  }
  return settings;
}

int authorize(const ReplayOptions& options) {
  const std::string config_path = options.config_path.value_or(get_config_path());
  const std::optional<Settings> configured = load_configuration(config_path);
  if (!configured) return kUnreadable;
  Oauth2Settings settings;
  try {
    settings = oauth2_settings(*configured);
  } catch (const std::runtime_error& e) {
    complain(e.what());
    return kProblemsFound;
  }
  if (settings.flow != Oauth2Flow::refresh_token) {
    complain("oauth2.flow 为 client_credentials（仅应用），不需要授权：管理员同意在应用注册中完成");
    return kProblemsFound;
  }
  // Google's device code flow does not grant the mail scope: its consent
  // comes back to a browser on this computer instead.
  const bool by_browser = settings.provider == Oauth2Provider::google ||
                          (settings.provider == Oauth2Provider::custom && settings.device_code_url.empty() &&
                           !settings.authorize_url.empty());
  InterruptScope interrupt_scope;
  // Where the scheduled task's pass looks for it: the working folder.
  const std::filesystem::path folder = token_folder();
  move_token_files(path_from_utf8(config_path).parent_path(), folder);
  // The provider's texts (the address, the code, its error descriptions)
  // reach the terminal: an escape sequence in them must not act on it.
  const auto show = [](const std::string& line) { print(visible_text(line) + "\n"); };
  const TokenRequestLimits limits{IMAP_CONNECT_TIMEOUT, IMAP_REPLY_TIMEOUT};
  try {
    if (by_browser) {
      authorize_by_loopback_redirect(settings, folder, show, limits);
    } else {
      authorize_by_device_code(settings, folder, show, limits);
    }
  } catch (const std::runtime_error& e) {
    complain(visible_text(e.what()));
    return kProblemsFound;
  }
  print(fmt::format("授权完成，刷新令牌已保存: {}\n", path_to_utf8(folder / kRefreshTokenFile)));
  return 0;
}

// What --protect-password, --protect-client-secret and --protect-alert-secret
// read and print.
struct SecretToProtect {
  std::string_view option;
  std::string_view prompt;
  std::string_view purpose;
  std::string_view key;
  std::string_view clear_key;  // what to use instead on a host without DPAPI
  std::string_view paste_advice;
  // Whether the secret must travel in an IMAP LOGIN.
  bool imap_login;
};

constexpr SecretToProtect kMailPassword{"--protect-password",
                                        "请输入邮箱密码（输入时不显示），按回车结束:\n",
                                        kMailPasswordPurpose,
                                        "mail_password_protected",
                                        "mail_password",
                                        "把上面一行粘贴到 email_config.json 中，替换 \"mail_password\" 那一行"
                                        "（那一行末尾有逗号时，粘贴的一行末尾也加上逗号）；"
                                        "只有运行本命令的 Windows 账户能在这台电脑上解密它",
                                        true};

constexpr SecretToProtect kClientSecret{
    "--protect-client-secret",
    "请输入 OAuth2 客户端密钥（输入时不显示），按回车结束:\n",
    kClientSecretPurpose,
    "client_secret_protected",
    "oauth2.client_secret",
    "把上面一行粘贴到 email_config.json 的 \"oauth2\" 对象中，替换 \"client_secret\" 那一行"
    "（那一行末尾有逗号时，粘贴的一行末尾也加上逗号）；"
    "只有运行本命令的 Windows 账户能在这台电脑上解密它",
    false};

constexpr SecretToProtect kAlertSecret{
    "--protect-alert-secret",
    "请输入机器人的签名密钥（钉钉“加签”或飞书“签名校验”的密钥，输入时不显示），按回车结束:\n",
    kAlertSecretPurpose,
    "secret_protected",
    "alerts.secret",
    "把上面一行粘贴到 email_config.json 的 \"alerts\" 对象中，替换 \"secret\" 那一行"
    "（那一行末尾有逗号时，粘贴的一行末尾也加上逗号）；"
    "只有运行本命令的 Windows 账户能在这台电脑上解密它",
    false};

// Reads the secret and prints the configuration line that holds it
// protected for the account running this. The secret is never shown.
int protect_secret_line(const SecretToProtect& what) {
  if (!secret_protection_available()) {
    complain(fmt::format("本系统没有 Windows 数据保护 (DPAPI)：{} 只能在 Windows 上使用；这里请用 {}", what.option,
                         what.clear_key));
    return kUnreadable;
  }
  try {
    write_standard_error(with_platform_line_ends(what.prompt));
  } catch (const std::exception&) {
    // No prompt to show; the input may still come.
  }
  std::optional<std::string> secret = read_secret_line();
  if (!secret || secret->empty()) {
    complain("没有读到内容");
    return kUnreadable;
  }
  const bool has_control = std::any_of(secret->begin(), secret->end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
  if (what.imap_login ? !imap_quoted(*secret) : has_control) {
    std::fill(secret->begin(), secret->end(), '\0');
    complain(what.imap_login ? "密码含有无法登录的字符（只能用 ASCII 字符，不能有控制字符）" : "内容含有控制字符");
    return kUnreadable;
  }
  std::string text;
  try {
    text = protect_config_secret(*secret, what.purpose);
  } catch (const std::exception& e) {
    std::fill(secret->begin(), secret->end(), '\0');
    complain(e.what());
    return kUnreadable;
  }
  std::fill(secret->begin(), secret->end(), '\0');
  // Key and value alone: the line may go last in its object, where a comma
  // after it would break the file.
  print(fmt::format("\"{}\": \"{}\"\n", what.key, text));
  complain(what.paste_advice);
  return 0;
}

// The source is registered with orvane.exe beside this program as its
// message file, the executable whose message table Event Viewer reads.
int register_event_source_here() {
  if (!event_log_available()) {
    complain("此系统没有 Windows 事件日志：orvane 只在 Windows 上写入事件日志条目，这里的记录是运行日志 orvane.log");
    return kUnreadable;
  }
  try {
    const std::filesystem::path message_file = executable_dir() / "orvane.exe";
    if (!std::filesystem::exists(message_file)) {
      complain(fmt::format("找不到 {}：请在 orvane.exe 所在的文件夹中运行 orvane-replay --register-event-source",
                           path_to_utf8(message_file)));
      return kUnreadable;
    }
    register_event_source(message_file);
    print(fmt::format("已在应用程序日志中注册事件源 {}，消息文件: {}\n", kEventSourceName, path_to_utf8(message_file)));
    return 0;
  } catch (const EventSourceAccessDenied& e) {
    complain(e.what());
  } catch (const std::exception& e) {
    complain(fmt::format("无法注册事件源 {}: {}", kEventSourceName, e.what()));
  }
  return kUnreadable;
}

int replay(const ReplayOptions& options) {
  std::size_t unreadable = 0;
  const std::vector<std::string> files = gather_messages(options.inputs, unreadable);

  const std::optional<Settings> loaded = load_configuration(options.config_path.value_or(get_config_path()));
  if (!loaded) return kUnreadable;
  const Settings& settings = *loaded;

  const AttachmentAction action = options.save ? AttachmentAction::save : AttachmentAction::plan;
  log_message(
      fmt::format("{} {} 个邮件文件", options.save ? "重放并保存附件:" : "试运行，不写入任何文件:", files.size()));
  ReplayReport report(settings, options.save);
  InterruptScope interrupt_scope;
  for (std::size_t i = 0; i < files.size(); ++i) {
    // Nothing in a dry run polls for Ctrl+C; between messages is the place.
    throw_if_interrupted();
    const std::string& path = files[i];
    std::string bytes;
    try {
      bytes = read_message_file(path);
    } catch (const InputError& e) {
      complain(fmt::format("无法读取 {}: {}", path, e.what()));
      ++unreadable;
      continue;
    }
    log_message(fmt::format("正在处理邮件文件: {} ({}/{})", path, i + 1, files.size()));
    MessageOutcome outcome{path, std::nullopt, {}};
    try {
      outcome.handled = handle_message(std::move(bytes), settings, action);
    } catch (const std::exception& e) {
      log_failure(fmt::format("处理邮件 {} 时出错: {}", path, e.what()));
      outcome.failure = e.what();
    }
    print(report.message(outcome, i + 1, files.size()));
  }
  print(report.summary(unreadable));
  return unreadable > 0 ? kUnreadable : 0;
}

}  // namespace

int run_replay(const std::vector<std::string>& args) {
  ReplayOptions options;
  try {
    options = parse_replay_options(args);
  } catch (const UsageError& e) {
    complain(fmt::format("{}\n用法见 orvane-replay --help", e.what()));
    return kUnreadable;
  }
  if (options.help) {
    print(replay_usage());
    return 0;
  }
  if (options.version) {
    // Enough to tell from the program alone whether an advisory of either
    // library concerns it.
    print(fmt::format("orvane-replay {}\n{}, {}\n", VERSION, tls_library_version(), unicode_library_version()));
    if (!LIBRARY_SOURCES.empty()) print(fmt::format("源代码包: {}\n", LIBRARY_SOURCES));
    return 0;
  }

  if (options.list_parked) {
    const ParkedListing listing =
        list_parked(options.inputs.empty() ? std::filesystem::current_path() : path_from_utf8(options.inputs.front()));
    print(listing.text);
    return listing.unreadable ? kUnreadable : 0;
  }
  if (options.status) {
    const StatusReport report =
        show_status(options.inputs.empty() ? std::filesystem::current_path() : path_from_utf8(options.inputs.front()),
                    std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
    print(report.text);
    return report.read ? 0 : kUnreadable;
  }
  if (options.protect_password) return protect_secret_line(kMailPassword);
  if (options.protect_client_secret) return protect_secret_line(kClientSecret);
  if (options.protect_alert_secret) return protect_secret_line(kAlertSecret);
  if (options.register_event_source) return register_event_source_here();

  // A dry run leaves no trace on disk, not even a log file, unless asked.
  std::optional<std::string> log_file = options.log_path;
  if (!log_file && options.save) log_file = std::string(LOG_FILE);
  set_log_file(log_file);
  try {
    log_message(fmt::format("orvane-replay {}", VERSION));
  } catch (const std::exception& e) {
    complain(fmt::format("无法打开日志文件 {}: {}", log_file.value_or(""), e.what()));
    return kUnreadable;
  }
  try {
    if (options.authorize) return authorize(options);
    if (options.check_connection) {
      InterruptScope interrupt_scope;
      return check_connection(options.config_path.value_or(get_config_path()));
    }
    return options.check_config ? check_configuration(options) : replay(options);
  } catch (const InterruptRequested&) {
    complain("已中断");
    return kUnreadable;
  } catch (const std::exception& e) {
    complain(e.what());
    return kUnreadable;
  }
}

}  // namespace orvane
