#include "run/run_driver.h"

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "auth/mail_password.h"
#include "auth/oauth2_credentials.h"
#include "config/config_loader.h"
#include "config/directory_path.h"
#include "config/usable_rules.h"
#include "constants/build_constants.h"
#include "log/failure_lines.h"
#include "log/run_log.h"
#include "platform/console.h"
#include "platform/process.h"
#include "platform/secrets.h"
#include "run/busy_mailbox.h"
#include "run/chat_alerts.h"
#include "run/login_pause.h"
#include "run/pass_record.h"
#include "storage/parked_delivery.h"

namespace orvane {
namespace {

constexpr int kUnusableConfigStatus = 1;
constexpr int kPassFailedStatus = 2;
constexpr int kStartupFailureStatus = 3;

const std::string kRule(60, '=');

void write_banner(const Settings& settings) {
  log_message(kRule);
  log_message("邮件处理程序启动");
  log_message(fmt::format("处理邮箱: {}", settings.mailbox_account().email));
  log_message("附件保存目录: 通过过滤条件动态匹配");
  // Reports what the read-marking policy will do: an absent key leaves
  // matched messages unread, so it reads 否 then.
  log_message(settings.mark_as_read() ? "自动标记已读: 是" : "自动标记已读: 否");
  log_message(ONLY_PROCESS_WITH_ATTACHMENTS ? "只处理有附件邮件: 是" : "只处理有附件邮件: 否");
  log_message(kRule);
}

// Reports the rules; false when none can ever file a message. A pass
// without one would mark every new message seen and file nothing, ending as
// if all were well: the mail would be lost to whoever waits for it.
bool rules_can_file(const Settings& settings) {
  const RulesUse use = rules_use(settings);
  if (use == RulesUse::none) {
    log_failure("警告：未配置邮件过滤条件，将无法处理任何邮件");
  } else if (use == RulesUse::not_a_list) {
    log_failure(fmt::format("错误：配置文件中的 {} {}，不处理邮箱，程序退出", kEmailFiltersKey,
                            settings.email_filters().refusal()->what));
    return false;
  } else {
    log_message(fmt::format("已配置 {} 个邮件过滤条件", settings.email_filter_count()));
  }
  if (use == RulesUse::usable) return true;
  log_failure(fmt::format(
      "错误：{}，不连接邮箱、不把任何邮件标记为已读（orvane-replay --check-config 会指出配置文件中的问题），程序退出",
      use == RulesUse::none ? "没有可用的邮件过滤条件 (email_filters)" : "email_filters 中没有一条能匹配邮件的规则"));
  return false;
}

// Builds the chat alerts of the configuration into `alerts` (nullptr
// without them). Returns the refusal line of alerts that cannot work
// (a plain http address, a secret this account cannot open): they stop the
// run as other unusable settings do, since a run whose alerts are silently
// off would leave its failures unheard.
std::optional<std::string> make_chat_alerts(const Settings& settings, std::unique_ptr<ChatAlerts>& alerts) {
  if (!settings.is_object()) return std::nullopt;
  try {
    alerts = chat_alerts_for(settings);
  } catch (const CredentialError& e) {
    if (!secret_protection_available()) return fmt::format("错误：{}；请在这里改用 alerts.secret，程序退出", e.what());
    return fmt::format(
        "错误：{}；加密的签名密钥只能由加密它的 Windows 账户在同一台电脑上解密：请以运行计划任务的账户运行 "
        "orvane-replay --protect-alert-secret，用它输出的一行替换 alerts 中的 secret_protected，程序退出",
        e.what());
  } catch (const std::runtime_error& e) {
    return fmt::format("错误：{}，程序退出", e.what());
  }
  return std::nullopt;
}

// Checks the document and reports the rules; false when the run must stop.
bool config_is_usable(const Settings& settings, const std::optional<std::string>& alerts_refusal) {
  if (!settings.counts_as_true()) {
    log_failure("错误：无法加载配置文件，程序退出");
    return false;
  }
  if (settings.uses_oauth2()) {
    // A token replaces the password; settings that cannot work stop the run
    // as a missing password does, before any connection.
    try {
      oauth2_settings(settings);
    } catch (const std::runtime_error& e) {
      log_failure(fmt::format("错误：{}，程序退出", e.what()));
      return false;
    }
  } else if (!has_configured_password(settings)) {
    log_failure("错误：配置文件中缺少邮箱密码 (mail_password)，程序退出");
    return false;
  } else if (has_protected_password(settings)) {
    // A protected password that this account cannot read would fail every
    // pass at the login; better to stop here with what to do about it.
    try {
      mail_password(settings);
    } catch (const CredentialError& e) {
      log_failure(protected_password_refusal(e));
      return false;
    }
  }
  // Server, port and account may come from the file; a build without them
  // cannot run on without the keys.
  if (const std::vector<AccountKeyProblem> problems = settings.account_problems(); !problems.empty()) {
    log_failure(account_refusal(problems.front()));
    return false;
  }
  // A guess at what was meant could mark people's mail read or move it where
  // nobody looks.
  try {
    settings.mailbox_policy();
  } catch (const std::runtime_error& e) {
    log_failure(fmt::format("错误：配置文件中的 {}，程序退出", e.what()));
    return false;
  }
  if (alerts_refusal) {
    log_failure(*alerts_refusal);
    return false;
  }
  if (const Refusal* refusal = settings.run_record_refusal()) {
    log_failure(fmt::format("错误：配置文件中的 {}，程序退出", refusal->text()));
    return false;
  }
  log_message("正在检查邮件过滤配置...");
  return rules_can_file(settings);
}

// The folders the configuration can file into, as the run reads them: each
// rule's directory normalised, each content_mapping directory as written.
// Parked attachments are delivered there and nowhere else.
std::vector<std::string> configured_folders(const Settings& settings) {
  std::vector<std::string> folders;
  if (const auto& filters = settings.email_filters(); filters.present() && filters.refusal() == nullptr) {
    for (const FilterRule& rule : filters.get()) {
      if (rule.not_an_object || rule.keys.refusal(kRuleDirectoryKey) != nullptr) continue;
      if (const std::optional<std::string>& directory = rule.directory(); directory && !directory->empty()) {
        folders.push_back(normalize_directory_path(*directory));
      }
    }
  }
  if (const auto& mapping = settings.content_mapping(); mapping.present() && mapping.refusal() == nullptr) {
    for (const MappingEntry& entry : mapping.get()) {
      if (entry.directory.refusal() == nullptr) folders.push_back(entry.directory.get());
    }
  }
  return folders;
}

// False when another pass of the mailbox runs; `busy_for` then says how long
// the starts of this working folder have found it so. A lock that cannot be
// made at all (also one that another account holds or put in the way) stops
// nothing: two passes at once are rare, a mailbox never filed is not.
bool mailbox_claimed(const Settings& settings, const MailboxSteps& steps, std::chrono::seconds& busy_for) {
  bool claimed = !steps.claim;
  if (!claimed) {
    try {
      claimed = steps.claim(settings);
    } catch (const std::exception& e) {
      log_failure(fmt::format("无法确认是否有其他进程正在处理该邮箱，继续处理: {}", e.what()));
      claimed = true;
    }
  }
  if (claimed) {
    forget_busy_starts();
    return true;
  }
  busy_for = note_busy_start(std::chrono::system_clock::now());
  if (busy_for > kTaskTimeLimit) {
    log_failure(fmt::format("警告：邮箱已连续 {} 分钟被另一个进程占用，超过计划任务的时间限制（{} 分钟）",
                            std::chrono::duration_cast<std::chrono::minutes>(busy_for).count(),
                            kTaskTimeLimit.count()));
  }
  log_message(fmt::format("邮箱 {} 正由另一个进程处理，本次不处理邮箱，程序退出", settings.mailbox_account().email));
  return false;
}

// The entry for a run that needs a person. Nobody reads a log on the server
// that runs the task; the Event Log is what administrators watch.
std::optional<EventEntry> tell_event_log(PassSummary& summary, const EventReporter& report, bool log_open) {
  summary.failure_lines = first_failure_lines();
  summary.log_file = run_log_file();
  std::optional<EventEntry> entry = pass_event(summary);
  if (!entry) return entry;
  try {
    report(*entry);
  } catch (const std::exception& e) {
    if (!log_open) return entry;
    try {
      log_failure(fmt::format("无法写入 Windows 事件日志: {}", e.what()));
    } catch (const std::exception&) {
      // The run's own log refused too: the entry is simply missing.
    }
  }
  return entry;
}

// Every run, also one that ended early, ends here: its entry, then what it
// leaves for monitoring. True when parked attachments still wait.
bool end_run(PassSummary& summary, int status, std::chrono::system_clock::time_point started,
             const EventReporter& report, bool log_open) {
  const std::optional<EventEntry> entry = tell_event_log(summary, report, log_open);
  return record_run(summary, entry, status, started, report, log_open);
}

}  // namespace

int exit_status_for(PassResult result) { return result == PassResult::failed ? kPassFailedStatus : 0; }

PassResult start_monitoring(const Settings& settings, const MailboxSteps& steps, PassSummary* summary) {
  log_message("配置文件加载成功");
  write_banner(settings);

  PassSummary untold;
  PassSummary& told = summary ? *summary : untold;
  PassResult result = PassResult::failed;
  bool connected = false;
  InterruptScope interrupt_scope;
  try {
    told.parked_reminder = settings.parked_reminder_threshold();
    if (logins_paused(settings, told)) {
      log_message("邮件处理程序已结束");
      return result;
    }
    log_message("正在连接邮箱...");
    connected = steps.connect(settings);
    note_login(settings, connected, !connected && steps.login_refused && steps.login_refused(), told);
    if (!connected) {
      log_failure("邮箱连接失败，程序退出");
      told.end = PassEnd::no_connection;
    } else {
      log_message("邮箱连接成功，开始处理邮件...");
      if (steps.sweep(settings, told.sweep)) {
        log_message("邮件处理完成");
        result = PassResult::completed;
        told.end = PassEnd::completed;
      } else {
        log_failure("邮件处理失败或无新邮件");
        told.end = PassEnd::inbox_unsearchable;
      }
      // The files of this pass's own fallbacks are parked already: a
      // share back in the meantime gets them at once.
      if (settings.deliver_parked())
        told.delivered = deliver_parked_attachments(configured_folders(settings)).delivered;
    }
  } catch (const InterruptRequested&) {
    log_message("收到中断信号，停止处理...");
    clear_interrupt_request();
    result = PassResult::interrupted;
    told.end = PassEnd::interrupted;
  } catch (const std::exception& e) {
    log_failure(fmt::format("邮件处理过程中出错: {}", e.what()));
    told.end = PassEnd::broke_off;
  }

  if (connected) {
    try {
      steps.logout();
      log_message("已断开邮箱连接");
    } catch (...) {
      // A logout that fails, or is interrupted, changes nothing for the run.
    }
  }
  log_message("邮件处理程序已结束");
  return result;
}

int run_orvane(const MailboxSteps& steps, const EventReporter& report) {
  const auto started = std::chrono::system_clock::now();
  PassSummary summary;
  bool log_open = false;
  int status = 0;
  std::unique_ptr<ChatAlerts> alerts;
  try {
    log_message(VERSION);
    log_open = true;
    log_message("正在初始化程序...");
    const Settings settings(load_email_config());
    const std::optional<std::string> alerts_refusal = make_chat_alerts(settings, alerts);
    if (!config_is_usable(settings, alerts_refusal)) {
      summary.end = PassEnd::configuration_unusable;
      status = kUnusableConfigStatus;
    } else if (!mailbox_claimed(settings, steps, summary.busy_for)) {
      summary.end = PassEnd::mailbox_busy;
      status = kMailboxBusyStatus;
    } else {
      status = exit_status_for(start_monitoring(settings, steps, &summary));
    }
  } catch (const std::exception& e) {
    try {
      write_standard_error(with_platform_line_ends(e.what()) + std::string(kTextLineEnd));
    } catch (const std::exception&) {
      // No standard error to tell: the status alone reports the failure.
    }
    summary.end = log_open ? PassEnd::configuration_unusable : PassEnd::log_unavailable;
    summary.reason = e.what();
    status = kStartupFailureStatus;
  }
  // The chat hears what the Event Log hears, a parked-file reminder too; a
  // configuration that could not be read names no robot to tell. Files
  // still parked mean the share is not back: no recovery to announce yet.
  const bool parked_waiting = end_run(summary, status, started, reporter_with_alerts(report, alerts.get()), log_open);
  if (alerts) alerts->finish(summary.end == PassEnd::completed && !parked_waiting);
  return status;
}

void tell_refused_start(PassSummary& summary, const EventReporter& report, bool log_open) {
  end_run(summary, kStartupFailureStatus, std::chrono::system_clock::now(), report, log_open);
}

}  // namespace orvane
