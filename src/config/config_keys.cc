/*
 * Keeps one table that describes the configuration keys and derives from it the lookups, the name
 * lists and the sentences that say what a bad value leads to. The table is built on first use and
 * stays unchanged, so references and name views taken from it remain valid. A second group of
 * functions words refusals: the place functions say where a value stands, the wrong-value
 * functions say what is wrong, and refusal_text joins the two for require_type to throw. The
 * accessors at the end read the document directly and do not consult the table.
 */
#include "config/config_keys.h"

#include <stdexcept>

#include <fmt/format.h>

namespace orvane {
namespace {

// Gives nullptr for an absent key as well as for null, zero or an empty value, so callers cannot
// tell these apart. The type is not checked: a non-empty text under a key meant for a list is
// returned as it is.
const ConfigDocument* present_and_true(const ConfigDocument& config, std::string_view key) {
  const ConfigDocument* value = find_key(config, key);
  return value != nullptr && counts_as_true(*value) ? value : nullptr;
}

}  // namespace

// Names only the JSON kind that was found, such as "string" or "object", and never the value, so a
// password of the wrong type does not end up in the message.
std::string wrong_type_text(const ValueType& type, const ConfigDocument& value) {
  return fmt::format("{}，实际为 {}", type.expected, value.type_name());
}

// A number may have the right kind and still be refused, for example for its range, and "number"
// alone would not explain that. So 70000 is written out as 70000, while the text "993" is reported
// by its kind, "string".
std::string wrong_number_text(const ValueType& type, const ConfigDocument& value) {
  return value.is_number() ? fmt::format("{}，实际为 {}", type.expected, value.dump()) : wrong_type_text(type, value);
}

std::string refusal_text(std::string_view where, std::string_view what) {
  // A space is wanted only between ASCII and the Chinese text that follows. A place ending in a
  // quote gets one; a place ending in 项 does not, as its last UTF-8 byte is 0x80 or above. The
  // cast matters where char is signed: such a byte would be negative and pass for ASCII. The empty
  // test comes first because back() needs at least one character.
  const bool spaced = !where.empty() && static_cast<unsigned char>(where.back()) < 0x80 && where.back() != ' ';
  return fmt::format("{}{}{}", where, spaced ? " " : "", what);
}

// Returns silently when the value fits. The runtime_error carries the place and the kind found, so
// `where` should already read as a complete place, such as one from rule_key_place.
void require_type(const ConfigDocument& value, const ValueType& type, std::string_view where) {
  if (type.holds(value)) return;
  throw std::runtime_error(refusal_text(where, wrong_type_text(type, value)));
}

// Takes the index from 0, as in the JSON array, and prints it from 1: index 0 becomes 第 1 条规则.
std::string rule_place(std::size_t rule_index) {
  return fmt::format("{} 第 {} 条规则", kEmailFiltersKey, rule_index + 1);
}

// For index 1 and the key "directory" the text ends in 第 2 条规则的 "directory". The closing quote is
// ASCII, so refusal_text puts a space after it.
std::string rule_key_place(std::size_t rule_index, std::string_view key) {
  return fmt::format("{}的 \"{}\"", rule_place(rule_index), key);
}

// Both indexes count from 0 and are printed from 1: (0, 2) names the third keyword of the first
// rule.
std::string rule_keyword_place(std::size_t rule_index, std::size_t keyword_index) {
  return fmt::format("{} 第 {} 项", rule_key_place(rule_index, kRuleKeywordsKey), keyword_index + 1);
}

// A row is found by scope and name together, since the same name can stand in two scopes, as
// kSkipDuplicatesKey does at top level and in rules. The order of rows within a scope is the order
// of the known_*_keys lists. Rows outside the rule scope carry not_a_rule_key; in the rule scope
// the stage tells how far a message must get before the value is read, and it picks the sentence
// when the promise is fails_messages_reached.
const std::vector<ConfigKey>& config_key_table() {
  using enum KeyScope;
  using enum ValueKind;
  using enum Promise;
  using enum RuleStage;
  // The secret mark is also consulted by name alone, without the scope, when the escape check
  // decides whether to show a value. Marking a row therefore hides values of that name wherever
  // they stand in the file.
  constexpr bool kSecret = true;
  constexpr bool kPlain = false;
  // clang-format off
  static const std::vector<ConfigKey> table = {
      {top_level, kMailPasswordKey, own_reader, &kMailPasswordType, "", fails_login, not_a_rule_key, kSecret,
       "邮箱账户的密码；缺少或为空时运行以状态 1 结束"},
      {top_level, kMailPasswordProtectedKey, own_reader, &kMailPasswordProtectedType, "", stops_run, not_a_rule_key,
       kSecret, "为运行计划任务的 Windows 账户加密的密码，有它时不用 mail_password"},
      {top_level, kEmailFiltersKey, rules, &kEmailFiltersType, "[]", stops_run, not_a_rule_key, kPlain,
       "过滤规则，按顺序试，第一条发件人和某个关键词都出现的规则生效"},
      {top_level, kContentMappingKey, mapping, &kContentMappingType, "{}", no_mapped_directory, not_a_rule_key, kPlain,
       "规则没有指定目录时，按正文中出现的邮箱域名或目录名选择保存目录"},
      {top_level, kMarkAsReadKey, flag, &kMarkAsReadType, "false", read_by_truth, not_a_rule_key, kPlain,
       "符合条件的邮件会被标记为已读"},
      {top_level, kImapServerKey, own_reader, &kImapServerType, "", stops_run, not_a_rule_key, kPlain,
       "IMAP 服务器的主机名或 IP 地址；缺少时用程序内置的服务器"},
      {top_level, kImapPortKey, own_reader, &kImapPortType, "", stops_run, not_a_rule_key, kPlain,
       "IMAP over TLS 的端口；缺少时用程序内置的端口 (993)"},
      {top_level, kEmailKey, own_reader, &kEmailType, "", stops_run, not_a_rule_key, kPlain,
       "登录名，通常是邮箱地址；缺少时用程序内置的账户"},
      {top_level, kOauth2Key, own_reader, &kOauth2Type, "", stops_run, not_a_rule_key, kPlain,
       "用 OAuth2 令牌代替 mail_password 登录"},
      {top_level, kDeliverParkedKey, flag, &kDeliverParkedType, "false", read_by_truth, not_a_rule_key, kPlain,
       "每次运行会投递暂存在备份目录中的附件"},
      {top_level, kUnmatchedMailKey, own_reader, &kUnmatchedMailType, "", stops_run, not_a_rule_key, kPlain,
       "不符合任何规则的邮件：\"mark_read\" 标记为已读（缺少时），\"leave\" 保持原样"},
      {top_level, kMoveToKey, own_reader, &kFolderNameType, "", stops_run, not_a_rule_key, kPlain,
       "附件保存后把邮件移到这个文件夹（如 \"已归档/发票\"），规则可以另行指定"},
      {top_level, kFlagKey, flag, &kFlagType, "false", read_by_truth, not_a_rule_key, kPlain,
       "附件保存后给邮件加星标 (\\Flagged)，规则可以另行指定"},
      {top_level, kFailedFolderKey, own_reader, &kFolderNameType, "", stops_run, not_a_rule_key, kPlain,
       "连续 failed_after 次处理失败的邮件移到这个文件夹"},
      {top_level, kFailedAfterKey, own_reader, &kFailedAfterType, "", stops_run, not_a_rule_key, kPlain,
       "连续处理失败多少次后移到 failed_folder；缺少时为 3"},
      {top_level, kSkipEmbeddedImagesKey, flag, &kAttachmentWalkFlagType, "false", read_by_truth, not_a_rule_key,
       kPlain, "不保存 HTML 正文中显示的图片（签名里的徽标等）"},
      {top_level, kOpenWinmailKey, flag, &kAttachmentWalkFlagType, "false", read_by_truth, not_a_rule_key, kPlain,
       "取出 winmail.dat 中的附件分别保存，而不是保存 winmail.dat 本身"},
      {top_level, kSaveAttachedMessagesKey, flag, &kAttachmentWalkFlagType, "false", read_by_truth, not_a_rule_key,
       kPlain, "作为附件转发的邮件都保存为 .eml 文件，没有文件名的按主题命名"},
      {top_level, kSkipDuplicatesKey, flag, &kSkipDuplicatesType, "false", read_by_truth, not_a_rule_key, kPlain,
       "内容与此前存入同一目录的文件相同的附件不再保存（规则中的 skip_duplicates 优先）"},
      {top_level, kAlertsKey, own_reader, &kAlertsType, "", stops_run, not_a_rule_key, kSecret,
       "把事件日志条目发到企业微信、钉钉或飞书群机器人（或任意 webhook）"},
      {top_level, kParkedReminderHoursKey, own_reader, &kParkedReminderHoursType, "4", stops_run, not_a_rule_key,
       kPlain, "暂存的附件等待超过这么多小时仍未投递时写一条提醒（事件 2006），之后每隔这么久再提醒；0 为不提醒"},
      {top_level, kLoginBackoffMaxMinutesKey, own_reader, &kLoginBackoffMaxMinutesType, "240", stops_run,
       not_a_rule_key, kPlain, "登录被拒绝后暂停登录的最长分钟数（从 15 分钟起每次加倍）；0 为不暂停"},

      {rule, kRuleSenderKey, text, &kRuleSenderType, "\"\"", fails_messages_reached, scanned, kPlain,
       "发件人中要出现的文本（不区分大小写）"},
      {rule, kRuleKeywordsKey, keywords, &kRuleKeywordsType, "[]", fails_messages_reached, sender_matched, kPlain,
       "主题或正文中要出现的词，出现其中一个即匹配"},
      {rule, kRuleDirectoryKey, text_or_null, &kRuleDirectoryType, "\"\"", fails_messages_reached, matched, kPlain,
       "附件的保存目录；为空或 null 时由 content_mapping 决定"},
      {rule, kRuleMoveToKey, text_or_null, &kRuleMoveToType, "\"\"", fails_messages_reached, matched, kPlain,
       "附件保存后把邮件移到这个文件夹；缺少时用顶层的 move_to，null 表示不移动"},
      {rule, kRuleFlagKey, flag, &kFlagType, "false", read_by_truth, matched, kPlain,
       "附件保存后给邮件加星标；缺少时用顶层的 flag"},
      {rule, kRuleAttachmentsKey, attachment_filter, &kRuleAttachmentsType, "{}", fails_messages_reached, matched,
       kPlain, "只保存哪些附件：include、exclude 为文件名模式列表（* 和 ?），min_size、max_size 为字节数"},
      {rule, kRuleSubfolderKey, text, &kRuleSubfolderType, "\"\"", fails_messages_reached, matched, kPlain,
       "保存目录下按邮件建的子目录，如 {yyyy}\\{mm}；可用 {yyyy} {mm} {dd} {sender_domain}"},
      {rule, kSkipDuplicatesKey, flag, &kSkipDuplicatesType, "false", read_by_truth, matched, kPlain,
       "这条规则的附件是否跳过重复内容；缺少时用顶层的 skip_duplicates"},

      {oauth2, kOauth2ProviderKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "microsoft、google 或 custom"},
      {oauth2, kOauth2FlowKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "client_credentials 或 refresh_token"},
      {oauth2, kOauth2TenantKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "Microsoft 的租户 id 或域名"},
      {oauth2, kOauth2ClientIdKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "注册的应用 (client) id"},
      {oauth2, kOauth2ClientSecretKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kSecret,
       "应用的客户端密钥（明文）"},
      {oauth2, kOauth2ClientSecretProtectedKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kSecret,
       "加密保存的客户端密钥，有它时不用 client_secret"},
      {oauth2, kOauth2TokenUrlKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "令牌端点 (https)"},
      {oauth2, kOauth2ScopeKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "请求的权限范围"},
      {oauth2, kOauth2DeviceCodeUrlKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "设备代码端点 (https)"},
      {oauth2, kOauth2AuthorizeUrlKey, own_reader, &kOauth2TextType, "", stops_run, not_a_rule_key, kPlain,
       "授权端点 (https)"},

      {alerts, kAlertsWebhookUrlKey, own_reader, &kAlertsTextType, "", stops_run, not_a_rule_key, kSecret,
       "机器人的 webhook 地址 (https)，其中含有机器人的密钥"},
      {alerts, kAlertsKindKey, own_reader, &kAlertsTextType, "", stops_run, not_a_rule_key, kPlain,
       "wecom、dingtalk、feishu 或 generic"},
      {alerts, kAlertsSecretKey, own_reader, &kAlertsTextType, "", stops_run, not_a_rule_key, kSecret,
       "钉钉“加签”或飞书“签名校验”的密钥（明文）"},
      {alerts, kAlertsSecretProtectedKey, own_reader, &kAlertsTextType, "", stops_run, not_a_rule_key, kSecret,
       "加密保存的签名密钥，有它时不用 secret"},
      {alerts, kAlertsLevelKey, own_reader, &kAlertsTextType, "", stops_run, not_a_rule_key, kPlain,
       "发送的最低级别：warning（默认）或 error"},
      {alerts, kAlertsRepeatAfterHoursKey, own_reader, &kAlertsHoursType, "", stops_run, not_a_rule_key, kPlain,
       "同一问题再次发送前的静默小时数（默认 4）"},
  };
  // clang-format on
  return table;
}

// Scans the rows in order and returns a reference into the static table, which callers may keep.
// Asking for a pair that has no row is a mistake in the program rather than in the user's file,
// hence logic_error where require_type throws runtime_error.
const ConfigKey& config_key(KeyScope scope, std::string_view name) {
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope == scope && key.name == name) return key;
  }
  throw std::logic_error(fmt::format("配置键表中没有 \"{}\"", name));
}

// Most promises have a fixed sentence. fails_messages_reached leaves the switch instead, because
// its sentence depends on the row's stage: the keywords row, at sender_matched, speaks only of
// messages whose sender fits the rule.
std::string_view promise_text(const ConfigKey& key) {
  switch (key.promise) {
    case Promise::stops_run:
      return "运行会以状态 1 结束";
    case Promise::fails_login:
      return "连接邮箱时会失败";
    case Promise::no_mapped_directory:
      return "内容匹配会出错，不会选出目录";
    case Promise::read_by_truth:
      return "按真值规则读取";
    case Promise::fails_messages_reached:
      break;
  }
  // Calls the overload for RuleStage below, not this function again.
  return promise_text(key.stage);
}

// The later the stage, the fewer messages a bad value touches: scanned covers those that reach the
// rule, sender_matched those whose sender fits, matched those that meet the whole rule.
std::string_view promise_text(RuleStage stage) {
  switch (stage) {
    case RuleStage::scanned:
      return "扫描到这条规则的邮件都会处理出错";
    case RuleStage::sender_matched:
      return "发件人符合这条规则的邮件都会处理出错";
    case RuleStage::matched:
      return "符合这条规则的邮件都会处理出错";
    case RuleStage::not_a_rule_key:
      break;
  }
  // Reached for not_a_rule_key, which has no stage of its own; it gets the widest sentence, the
  // same as scanned.
  return "扫描到这条规则的邮件都会处理出错";
}

namespace {

// Collects the names of one scope in table order. The views stay valid because the table is static
// and const.
std::vector<std::string_view> names_in(KeyScope scope) {
  std::vector<std::string_view> names;
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope == scope) names.push_back(key.name);
  }
  return names;
}

}  // namespace

// The list is filled on the first call and shared afterwards, so a new row in the table appears
// here without further change. The three functions below work the same way for their scopes.
const std::vector<std::string_view>& known_config_keys() {
  static const std::vector<std::string_view> keys = names_in(KeyScope::top_level);
  return keys;
}

const std::vector<std::string_view>& known_rule_keys() {
  static const std::vector<std::string_view> keys = names_in(KeyScope::rule);
  return keys;
}

// Covers the keys inside the nested oauth2 object; the key that holds that object is a top-level
// row.
const std::vector<std::string_view>& known_oauth2_keys() {
  static const std::vector<std::string_view> keys = names_in(KeyScope::oauth2);
  return keys;
}

const std::vector<std::string_view>& known_alerts_keys() {
  static const std::vector<std::string_view> keys = names_in(KeyScope::alerts);
  return keys;
}

// The fallback here must agree with the "false" in the key's table row, since this function does
// not read the table. The same goes for deliver_parked.
bool mark_as_read(const ConfigDocument& config) { return config_flag(config, kMarkAsReadKey, false); }

bool deliver_parked(const ConfigDocument& config) { return config_flag(config, kDeliverParkedKey, false); }

// The result points into `config` and may be of any type that counts as true, so its type must be
// checked before it is walked as a list. An empty list gives nullptr, just like a missing key.
const ConfigDocument* email_filters(const ConfigDocument& config) { return present_and_true(config, kEmailFiltersKey); }

// An empty object gives nullptr, so `{}` and no mapping at all are the same to callers.
const ConfigDocument* content_mapping(const ConfigDocument& config) {
  return present_and_true(config, kContentMappingKey);
}

}  // namespace orvane
