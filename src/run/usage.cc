#include "run/usage.h"

#include <fmt/format.h>

#include "constants/build_constants.h"
#include "config/config_loader.h"
#include "config/settings.h"
#include "log/run_log.h"
#include "log/visible_text.h"
#include "platform/process.h"
#include "run/run_driver.h"

namespace orvane {
namespace {

constexpr int kArgumentStatus = 3;

bool asks_for_help(const std::string& arg) {
  return arg == "/?" || arg == "-?" || arg == "-h" || arg == "--help" || arg == "/h" || arg == "--version";
}

void write(void (*stream)(std::string_view), std::string_view text) {
  try {
    stream(with_platform_line_ends(text));
  } catch (const std::exception&) {
    // Nowhere to say it; the status still tells.
  }
}

}  // namespace

std::string program_usage(const std::string& where, const std::optional<MailboxAccount>& account,
                          const std::optional<std::string>& problem) {
  std::string out = fmt::format("orvane {}\n配置文件: {}\n", VERSION, where);
  if (problem) out += fmt::format("  {}\n", *problem);
  if (account) {
    out += fmt::format("邮箱服务器: {}:{}\n邮箱账户: {}\n", account->server.empty() ? "（未设置）" : account->server,
                       account->port, account->email.empty() ? "（未设置）" : account->email);
  }
  out += R"(
用法: orvane
  不带参数运行：读取程序所在文件夹中的 email_config.json，登录邮箱，处理一遍
  收件箱中的未读邮件（按过滤规则保存附件、标记已读），然后结束。
  由计划任务定时启动；日志追加到工作文件夹（"起始于"）中的 orvane.log。

  /?、-h、--help、--version   显示本说明后结束，不处理邮件

  检查配置文件:   orvane-replay --check-config
  测试邮箱和目录: orvane-replay --check-connection

退出状态:
  0  处理完成（也包括没有新邮件，或按 Ctrl+C 停止）
  1  配置不可用（缺少密码、服务器、账户，或其值无效）
  2  本次处理失败（连接、登录或搜索邮件失败）
  3  无法启动（配置文件缺失或不是 JSON、日志文件无法打开），或命令行有参数而不是上面几种
  4  同一邮箱的另一次处理仍在运行，本次未处理邮箱
)";
  return out;
}

std::optional<int> answer_arguments(const std::vector<std::string>& args, const EventReporter& report) {
  if (args.empty()) return std::nullopt;
  const bool help = args.size() == 1 && asks_for_help(args.front());
  // A scheduled task given a stray argument would file nothing on every
  // start: its refusal goes where the administrator looks, the run log and
  // the Event Log, not only to a console nobody sees.
  bool log_open = false;
  if (!help) {
    write(write_standard_error,
          fmt::format("orvane: 不接受参数 \"{}\"；本程序不带参数运行\n", visible_text(args.front())));
    try {
      log_message(VERSION);
      log_open = true;
    } catch (const std::exception&) {
      // No log file here; the Event Log entry still tells.
    }
  }

  // The values in force come from the configuration as a run reads it; its
  // loader's lines go to standard error (and to the log of a refused start),
  // and a request for help makes no log file.
  std::string where;
  std::optional<MailboxAccount> account;
  std::optional<std::string> problem;
  try {
    if (!log_open) set_log_file(std::nullopt);
    where = get_config_path();
    account = Settings(load_email_config_from(where)).mailbox_account();
  } catch (const std::exception& e) {
    problem = fmt::format("无法从配置文件读出服务器和账户（{}）；以下是程序内置的值", e.what());
    account = built_account();
  }

  if (!help) {
    std::string named;
    for (const std::string& arg : args) named += fmt::format("{}\"{}\"", named.empty() ? "" : " ", visible_text(arg));
    const std::string refusal =
        fmt::format("错误：不接受命令行参数 {}；本程序不带参数运行（计划任务操作的“添加参数”应为空），程序退出", named);
    PassSummary summary;
    summary.end = PassEnd::arguments_refused;
    if (log_open) {
      log_failure(refusal);
    } else {
      summary.reason = refusal;
    }
    tell_refused_start(summary, report, log_open);
  }
  write(write_standard_output, program_usage(where, account, problem));
  return help ? 0 : kArgumentStatus;
}

}  // namespace orvane
