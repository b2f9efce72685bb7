/*
 * Examines a configuration and lists what would stop a run, make it misbehave or be ignored.
 * check_config_file loads the file, hands the document to check_config_document and puts findings
 * about escapes in front; format_config_check turns the result into text. The check functions
 * append to one shared list, so the order of their calls is the order of the report. Where a
 * reader of settings exists, it is called instead of repeating its rules, and its exception or
 * refusal becomes the text of the problem.
 */
#include "config/config_check.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "config/alert_settings.h"
#include "config/config_escapes.h"
#include "config/config_keys.h"
#include "config/config_loader.h"
#include "config/mailbox_account.h"
#include "config/mailbox_policy.h"
#include "config/mapping_entry.h"
#include "config/oauth2_settings.h"
#include "config/settings.h"
#include "config/usable_rules.h"
#include "log/visible_text.h"
#include "platform/path.h"
#include "text/ascii.h"
#include "text/edit_distance.h"

namespace orvane {
namespace {

using Severity = ConfigProblem::Severity;
using Problems = std::vector<ConfigProblem>;

void error(Problems& problems, std::string where, std::string what) {
  problems.push_back({Severity::error, std::move(where), std::move(what)});
}

// Warnings are listed and counted but do not make has_errors true.
void warning(Problems& problems, std::string where, std::string what) {
  problems.push_back({Severity::warning, std::move(where), std::move(what)});
}

// A key as the reports name it: "mark_as_read", quotes included.
std::string quoted(std::string_view key) { return fmt::format("\"{}\"", key); }

// The known key that `key` was probably meant to be: the same but for case,
// or at most two edits away ("keyword", "Directory", "mark_as_reed").
std::optional<std::string_view> meant_key(std::string_view key, const std::vector<std::string_view>& known) {
  // Lowering the key first means that a difference in case costs no edits: "Directory" equals
  // "directory" at once. The first candidate that fits is returned, so the order of `known`
  // decides between several.
  const std::string lowered = to_ascii_lower(key);
  for (std::string_view candidate : known) {
    if (lowered == candidate || edit_distance(std::string_view(lowered), candidate) <= 2) return candidate;
  }
  return std::nullopt;
}

void check_unknown_keys(Problems& problems, const ConfigDocument& object, const std::vector<std::string_view>& known,
                        const std::string& place) {
  for (const auto& [key, value] : object.items()) {
    if (std::find(known.begin(), known.end(), key) != known.end()) continue;
    // "$schema" is the usual key by which editors find a JSON schema, and a leading underscore
    // lets a file carry notes of its own; neither gets a warning.
    if (key == "$schema" || key.starts_with("_")) continue;
    std::string what = fmt::format("未知的键 \"{}\"，运行时会被忽略", key);
    if (const std::optional<std::string_view> meant = meant_key(key, known)) {
      // When only the case differs, the intended key is certain and the text says how to write it;
      // otherwise the guess is put as a question.
      what += to_ascii_lower(key) == *meant ? fmt::format("（键名区分大小写，应写作 \"{}\"）", *meant)
                                            : fmt::format("（是否想写 \"{}\"？）", *meant);
    }
    warning(problems, place, what);
  }
}

// Names the control characters in `text`, which in a path almost always
// come from a single backslash read as an escape: "D:\temp" holds a tab.
std::optional<std::string> control_characters(const std::string& text) {
  std::string names;
  // Read as unsigned, the bytes of UTF-8 characters lie above 0x20 and pass, so Chinese folder
  // names are not reported.
  for (unsigned char c : text) {
    if (c >= 0x20) continue;
    static constexpr std::pair<char, const char*> kEscapes[] = {
        {'\t', "\\t 制表符"}, {'\n', "\\n 换行符"}, {'\r', "\\r 回车符"}, {'\b', "\\b 退格符"}, {'\f', "\\f 换页符"}};
    // A character with a short JSON escape is named as it was typed in the file, the rest by code
    // point: 0x1B gives "U+001B".
    const auto* escape = std::find_if(std::begin(kEscapes), std::end(kEscapes),
                                      [c](const auto& e) { return e.first == static_cast<char>(c); });
    const std::string name = escape != std::end(kEscapes) ? escape->second : fmt::format("U+{:04X}", c);
    // Each name appears once, in order of first sight: the JSON text "D:\temp\new\tools" yields
    // the tab and the line feed, although the tab occurs twice.
    if (names.find(name) == std::string::npos) names += (names.empty() ? "" : "、") + name;
  }
  if (names.empty()) return std::nullopt;
  return names;
}

void check_path_text(Problems& problems, const std::string& where, const std::string& value) {
  if (const std::optional<std::string> names = control_characters(value)) {
    error(problems, where,
          fmt::format("值中有控制字符（{}），Windows 路径不能含有它们；多半是单个反斜杠被 JSON 读成了转义，"
                      "路径里的每个 \\ 要写成 \\\\",
                      *names));
  }
}

// Reports on the password the run would use. A protected one that counts as true wins, and the
// plain one is then only called superfluous; a protected one that is null does not count, and the
// plain password is judged instead.
void check_mail_password(Problems& problems, const ConfigDocument& document) {
  const ConfigDocument* password = find_key(document, kMailPasswordKey);
  const ConfigDocument* protected_password = find_key(document, kMailPasswordProtectedKey);
  if (protected_password != nullptr && counts_as_true(*protected_password)) {
    if (!kMailPasswordProtectedType.holds(*protected_password)) {
      error(problems, quoted(kMailPasswordProtectedKey),
            fmt::format("{}；运行会以状态 1 结束", wrong_type_text(kMailPasswordProtectedType, *protected_password)));
    }
    if (password != nullptr) {
      warning(problems, quoted(kMailPasswordKey),
              "运行时用 mail_password_protected，不用这个明文密码；请把它从文件中删除");
    }
    // The plain password is not examined further: its faults do not matter when it is not used.
    return;
  }
  if (password == nullptr) {
    error(problems, quoted(kMailPasswordKey), "缺少邮箱密码，运行会以状态 1 结束");
  } else if (!counts_as_true(*password)) {
    error(problems, quoted(kMailPasswordKey), "邮箱密码为空，运行会以状态 1 结束");
  } else if (!kMailPasswordType.holds(*password)) {
    error(problems, quoted(kMailPasswordKey),
          fmt::format("{}；连接邮箱时会失败", wrong_type_text(kMailPasswordType, *password)));
  } else if (const std::optional<std::string> refusal = unsendable_password(password->get_ref<const std::string&>())) {
    error(problems, quoted(kMailPasswordKey), fmt::format("{}；连接邮箱时会失败", *refusal));
  }
}

// With oauth2 the password is not used: the settings must work instead, and
// the secret should not sit in clear text.
void check_oauth2(Problems& problems, const ConfigDocument& document) {
  const std::string place = quoted(kOauth2Key);
  try {
    // Only the exception is of interest; the settings themselves are dropped.
    read_oauth2_settings(document);
  } catch (const std::runtime_error& e) {
    error(problems, place, fmt::format("{}；运行会以状态 1 结束", e.what()));
  }
  const ConfigDocument* object = find_key(document, kOauth2Key);
  // Goes on after a failed read: a misspelled key is often the reason why a required one was not
  // found, and both then appear in the report.
  if (object != nullptr && object->is_object()) {
    check_unknown_keys(problems, *object, known_oauth2_keys(), place);
    const ConfigDocument* secret = find_key(*object, kOauth2ClientSecretKey);
    // The type is tested before get_ref, which throws on anything but text. An empty secret
    // discloses nothing and gets no warning.
    if (secret != nullptr && secret->is_string() && !secret->get_ref<const std::string&>().empty()) {
      warning(problems, fmt::format("{} 的 {}", place, quoted(kOauth2ClientSecretKey)),
              "客户端密钥以明文保存在配置文件中：请限制这个文件夹的访问权限（icacls），并定期在应用注册中更换密钥；"
              "在 Windows 上可以用 orvane-replay --protect-client-secret 把它加密成 client_secret_protected");
    }
  }
  if (find_key(document, kMailPasswordKey) != nullptr) {
    warning(problems, quoted(kMailPasswordKey), "配置了 oauth2 时不使用邮箱密码，可以删除这个键");
  }
}

// The alerts stop the run when they cannot work; a secret the robot does
// not use, or one kept in clear text, is worth a word. No value is shown:
// the address and the secrets are the robot's keys.
void check_alerts(Problems& problems, const ConfigDocument& document) {
  if (!uses_alerts(document)) return;
  const std::string place = quoted(kAlertsKey);
  std::optional<AlertSettings> alerts;
  try {
    // Stays unset when the read throws, which the tests below use to skip what needs accepted
    // values.
    alerts = read_alert_settings(document);
  } catch (const std::runtime_error& e) {
    error(problems, place, fmt::format("{}；运行会以状态 1 结束", e.what()));
  }
  const ConfigDocument* object = find_key(document, kAlertsKey);
  // A value such as "alerts": true passes uses_alerts but has no keys to walk through; its type
  // was already reported by the read above.
  if (object == nullptr || !object->is_object()) return;
  check_unknown_keys(problems, *object, known_alerts_keys(), place);
  // Comes after the unknown keys on purpose, so that a misspelled "webhook_url" is pointed out
  // beside the error that it is missing.
  if (!alerts) return;
  const bool has_secret = !alerts->secret.empty() || !alerts->secret_protected.empty();
  // A secret that the kind does not use makes it pointless to say which of two secrets wins, so at
  // most one of the warnings is given.
  if (has_secret && !alert_kind_signs(alerts->kind)) {
    warning(problems, fmt::format("{} 的 {}", place, quoted(kAlertsSecretKey)),
            fmt::format("{}不使用签名密钥，运行时会忽略它", alert_kind_name(alerts->kind)));
  } else if (!alerts->secret.empty() && !alerts->secret_protected.empty()) {
    warning(problems, fmt::format("{} 的 {}", place, quoted(kAlertsSecretKey)),
            "运行时用 secret_protected，不用这个明文密钥；请把它从文件中删除");
  }
}

// Joins what is wrong with what it costs the run; the place comes from the refusal itself.
void error(Problems& problems, const Refusal& refusal, std::string_view promise) {
  error(problems, refusal.where, fmt::format("{}：{}", refusal.what, promise));
}

// What a rule's key can hold that the run reads but that cannot be what was
// meant. A key with nothing more to check than its type needs nothing here.
void check_rule_value(Problems& problems, const ConfigDocument& object, const FilterRule& rule, const ConfigKey& key,
                      bool has_mapping) {
  const std::size_t index = rule.index;
  if (key.kind == ValueKind::flag) {
    // As for the top-level switches: another type is read by the truth rule.
    const ConfigDocument* value = find_key(object, key.name);
    if (value != nullptr && !key.type->holds(*value)) {
      warning(problems, rule_key_place(index, key.name),
              fmt::format("{} {}，按真值规则算作 {}", wrong_type_text(*key.type, *value), value->dump(),
                          counts_as_true(*value) ? "true" : "false"));
    }
    return;
  }
  if (key.name == kRuleSenderKey) {
    // An absent key is reported at the rule, an empty one at the key itself, since only the latter
    // has a place in the file to point to.
    if (!rule.keys.present(key.name)) {
      error(problems, rule_place(index), fmt::format("缺少 {}：这条规则永远不会匹配", quoted(key.name)));
    } else if (rule.sender().empty()) {
      error(problems, rule_key_place(index, key.name), "为空：这条规则永远不会匹配");
    }
  } else if (key.name == kRuleKeywordsKey) {
    if (!rule.keys.present(key.name)) {
      error(problems, rule_place(index), fmt::format("缺少 {}：这条规则永远不会匹配", quoted(key.name)));
    } else if (rule.keywords().empty()) {
      error(problems, rule_key_place(index, key.name), "是空列表：这条规则永远不会匹配");
    }
    // Runs no times for an absent or empty list, which was reported above. Positions count from
    // zero here, and rule_keyword_place turns them into the place shown.
    for (std::size_t k = 0; k < rule.keywords().size(); ++k) {
      const Checked<std::string>& keyword = rule.keywords()[k];
      // The refusal is looked at before get(), so only an accepted keyword is read as text. An
      // empty keyword is no error, because any text contains it and the rule still works, only too
      // widely.
      if (const Refusal* refusal = keyword.refusal()) {
        error(problems, *refusal, "试到这一项的邮件都会处理出错");
      } else if (keyword.get().empty()) {
        warning(problems, rule_keyword_place(index, k), "是空文本：发件人符合这条规则的每封邮件都会匹配");
      }
    }
  } else if (key.name == kRuleDirectoryKey) {
    const std::optional<std::string>& directory = rule.directory();
    // A directory in the rule makes the mapping irrelevant here. An empty one is treated like an
    // absent one, and only then does has_mapping decide about the warning.
    if (directory && !directory->empty()) {
      check_path_text(problems, rule_key_place(index, key.name), *directory);
    } else if (!has_mapping) {
      warning(problems, rule_place(index),
              fmt::format("没有指定 {}，也没有 {}：附件会存入紧急备份目录 attachments_emergency",
                          quoted(kRuleDirectoryKey), kContentMappingKey));
    }
  }
}

// A value of the wrong type costs what the key's row promises: the run reads
// it at the row's stage of the rule.
void check_rule(Problems& problems, const ConfigDocument& object, const FilterRule& rule, bool has_mapping) {
  // Without an object there are no keys to look up, so the rule gets this one error.
  if (rule.not_an_object) {
    error(problems, *rule.not_an_object, promise_text(RuleStage::scanned));
    return;
  }
  // The key table drives the checks: a key added there with rule scope has its refusal reported
  // without a change here, and problems follow the order of the table. promise_text supplies the
  // consequence that belongs to the key.
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope != KeyScope::rule) continue;
    if (const Refusal* refusal = rule.keys.refusal(key.name)) {
      error(problems, *refusal, promise_text(key));
    } else {
      check_rule_value(problems, object, rule, key, has_mapping);
    }
  }
  check_unknown_keys(problems, object, known_rule_keys(), rule_place(rule.index));
}

void check_filters(Problems& problems, const ConfigDocument& document, const Settings& settings, bool has_mapping) {
  // The three states are taken in order: absent, refused, usable. Only the last has rules to go
  // through, so the first two return.
  const Checked<std::vector<FilterRule>>& filters = settings.email_filters();
  if (!filters.present()) {
    error(problems, quoted(kEmailFiltersKey), "没有过滤规则（键缺少、拼错或为空）：运行会以状态 1 结束");
    return;
  }
  if (const Refusal* refusal = filters.refusal()) {
    error(problems, quoted(kEmailFiltersKey),
          fmt::format("{}：{}", refusal->what, promise_text(config_key(KeyScope::top_level, kEmailFiltersKey))));
    return;
  }
  // Dereferenced without a test because present() has held above. rule.index is the rule's
  // position in this JSON list and ties each read rule to the object it came from; the two must
  // stem from the same document.
  const ConfigDocument& list = *find_key(document, kEmailFiltersKey);
  for (const FilterRule& rule : filters.get()) check_rule(problems, list[rule.index], rule, has_mapping);
  // Asked after the single rules, so that the reasons stand above the conclusion.
  if (rules_use(settings) == RulesUse::none_can_match) {
    error(problems, quoted(kEmailFiltersKey), "没有一条规则能匹配邮件：运行会以状态 1 结束");
  }
}

void check_mapping(Problems& problems, const ConfigDocument& document, const Settings& settings) {
  if (!settings.content_mapping().present()) return;
  const ConfigDocument* mapping = find_key(document, kContentMappingKey);
  // Returns before the loop, which needs an object to take addresses and directories from.
  if (settings.content_mapping().refusal() != nullptr) {
    error(problems, quoted(kContentMappingKey),
          fmt::format("{}（邮箱地址 → 目录），实际为 {}：{}", kContentMappingType.expected, mapping->type_name(),
                      promise_text(config_key(KeyScope::top_level, kContentMappingKey))));
    return;
  }
  // According to the messages below, matching stops at the first bad entry. The check itself goes
  // on, so that all entries can be corrected in one pass.
  for (const auto& [address, directory] : mapping->items()) {
    const std::string where = fmt::format("content_mapping 的 \"{}\"", address);
    if (address.find('@') == std::string::npos) {
      error(problems, where, "不含 \"@\"：内容匹配试到这一项时会出错，这一项和它后面的项都不会生效");
      // The checks below take the address apart at its "@" and would add nothing useful for this
      // entry.
      continue;
    }
    // Must come before get_ref, which throws when the value is not text.
    if (!kMappingDirectoryType.holds(directory)) {
      error(problems, where,
            fmt::format("值应为目录文本，实际为 {}：内容匹配试到这一项时会出错，它后面的项都不会生效",
                        directory.type_name()));
      continue;
    }
    const std::string& path = directory.get_ref<const std::string&>();
    // The match looks for names derived from the address and the directory, and an empty one fits
    // any message with a body. That happens with "user@", which has nothing after the "@", and
    // with D:\2024, whose last level is empty once its leading digits are dropped.
    if (get_mail_box_postfix(address).empty()) {
      warning(problems, where, "\"@\" 后面没有域名：正文不为空的邮件都会匹配这一项");
    }
    if (get_path_dir_name(path).empty()) {
      warning(problems, where,
              fmt::format("目录 \"{}\" 的最后一级名称去掉开头的数字后为空：正文不为空的邮件都会匹配这一项", path));
    }
    check_path_text(problems, where, path);
  }
}

// A switch that the run reads by the truth rule: another type is only a
// warning, with what the run makes of it (the key's help line says what true
// does).
void check_switches(Problems& problems, const ConfigDocument& document) {
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope != KeyScope::top_level || key.kind != ValueKind::flag) continue;
    const ConfigDocument* value = find_key(document, key.name);
    // An absent switch is fine, and one of the proper type needs no word.
    if (value == nullptr || key.type->holds(*value)) continue;
    warning(problems, quoted(key.name),
            fmt::format("{} {}，按真值规则算作 {}", wrong_type_text(*key.type, *value), value->dump(),
                        counts_as_true(*value) ? fmt::format("true（{}）", key.help) : "false"));
  }
}

// Ports of other protocols, or of IMAP without TLS: the program always
// starts TLS at once, so a server there never answers it as it must.
std::optional<std::string_view> other_protocol_port(std::int64_t port) {
  // Taken as 64 bits, so that a number too large for a port is not mistaken for a small one: 65679
  // would wrap to 143 in 16 bits.
  switch (port) {
    case 143:
      return "是不加密（或 STARTTLS）的 IMAP 端口；本程序连接后立即开始 TLS，通常应为 993";
    case 110:
      return "是 POP3 的端口；本程序只用 IMAP over TLS，通常应为 993";
    case 995:
      return "是 POP3 over TLS 的端口；本程序只用 IMAP over TLS，通常应为 993";
    case 25:
    case 465:
    case 587:
      return "是发信 (SMTP) 的端口；本程序收信用 IMAP over TLS，通常应为 993";
    default:
      return std::nullopt;
  }
}

void check_account(Problems& problems, const ConfigDocument& document, const MailboxAccount& built) {
  for (const AccountKeyProblem& problem : account_problems(document, built)) {
    error(problems, quoted(problem.key), fmt::format("{}；运行会以状态 1 结束", problem.what));
  }
  const ConfigDocument* port = find_key(document, kImapPortKey);
  // Only whole numbers are looked up: converting 143.5 would cut it to 143 and give advice about a
  // port that was not written.
  if (port != nullptr && port->is_number_integer()) {
    if (const std::optional<std::string_view> why = other_protocol_port(port->get<std::int64_t>())) {
      warning(problems, quoted(kImapPortKey), fmt::format("{} {}：连接会失败", port->dump(), *why));
    }
  }
}

// The keys of a mailbox shared with people: a value that cannot be used
// stops the run, and a count without its folder does nothing.
void check_mailbox_policy(Problems& problems, const ConfigDocument& document) {
  // The reader collects its refusals instead of throwing, so several wrong keys show up in one
  // report, and it still returns a policy to test below.
  std::vector<Refusal> refusals;
  const MailboxPolicy policy = read_mailbox_policy(document, refusals);
  for (const Refusal& refusal : refusals) {
    // Here `where` has to be the bare name of a top-level key, since it is also used to find the
    // key's row in the table.
    error(problems, quoted(std::string_view(refusal.where)),
          fmt::format("{}：{}", refusal.what, promise_text(config_key(KeyScope::top_level, refusal.where))));
  }
  // The presence of the count is what matters, whatever its value, because without a folder it has
  // no effect.
  if (find_key(document, kFailedAfterKey) != nullptr && !policy.failed_folder) {
    warning(problems, quoted(kFailedAfterKey), fmt::format("没有 {}，这个键不起作用", quoted(kFailedFolderKey)));
  }
}

// The numbers of what a run leaves for monitoring: a wrong one stops the run
// before it connects, as the run's refusal says.
void check_run_record_keys(Problems& problems, const ConfigDocument& document) {
  for (const std::string_view name : {kParkedReminderHoursKey, kLoginBackoffMaxMinutesKey}) {
    const ConfigKey& key = config_key(KeyScope::top_level, name);
    const ConfigDocument* value = find_key(document, name);
    // Both keys may be left out. A present value is measured against the type in the key's row, so
    // the limits are kept in the table and not here.
    if (value == nullptr || key.type->holds(*value)) continue;
    error(problems, quoted(name), fmt::format("{}：{}", wrong_number_text(*key.type, *value), promise_text(key)));
  }
}

// The raw bytes are needed because a parsed document no longer shows how a backslash was written;
// binary mode keeps line ends as they are. A file that cannot be opened gives an empty text, not
// an exception.
std::string read_text(const std::string& path) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Checks against the account built into this program; the other overload lets the caller supply
// one.
std::vector<ConfigProblem> check_config_document(const ConfigDocument& document) {
  return check_config_document(document, built_account());
}

std::vector<ConfigProblem> check_config_document(const ConfigDocument& document, const MailboxAccount& built) {
  Problems problems;
  // Every later check looks up keys, so a document that is not an object ends here with a single
  // error. An empty object ends below as well, instead of listing each required key as missing.
  if (!document.is_object()) {
    error(problems, "配置文件",
          fmt::format("应为 JSON 对象 {{...}}，实际为 {}；运行无法读取任何设置", document.type_name()));
    return problems;
  }
  if (document.empty()) {
    error(problems, "配置文件", "是空对象，运行会以状态 1 结束");
    return problems;
  }
  // Only the login that the run would use is examined; check_oauth2 itself mentions a mail
  // password left beside it.
  if (uses_oauth2(document)) {
    check_oauth2(problems, document);
  } else {
    check_mail_password(problems, document);
  }
  // Read once and shared by the checks of the rules and the mapping, so both judge the same
  // result.
  const Settings settings(document, built);
  check_account(problems, document, built);
  // Presence is enough here: a mapping of the wrong type gets its own error from check_mapping,
  // and the rules without a directory are not blamed for it too.
  check_filters(problems, document, settings, settings.content_mapping().present());
  check_mapping(problems, document, settings);
  check_switches(problems, document);
  check_mailbox_policy(problems, document);
  check_alerts(problems, document);
  check_run_record_keys(problems, document);
  check_unknown_keys(problems, document, known_config_keys(), "配置文件顶层");
  return problems;
}

bool ConfigCheck::has_errors() const {
  // A load failure is kept outside the problem list, so the list alone does not tell whether the
  // configuration is usable.
  return load_failure.has_value() || std::any_of(problems.begin(), problems.end(),
                                                 [](const ConfigProblem& p) { return p.severity == Severity::error; });
}

ConfigCheck check_config_file(const std::string& path) {
  ConfigCheck check{path, std::nullopt, {}};
  std::optional<LoadedConfig> loaded;
  // A file that cannot be loaded is a result of the check, not a failure of it: the exception's
  // text is kept for the report.
  try {
    loaded = load_config_file(path);
  } catch (const std::exception& e) {
    check.load_failure = e.what();
  }
  // After a failed load there is no document, so `problems` and `settings` stay unfilled at this
  // point.
  if (loaded) {
    check.problems = check_config_document(loaded->document);
    check.settings.emplace(loaded->document);
  }
  // The raw text is examined only when loading failed or succeeded after a repair. The null
  // document and the flag tell check_config_escapes which of the two it was.
  if (check.load_failure || (loaded && loaded->repaired_after)) {
    std::vector<ConfigProblem> escapes =
        check_config_escapes(read_text(path), loaded ? &loaded->document : nullptr, check.load_failure.has_value());
    // Put in front, so that the cause is read before its effects, such as a control character in a
    // path.
    check.problems.insert(check.problems.begin(), escapes.begin(), escapes.end());
  }
  return check;
}

std::string format_config_check(const ConfigCheck& check) {
  // Keys and values from the file are shown with their control characters
  // escaped: a key holding a line feed or a terminal's escape sequence must
  // not print a line of its own, such as a forged "没有发现问题".
  std::string out = fmt::format("检查配置文件: {}\n", visible_text(check.path));
  if (check.load_failure) out += fmt::format("  错误  无法加载: {}\n", visible_text(*check.load_failure));
  // Starts at one after a load failure, which is printed above but is not in the list, so the
  // total agrees with the lines shown and with has_errors.
  std::size_t errors = check.load_failure ? 1 : 0;
  std::size_t warnings = 0;
  for (const ConfigProblem& problem : check.problems) {
    // The conditional below yields the counter itself, not a copy, so the increment reaches
    // `errors` or `warnings`.
    const bool is_error = problem.severity == Severity::error;
    (is_error ? errors : warnings)++;
    out += fmt::format("  {}  {}: {}\n", is_error ? "错误" : "警告", visible_text(problem.where),
                       visible_text(problem.what));
  }
  if (errors == 0 && warnings == 0) return out + "没有发现问题\n";
  return out + fmt::format("共 {} 个错误，{} 个警告\n", errors, warnings);
}

}  // namespace orvane
