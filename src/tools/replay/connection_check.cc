#include "tools/replay/connection_check.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "auth/mail_password.h"
#include "config/config_keys.h"
#include "config/config_loader.h"
#include "config/directory_path.h"
#include "config/settings.h"
#include "log/run_log.h"
#include "log/visible_text.h"
#include "mailbox/connect.h"
#include "mailbox/login_backoff.h"
#include "mailbox/mailbox_connection.h"
#include "platform/path.h"
#include "platform/process.h"
#include "storage/folder_choice.h"

namespace orvane {
namespace {

constexpr int kProblemsFound = 1;
constexpr int kUnreadable = 2;

class Report {
 public:
  void ok(std::string_view what) { add("正常", what); }
  void problem(std::string_view what) {
    ++problems_;
    add("错误", what);
  }
  void note(std::string_view what) { add("    ", what); }
  int problems() const { return problems_; }
  // Shown as it goes: a slow server should not leave the screen blank.
  void print(std::string_view text) const {
    try {
      write_standard_output(with_platform_line_ends(text));
    } catch (const std::exception&) {
      // A closed pipe: the exit status still tells.
    }
  }

 private:
  // Paths come from the configuration and the file system; a line feed or
  // an escape sequence in one must not pass for a line of the report or act
  // on the console.
  void add(std::string_view label, std::string_view what) const {
    print(fmt::format("  {}  {}\n", label, visible_text(what)));
  }
  int problems_ = 0;
};

// The folders the configuration moves messages to, as a person wrote them:
// move_to of the top level and of each rule, failed_folder; each once. A
// value the check refuses is left to it.
std::vector<std::string> configured_mail_folders(const Settings& settings) {
  std::vector<std::string> folders;
  const auto add = [&folders](const std::optional<std::string>& folder) {
    if (folder && std::find(folders.begin(), folders.end(), *folder) == folders.end()) folders.push_back(*folder);
  };
  try {
    const MailboxPolicy& policy = settings.mailbox_policy();
    add(policy.after_filing.move_to);
    if (const auto& rules = settings.email_filters(); rules.present() && rules.refusal() == nullptr) {
      for (const FilterRule& rule : rules.get()) {
        if (rule.not_an_object || rule.keys.refusal(kRuleMoveToKey) != nullptr) continue;
        add(after_filing(rule, policy.after_filing).move_to);
      }
    }
    add(policy.failed_folder);
  } catch (const std::exception&) {
    // The check of the configuration reports it.
  }
  return folders;
}

// Lists the folders and says which of the configured ones exist.
void report_mail_folders(MailboxConnection& connection, const std::vector<std::string>& wanted, Report& report) {
  try {
    const MailFolderReport folders = check_mail_folders(connection, wanted);
    report.ok(fmt::format("邮箱中有 {} 个邮件文件夹（层级之间用 \"/\" 分隔）", folders.folders.size()));
    for (const std::string& name : folders.folders) report.note(fmt::format("  {}", name));
    for (const FolderCheck& check : folders.wanted) {
      if (check.exists()) {
        report.ok(fmt::format("邮件文件夹 \"{}\" 存在", check.name));
      } else {
        report.problem(check.problem_text());
      }
    }
  } catch (const std::exception& e) {
    report.problem(fmt::format("无法列出邮件文件夹: {}", e.what()));
  }
}

// Logs in and counts the unseen messages of the inbox, read-only, then
// lists the folders.
void check_mailbox(const Settings& settings, Report& report) {
  const std::vector<AccountKeyProblem>& account_faults = settings.account_problems();
  for (const AccountKeyProblem& fault : account_faults) report.problem(fmt::format("{}: {}", fault.key, fault.what));
  // With oauth2 a token takes the password's place.
  const bool has_credentials = settings.uses_oauth2() || has_configured_password(settings);
  if (!has_credentials) report.problem("缺少邮箱密码 (mail_password)");
  if (!account_faults.empty() || !has_credentials) return;

  const MailboxAccount account = settings.mailbox_account();
  report.note(fmt::format("邮箱服务器 {}:{}，账户 {}", account.server, account.port, account.email));
  std::unique_ptr<MailboxConnection> connection = connect_to_email(settings);
  if (!connection) {
    report.problem("无法连接或登录邮箱（原因见上面的日志行“连接邮箱失败”）");
    return;
  }
  // Whoever fixed the password (or the account) has just seen it work: the
  // scheduled runs of this working folder need not wait out their pause.
  try {
    if (end_login_backoff(path_from_utf8(kLoginBackoffFile))) {
      report.note(fmt::format("登录成功，已解除登录暂停（{}）：计划任务下次运行时会立即登录", kLoginBackoffFile));
    }
  } catch (const std::exception& e) {
    report.problem(fmt::format("登录成功，但无法解除登录暂停（{}）: {}", kLoginBackoffFile, e.what()));
  }
  try {
    const CommandResult examined = connection->examine("inbox");
    if (examined.status != "OK") {
      report.problem(fmt::format("已登录，但无法打开收件箱 (EXAMINE): {}", examined.text));
    } else {
      const SearchResult found = connection->search("UNSEEN");
      if (found.status != "OK" || !found.data) {
        report.problem("已登录，但搜索未读邮件失败");
      } else {
        std::istringstream words(found.data->front());
        std::size_t count = 0;
        for (std::string number; words >> number;) ++count;
        report.ok(fmt::format("已登录，收件箱中有 {} 封未读邮件（只读打开，未读取、未标记任何邮件）", count));
      }
    }
  } catch (const std::exception& e) {
    report.problem(fmt::format("已登录，但检查收件箱时出错: {}", e.what()));
  }
  report_mail_folders(*connection, configured_mail_folders(settings), report);
  try {
    connection->logout();
  } catch (const std::exception&) {
    // Nothing of the check depends on a clean goodbye.
  }
}

void check_folder(std::string_view where, const std::string& target, Report& report) {
  try {
    const DirectoryPlan plan = check_save_directory(target);
    const bool as_configured = plan.kind == DirectoryPlan::Kind::local || plan.kind == DirectoryPlan::Kind::network;
    if (!as_configured) {
      report.problem(fmt::format("{}: {} 不可用（{}），附件会存入 {}", where, target, plan.fallback_reason,
                                 plan.directory.text()));
    } else if (!plan.exists) {
      report.ok(fmt::format("{}: {}（不存在，运行时会创建）", where, plan.directory.text()));
    } else if (plan.kind == DirectoryPlan::Kind::network) {
      report.ok(fmt::format("{}: {}（共享可访问，写入测试通过）", where, plan.directory.text()));
    } else {
      report.ok(fmt::format("{}: {}（已存在）", where, plan.directory.text()));
    }
  } catch (const std::exception& e) {
    report.problem(fmt::format("{}: {} 不可用，也没有可用的备份目录: {}", where, target, e.what()));
  }
}

void check_folders(const Settings& settings, Report& report) {
  if (const auto& filters = settings.email_filters(); filters.refusal() == nullptr) {
    for (const FilterRule& rule : filters.get()) {
      const std::optional<std::string>& directory = rule.directory();
      if (rule.not_an_object || rule.keys.refusal(kRuleDirectoryKey) != nullptr || !directory || directory->empty()) {
        continue;  // content_mapping decides, or --check-config has its say
      }
      check_folder(rule_place(rule.index), normalize_directory_path(*directory), report);
    }
  }
  if (const auto& mapping = settings.content_mapping(); mapping.refusal() == nullptr) {
    for (const MappingEntry& entry : mapping.get()) {
      if (entry.directory.refusal() != nullptr) continue;
      check_folder(fmt::format("content_mapping 的 \"{}\"", entry.address), entry.directory.get(), report);
    }
  }
}

}  // namespace

MailFolderReport check_mail_folders(MailboxConnection& connection, const std::vector<std::string>& wanted) {
  MailFolderReport report;
  for (const MailFolder& folder : connection.list_folders()) report.folders.push_back(folder.name);
  for (const std::string& name : wanted) report.wanted.push_back(connection.find_folder(name));
  return report;
}

int check_connection(const std::string& config_path) {
  Report report;
  std::optional<Settings> settings;
  try {
    settings.emplace(load_email_config_from(config_path));
  } catch (const std::exception& e) {
    report.print(fmt::format("检查连接: {}\n", visible_text(config_path)));
    report.problem(fmt::format("无法加载配置文件: {}", e.what()));
    return kUnreadable;
  }
  if (!settings->is_object()) {
    report.print(fmt::format("检查连接: {}\n", visible_text(config_path)));
    report.problem("配置文件的内容不是 JSON 对象");
    return kUnreadable;
  }
  report.print(fmt::format("检查连接: {}\n", visible_text(config_path)));
  check_mailbox(*settings, report);
  check_folders(*settings, report);
  if (report.problems() == 0) {
    report.print("一切正常：运行所需的邮箱和目录都可用\n");
    return 0;
  }
  report.print(fmt::format("共 {} 个问题\n", report.problems()));
  return kProblemsFound;
}

}  // namespace orvane
