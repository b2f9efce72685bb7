#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_document.h"

// The keys of email_config.json. Every reader (the run, the sweep, the
// handling, the configuration check) reads a key through these, so its name
// and what its absence means are written once.
namespace orvane {

inline constexpr std::string_view kMailPasswordKey = "mail_password";
// The password protected at rest for the account that runs the program
// (Windows' DPAPI, base64); used instead of mail_password when present.
inline constexpr std::string_view kMailPasswordProtectedKey = "mail_password_protected";
inline constexpr std::string_view kEmailFiltersKey = "email_filters";
inline constexpr std::string_view kContentMappingKey = "content_mapping";
inline constexpr std::string_view kMarkAsReadKey = "mark_as_read";
// Whether each pass delivers attachments parked in the fallback folders to
// their targets once these can be used again.
inline constexpr std::string_view kDeliverParkedKey = "deliver_parked";
// Override the server, port and account the program was built with.
inline constexpr std::string_view kImapServerKey = "imap_server";
inline constexpr std::string_view kImapPortKey = "imap_port";
inline constexpr std::string_view kEmailKey = "email";
// An object that replaces LOGIN with an OAuth2 bearer token; its keys below.
inline constexpr std::string_view kOauth2Key = "oauth2";
// A mailbox shared with people: what becomes of mail no rule matches, of
// filed mail (also per rule), and of mail whose handling keeps failing.
inline constexpr std::string_view kUnmatchedMailKey = "unmatched_mail";
inline constexpr std::string_view kMoveToKey = "move_to";
inline constexpr std::string_view kFlagKey = "flag";
inline constexpr std::string_view kFailedFolderKey = "failed_folder";
inline constexpr std::string_view kFailedAfterKey = "failed_after";
inline constexpr std::string_view kUnmatchedMailMarkRead = "mark_read";
inline constexpr std::string_view kUnmatchedMailLeave = "leave";
// What a run leaves for monitoring: how long parked attachments wait before
// a reminder, and the longest pause of logins after the server refused one.
inline constexpr std::string_view kParkedReminderHoursKey = "parked_reminder_hours";
inline constexpr std::string_view kLoginBackoffMaxMinutesKey = "login_backoff_max_minutes";

inline constexpr std::string_view kOauth2ProviderKey = "provider";
inline constexpr std::string_view kOauth2FlowKey = "flow";
inline constexpr std::string_view kOauth2TenantKey = "tenant";
inline constexpr std::string_view kOauth2ClientIdKey = "client_id";
inline constexpr std::string_view kOauth2ClientSecretKey = "client_secret";
// The secret protected as mail_password_protected is; it wins over client_secret.
inline constexpr std::string_view kOauth2ClientSecretProtectedKey = "client_secret_protected";
inline constexpr std::string_view kOauth2TokenUrlKey = "token_url";
inline constexpr std::string_view kOauth2ScopeKey = "scope";
inline constexpr std::string_view kOauth2DeviceCodeUrlKey = "device_code_url";
inline constexpr std::string_view kOauth2AuthorizeUrlKey = "authorize_url";
inline constexpr std::string_view kOauth2FlowClientCredentials = "client_credentials";
inline constexpr std::string_view kOauth2FlowRefreshToken = "refresh_token";

// An object that sends the run's Event Log entries to a chat group's robot
// (WeCom, DingTalk, Feishu) or to any webhook; its keys below.
inline constexpr std::string_view kAlertsKey = "alerts";
// The robot's address; it carries the robot's key, so it is a secret.
inline constexpr std::string_view kAlertsWebhookUrlKey = "webhook_url";
inline constexpr std::string_view kAlertsKindKey = "kind";
// The signing secret of DingTalk's and Feishu's robots; the protected form
// (as mail_password_protected) wins.
inline constexpr std::string_view kAlertsSecretKey = "secret";
inline constexpr std::string_view kAlertsSecretProtectedKey = "secret_protected";
inline constexpr std::string_view kAlertsLevelKey = "level";
inline constexpr std::string_view kAlertsRepeatAfterHoursKey = "repeat_after_hours";

// The keys of one rule of email_filters.
inline constexpr std::string_view kRuleSenderKey = "sender";
inline constexpr std::string_view kRuleKeywordsKey = "keywords";
inline constexpr std::string_view kRuleDirectoryKey = "directory";
inline constexpr std::string_view kRuleMoveToKey = kMoveToKey;
inline constexpr std::string_view kRuleFlagKey = kFlagKey;

// What the attachment walk leaves out and opens (top level), and which
// attachments a rule files (its "attachments" object and the keys in it).
inline constexpr std::string_view kSkipEmbeddedImagesKey = "skip_embedded_images";
inline constexpr std::string_view kOpenWinmailKey = "open_winmail";
inline constexpr std::string_view kSaveAttachedMessagesKey = "save_attached_messages";
inline constexpr std::string_view kRuleAttachmentsKey = "attachments";
inline constexpr std::string_view kAttachmentsIncludeKey = "include";
inline constexpr std::string_view kAttachmentsExcludeKey = "exclude";
inline constexpr std::string_view kAttachmentsMinSizeKey = "min_size";
inline constexpr std::string_view kAttachmentsMaxSizeKey = "max_size";

// Where filed files go and which are not written again: skip_duplicates at
// the top level and in a rule (the rule's value wins), a rule's subfolder
// template below its directory.
inline constexpr std::string_view kSkipDuplicatesKey = "skip_duplicates";
inline constexpr std::string_view kRuleSubfolderKey = "subfolder";

// The JSON type a key's value must have. The run refuses a value of another
// type (the filter rules and the content mapping with "{where}{expected}，
// 实际为 {type}"), and the configuration check reports it with what it
// costs; both take the rule from here, so a key's rule is written once.
struct ValueType {
  std::string_view expected;  // as the messages say it: "应为文本列表"
  bool (*holds)(const ConfigDocument& value);
};

inline constexpr ValueType kMailPasswordType{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType kMailPasswordProtectedType{"应为文本（orvane-replay --protect-password 输出的值）",
                                                      [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType kEmailFiltersType{"应为规则列表", [](const ConfigDocument& v) { return v.is_array(); }};
inline constexpr ValueType kFilterRuleType{"应为对象", [](const ConfigDocument& v) { return v.is_object(); }};
inline constexpr ValueType kRuleSenderType{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType kRuleKeywordsType{"应为文本列表", [](const ConfigDocument& v) { return v.is_array(); }};
inline constexpr ValueType kRuleKeywordType{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
// null leaves the choice of folder to content_mapping, as "" does.
inline constexpr ValueType kRuleDirectoryType{"应为文本或 null",
                                              [](const ConfigDocument& v) { return v.is_string() || v.is_null(); }};
inline constexpr ValueType kContentMappingType{"应为对象", [](const ConfigDocument& v) { return v.is_object(); }};
inline constexpr ValueType kMappingDirectoryType{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType kOauth2Type{"应为对象", [](const ConfigDocument& v) { return v.is_object(); }};
// Every key inside oauth2.
inline constexpr ValueType kOauth2TextType{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
// Read by the truth rule; only the check asks for a boolean.
inline constexpr ValueType kSkipDuplicatesType{"应为 true 或 false",
                                               [](const ConfigDocument& v) { return v.is_boolean(); }};
// A template such as "{yyyy}\\{mm}"; what it may hold is checked apart.
inline constexpr ValueType kRuleSubfolderType{"应为文本（如 \"{yyyy}\\\\{mm}\"）",
                                              [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType kAlertsType{"应为对象", [](const ConfigDocument& v) { return v.is_object(); }};
inline constexpr ValueType kAlertsTextType{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType kAlertsHoursType{"应为大于 0 的小时数",
                                            [](const ConfigDocument& v) { return v.is_number(); }};
// The run reads any value by the truth rule; only the check asks for this.
inline constexpr ValueType kMarkAsReadType{"应为 true 或 false",
                                           [](const ConfigDocument& v) { return v.is_boolean(); }};

inline constexpr ValueType kDeliverParkedType{"应为 true 或 false",
                                              [](const ConfigDocument& v) { return v.is_boolean(); }};

inline constexpr ValueType kAttachmentWalkFlagType{"应为 true 或 false",
                                                   [](const ConfigDocument& v) { return v.is_boolean(); }};
inline constexpr ValueType kRuleAttachmentsType{"应为对象（可有 include、exclude、min_size、max_size）",
                                                [](const ConfigDocument& v) { return v.is_object(); }};

inline constexpr ValueType kImapServerType{"应为文本（主机名或 IP 地址）",
                                           [](const ConfigDocument& v) { return v.is_string(); }};
// A number written as text ("993") is refused rather than read: every other
// number of the file is a JSON number too. The range is checked apart.
inline constexpr ValueType kImapPortType{"应为 1 到 65535 的整数",
                                         [](const ConfigDocument& v) { return v.is_number_integer(); }};
// The value is checked apart: the refusal quotes the text that was written.
inline constexpr ValueType kUnmatchedMailType{"应为 \"mark_read\" 或 \"leave\"",
                                              [](const ConfigDocument& v) { return v.is_string(); }};
// Whether the name can be a folder is checked apart (folder_name_problem).
inline constexpr ValueType kFolderNameType{"应为文件夹名称（文本，各级之间用 / 分隔）",
                                           [](const ConfigDocument& v) { return v.is_string(); }};
// In a rule, null says "do not move", whatever the top level says.
inline constexpr ValueType kRuleMoveToType{"应为文件夹名称（文本，各级之间用 / 分隔）或 null",
                                           [](const ConfigDocument& v) { return v.is_string() || v.is_null(); }};
inline constexpr ValueType kFlagType{"应为 true 或 false", [](const ConfigDocument& v) { return v.is_boolean(); }};
inline constexpr ValueType kFailedAfterType{"应为正整数",
                                            [](const ConfigDocument& v) { return v.is_number_integer(); }};

inline constexpr ValueType kEmailType{"应为文本（登录名，通常是邮箱地址）",
                                      [](const ConfigDocument& v) { return v.is_string(); }};

// Zero turns each off. The bounds keep the arithmetic of times far from any
// overflow: a year of waiting, a week of pausing.
inline constexpr ValueType kParkedReminderHoursType{
    "应为 0 到 8760 之间的数（小时；0 为不提醒）",
    [](const ConfigDocument& v) { return v.is_number() && v.get<double>() >= 0 && v.get<double>() <= 8760; }};
inline constexpr ValueType kLoginBackoffMaxMinutesType{
    "应为 0 到 10080 之间的整数（分钟；0 为不暂停登录）", [](const ConfigDocument& v) {
      return v.is_number_integer() && v.get<std::int64_t>() >= 0 && v.get<std::int64_t>() <= 10080;
    }};

// "{expected}，实际为 {type name of value}": how the refusals and the
// check's reports name a value of the wrong type.
std::string wrong_type_text(const ValueType& type, const ConfigDocument& value);

// wrong_type_text for a key whose value must be a number in a range: a
// number out of range is shown as written ("实际为 -5"), anything else by its
// type.
std::string wrong_number_text(const ValueType& type, const ConfigDocument& value);

// "{where}{what}" as the run log words a refusal: `where` names the value
// as the log does, `what` says what was wrong. A `where` that ends in a key
// name or a quote is followed by a space ("email_filters 应为规则列表"),
// one that ends in Chinese is not ("第 1 条规则应为对象").
std::string refusal_text(std::string_view where, std::string_view what);

// Throws std::runtime_error refusal_text(where, wrong_type_text) unless
// `value` holds `type`.
void require_type(const ConfigDocument& value, const ValueType& type, std::string_view where);

// How the run log, the configuration check and the tools name a rule of
// email_filters and the values in it, counted from 1 as a user reads the
// list: "email_filters 第 2 条规则", "email_filters 第 2 条规则的
// \"sender\"" and "email_filters 第 2 条规则的 \"keywords\" 第 3 项".
std::string rule_place(std::size_t rule_index);
std::string rule_key_place(std::size_t rule_index, std::string_view key);
std::string rule_keyword_place(std::size_t rule_index, std::size_t keyword_index);

// The table of keys. Each key of the file is declared once here: the run's
// reader (config/settings.h) converts a value by its kind and refuses one of
// the wrong type, the configuration check words the refusal with the
// key's promise, and the schema test and the check's "did you mean" list
// take the names from here.

// Where a key stands in the file.
enum class KeyScope { top_level, rule, oauth2, alerts };

// How the reader turns a key's value into a typed value.
enum class ValueKind {
  flag,               // any value, by the truth rule
  text,               // text; "" when absent
  text_or_null,       // text, or null for "not given"
  text_list,          // a list of texts; an item of another type refuses the key
  keywords,           // a list of texts whose items are judged one at a time, each when it is tried
  rules,              // email_filters
  mapping,            // content_mapping
  own_reader,         // read by a reader of its own (the account, the password, oauth2)
  attachment_filter,  // a rule's "attachments": name patterns and sizes
};

// What a value the run cannot use costs, as the check tells it beforehand.
enum class Promise {
  stops_run,               // the run ends with status 1 before it connects
  fails_login,             // the connection fails at the login
  fails_messages_reached,  // a rule key: the messages whose scan reaches it fail (see RuleStage)
  no_mapped_directory,     // content matching fails and chooses no folder
  read_by_truth,           // read by the truth rule; the check warns of another type
};

// For a key of a rule: how far the scan of a message must come in the rule
// before the run reads the key. A value of the wrong type fails exactly the
// messages that come that far, and the check promises that.
enum class RuleStage {
  not_a_rule_key,
  scanned,         // every message whose scan reaches the rule
  sender_matched,  // messages from the rule's sender
  matched,         // messages that match the rule
};

struct ConfigKey {
  KeyScope scope;
  std::string_view name;
  ValueKind kind;
  const ValueType* type;  // nullptr for own_reader keys whose reader says it
  // The value the reader takes when the key is absent, as JSON; "" when
  // absence is decided by the key's own reader (a built value, a refusal).
  std::string_view default_json;
  Promise promise;
  RuleStage stage;
  // A password, a secret or a token: never shown.
  bool secret;
  // One line for the person who writes the file; for a flag, what true does.
  std::string_view help;
};

// Every key, in the order the check reports them.
const std::vector<ConfigKey>& config_key_table();

// The row of `name` in `scope`; throws std::logic_error for a key the table
// lacks, since a reader asking for one is a fault of the program.
const ConfigKey& config_key(KeyScope scope, std::string_view name);

// The check's words for what a refused value of `key` costs: "扫描到这条规则
// 的邮件都会处理出错", "运行会以状态 1 结束".
std::string_view promise_text(const ConfigKey& key);
// The same for a value the run reads at `stage` of a rule: the rule itself,
// or a key of it.
std::string_view promise_text(RuleStage stage);

// The keys that the run reads, from the table; any other key is ignored by it.
const std::vector<std::string_view>& known_config_keys();
const std::vector<std::string_view>& known_rule_keys();
const std::vector<std::string_view>& known_oauth2_keys();
const std::vector<std::string_view>& known_alerts_keys();

// Whether matched messages are marked as seen: the truth of mark_as_read,
// false when it is absent. Throws std::runtime_error when `config` is not an
// object, as every accessor here does.
bool mark_as_read(const ConfigDocument& config);

// Whether a pass delivers parked attachments: the truth of deliver_parked,
// false when it is absent. Throws as mark_as_read does.
bool deliver_parked(const ConfigDocument& config);

// The value of email_filters, or nullptr when there are no rules (the key is
// absent or false by the truth rule). The caller judges its type.
const ConfigDocument* email_filters(const ConfigDocument& config);

// The value of content_mapping, or nullptr when there is no mapping (the
// key is absent or false by the truth rule). The caller judges its type.
const ConfigDocument* content_mapping(const ConfigDocument& config);

}  // namespace orvane
