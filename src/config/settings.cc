/*
 * Turns the configuration document into typed values while a Settings is being constructed, so
 * that later reads are answered from its members. A table-driven reader converts the plain keys of
 * the top level and of each rule; the rules, mapping, account, passwords, mailbox policy, OAuth2
 * and alerts have steps of their own. A value of the wrong type does not stop construction: its
 * refusal or error text is stored and surfaces when that value is asked for. The order of the
 * steps matters, since the mailbox policy looks at rules read before it. A document that is not an
 * object ends construction early, and the accessors for its keys then throw through readable().
 */
#include "config/settings.h"

#include <cmath>

#include <fmt/format.h>

#include "config/mail_folder_name.h"
#include "platform/secrets.h"

namespace orvane {
namespace {

// The value of `key` in `object`, or nullptr; never throws.
const ConfigDocument* member(const ConfigDocument& object, std::string_view key) {
  // The result points into `object`, so it is valid only as long as the document is. Anything that
  // is not an object has no members here, which lets callers pass a malformed rule without
  // checking it first.
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

Refusal wrong_type(std::string where, const ValueType& type, const ConfigDocument& value) {
  return {std::move(where), wrong_type_text(type, value)};
}

// A rule's "attachments" object. Every mistake in it is refused, an unknown
// member too: a filter that quietly filed everything, or nothing, because
// of a mistyped "exclude" would be found only when an invoice went missing.
std::variant<KeyValue, Refusal> read_attachment_filter(const ConfigKey& key, const ConfigDocument& value,
                                                       const std::string& place) {
  if (!key.type->holds(value)) return wrong_type(place, *key.type, value);
  AttachmentFilter filter;
  for (const auto& [member, item] : value.items()) {
    const std::string where = fmt::format("{} 中的 \"{}\"", place, member);
    // Both lists share one branch: the key only selects which vector is filled. The first item
    // that is not text ends the whole read, and its position is reported counting from 1, so item
    // [0] is shown as 1.
    if (member == kAttachmentsIncludeKey || member == kAttachmentsExcludeKey) {
      if (!item.is_array()) return Refusal{where, fmt::format("应为文本列表，实际为 {}", item.type_name())};
      std::vector<std::string>& patterns = member == kAttachmentsIncludeKey ? filter.include : filter.exclude;
      for (std::size_t i = 0; i < item.size(); ++i) {
        if (!item[i].is_string()) {
          return Refusal{fmt::format("{} 第 {} 项", where, i + 1),
                         fmt::format("应为文本，实际为 {}", item[i].type_name())};
        }
        patterns.push_back(item[i].get<std::string>());
      }
    } else if (member == kAttachmentsMinSizeKey || member == kAttachmentsMaxSizeKey) {
      // A negative or fractional number is shown as written, so that the
      // refusal points at the very value.
      if (!item.is_number_unsigned()) {
        return Refusal{where, fmt::format("应为不小于 0 的整数（字节数），实际为 {}",
                                          item.is_number() ? item.dump() : item.type_name())};
      }
      (member == kAttachmentsMinSizeKey ? filter.min_size : filter.max_size) = item.get<std::uint64_t>();
    } else {
      return Refusal{where, fmt::format("不是已知的键（可用: {}、{}、{}、{}）", kAttachmentsIncludeKey,
                                        kAttachmentsExcludeKey, kAttachmentsMinSizeKey, kAttachmentsMaxSizeKey)};
    }
  }
  // Checked after the loop because the two limits may come in either order. Equal limits pass, as
  // min 200 with max 200 still admits a size of 200, while min 500 with max 100 is refused. With
  // just one limit given there is nothing to compare.
  if (filter.min_size && filter.max_size && *filter.min_size > *filter.max_size) {
    return Refusal{
        place, fmt::format("中 min_size ({}) 大于 max_size ({})，没有附件能保存", *filter.min_size, *filter.max_size)};
  }
  return KeyValue(std::move(filter));
}

// Converts `value` by `key`'s kind; a refusal when it has the wrong type.
// `place` names the key in a refusal.
std::variant<KeyValue, Refusal> convert(const ConfigKey& key, const ConfigDocument& value, const std::string& place) {
  switch (key.kind) {
    case ValueKind::flag:
      // A flag is judged by the truth rule instead of by type, so this kind never yields a
      // refusal.
      return KeyValue(counts_as_true(value));
    case ValueKind::text:
      if (!key.type->holds(value)) return wrong_type(place, *key.type, value);
      return KeyValue(value.get<std::string>());
    case ValueKind::text_or_null:
      if (!key.type->holds(value)) return wrong_type(place, *key.type, value);
      // null becomes nullopt, which stays distinct from an empty text; read_rule relies on this to
      // skip the folder name check for a null move_to.
      if (value.is_null()) return KeyValue(std::optional<std::string>());
      return KeyValue(std::optional<std::string>(value.get<std::string>()));
    case ValueKind::text_list: {
      if (!key.type->holds(value)) return wrong_type(place, *key.type, value);
      std::vector<std::string> items;
      for (std::size_t i = 0; i < value.size(); ++i) {
        // Unlike the keywords below, one item of the wrong type refuses the entire list.
        if (!value[i].is_string()) {
          return Refusal{fmt::format("{} 第 {} 项", place, i + 1),
                         fmt::format("应为文本，实际为 {}", value[i].type_name())};
        }
        items.push_back(value[i].get<std::string>());
      }
      return KeyValue(std::move(items));
    }
    case ValueKind::keywords: {
      // Each item is judged when it is tried: a keyword of the wrong type
      // after one that occurs never fails a message.
      if (!key.type->holds(value)) return wrong_type(place, *key.type, value);
      std::vector<Checked<std::string>> items;
      for (std::size_t i = 0; i < value.size(); ++i) {
        const ConfigDocument& item = value[i];
        if (kRuleKeywordType.holds(item)) {
          // Good and refused items share the vector in their written order, so the position of an
          // item stays the same and its refusal is raised only when get() is called on it.
          items.emplace_back(item.get<std::string>(), true);
        } else {
          items.push_back(Checked<std::string>::refused(
              wrong_type(fmt::format("{} 第 {} 项", place, i + 1), kRuleKeywordType, item)));
        }
      }
      return KeyValue(std::move(items));
    }
    case ValueKind::attachment_filter:
      return read_attachment_filter(key, value, place);
    // These kinds leave the switch and reach the throw. It is a logic_error, since only a caller
    // that skipped read_by_table() can get here, not a mistake in the configuration.
    case ValueKind::rules:
    case ValueKind::mapping:
    case ValueKind::own_reader:
      break;
  }
  throw std::logic_error(fmt::format("配置键 \"{}\" 不由键表读取", key.name));
}

// Must name the same kinds that convert() declines. A kind missing here would make
// KeyValues::read() throw, and with it the construction of Settings.
bool read_by_table(const ConfigKey& key) {
  return key.kind != ValueKind::rules && key.kind != ValueKind::mapping && key.kind != ValueKind::own_reader;
}

FilterRule read_rule(const ConfigDocument& rule, std::size_t index) {
  FilterRule read;
  read.index = index;
  // Reading goes on after this refusal: member() finds nothing in a value that is not an object,
  // so the keys get their defaults and can still be looked up. require() reports the stored
  // refusal before that of any key.
  if (!kFilterRuleType.holds(rule)) {
    read.not_an_object = wrong_type(rule_place(index), kFilterRuleType, rule);
  }
  read.keys.read(rule, KeyScope::rule, [index](std::string_view key) { return rule_key_place(index, key); });
  // Only a folder name that was written and has the right type is examined. The default of an
  // absent key and an explicit null both pass without a check.
  if (read.keys.present(kRuleMoveToKey) && read.keys.refusal(kRuleMoveToKey) == nullptr) {
    if (const std::optional<std::string>& folder = read.keys.text_or_null(kRuleMoveToKey)) {
      if (const std::optional<std::string> problem = mail_folder_name_problem(*folder)) {
        read.keys.refuse(kRuleMoveToKey, {rule_key_place(index, kRuleMoveToKey), *problem});
      }
    }
  }
  // A template that could make a path outside the directory is refused like
  // a value of the wrong type: the messages the rule matches fail and stay
  // unseen rather than going anywhere else.
  if (read.keys.refusal(kRuleSubfolderKey) == nullptr && !read.keys.text(kRuleSubfolderKey).empty()) {
    try {
      read.subfolder = SubfolderTemplate::parse(read.keys.text(kRuleSubfolderKey));
    } catch (const std::runtime_error& e) {
      read.keys.refuse(kRuleSubfolderKey, {rule_key_place(index, kRuleSubfolderKey), e.what()});
    }
  }
  return read;
}

std::vector<MappingEntry> read_mapping(const ConfigDocument& mapping) {
  std::vector<MappingEntry> entries;
  for (const auto& [address, directory] : mapping.items()) {
    MappingEntry entry{address, {}};
    // A directory of the wrong type spoils only its own entry; the address is kept and the other
    // entries stay usable.
    if (kMappingDirectoryType.holds(directory)) {
      entry.directory = Checked<std::string>(directory.get<std::string>(), true);
    } else {
      entry.directory = Checked<std::string>::refused(
          wrong_type(fmt::format("content_mapping 中 \"{}\" 的目录", address), kMappingDirectoryType, directory));
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

// A key whose value is false by the truth rule counts as absent for the
// rules and the mapping: "email_filters": null means no rules.
const ConfigDocument* present_and_true(const ConfigDocument& document, std::string_view key) {
  const ConfigDocument* value = member(document, key);
  return value != nullptr && orvane::counts_as_true(*value) ? value : nullptr;
}

}  // namespace

std::string Refusal::text() const { return refusal_text(where, what); }

// Makes one entry for each table key of `scope`, whether or not the object has it, so that value()
// can later treat an unknown key as a programming error. Members of the object that the table does
// not list are not looked at here.
void KeyValues::read(const ConfigDocument& object, KeyScope scope,
                     const std::function<std::string(std::string_view)>& place) {
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope != scope || !read_by_table(key)) continue;
    Entry entry;
    const ConfigDocument* value = member(object, key.name);
    entry.present = value != nullptr;
    // The default goes through the same conversion as a written value.
    std::variant<KeyValue, Refusal> read =
        convert(key, value ? *value : ConfigDocument::parse(key.default_json), place(key.name));
    if (auto* refusal = std::get_if<Refusal>(&read)) {
      entry.refusal = std::move(*refusal);
      // A refused value is replaced by the default so that the entry holds the variant type its
      // accessor expects; the refusal is kept beside it. std::get throws if the default itself
      // does not convert, so each default in the table must fit its key's own type. `present`
      // stays true, because the file did have the key.
      entry.value = std::get<KeyValue>(convert(key, ConfigDocument::parse(key.default_json), place(key.name)));
    } else {
      entry.value = std::move(std::get<KeyValue>(read));
    }
    entries_.emplace(std::string(key.name), std::move(entry));
  }
}

void KeyValues::refuse(std::string_view key, Refusal refusal) {
  // The lookup works directly on the string_view because the map uses the transparent std::less<>.
  // The key must have been read before it can be refused.
  const auto it = entries_.find(key);
  if (it == entries_.end()) throw std::logic_error(fmt::format("配置键 \"{}\" 未被读取", key));
  it->second.refusal = std::move(refusal);
  // Differs from a refusal by type in read(), which leaves `present` true. The unusable value
  // itself stays in the entry, so callers have to look at refusal() or present() before using it.
  it->second.present = false;
}

// Does not look at refusals: for a refused key it returns what the entry holds, so
// raise_refusals() or refusal() has to come first. An unread key is a logic_error, which the
// handlers for std::runtime_error in the Settings constructor do not swallow.
const KeyValue& KeyValues::value(std::string_view key) const {
  const auto it = entries_.find(key);
  if (it == entries_.end()) throw std::logic_error(fmt::format("配置键 \"{}\" 未被读取", key));
  return it->second.value;
}

bool KeyValues::present(std::string_view key) const {
  const auto it = entries_.find(key);
  return it != entries_.end() && it->second.present;
}

const Refusal* KeyValues::refusal(std::string_view key) const {
  const auto it = entries_.find(key);
  return it == entries_.end() || !it->second.refusal ? nullptr : &*it->second.refusal;
}

// Walks the table, not the entries, because the map is sorted by name and would report a different
// refusal first. Keys the table's reader does not convert have no entry, so refusal() gives
// nullptr and they are passed over.
void KeyValues::raise_refusals(KeyScope scope, RuleStage stage) const {
  for (const ConfigKey& key : config_key_table()) {
    if (key.scope != scope || key.stage != stage) continue;
    if (const Refusal* refused = refusal(key.name)) throw std::runtime_error(refused->text());
  }
}

// A rule that is not an object fails at whatever stage is asked for, ahead of its keys, whose
// values are merely defaults in that case.
void FilterRule::require(RuleStage stage) const {
  if (not_an_object) throw std::runtime_error(not_an_object->text());
  keys.raise_refusals(KeyScope::rule, stage);
}

Settings::Settings(const ConfigDocument& document) : Settings(document, built_account()) {}

Settings::Settings(const ConfigDocument& document, const MailboxAccount& built) {
  // The qualified name is needed: inside the class, the member counts_as_true() hides the free
  // function. Set before the type check, so it is known for a document of any type.
  counts_as_true_ = orvane::counts_as_true(document);
  if (!document.is_object()) {
    not_an_object_ = document.type_name();
    // The members below keep their initial values, which must not be mistaken for configuration;
    // readable() keeps the key accessors from returning them.
    return;
  }
  keys_.read(document, KeyScope::top_level, [](std::string_view key) { return std::string(key); });

  if (const ConfigDocument* filters = present_and_true(document, kEmailFiltersKey)) {
    // Counted before the type check, so a refused value has a count as well: an object with three
    // members gives 3. A value that is false by the truth rule never gets here and leaves 0.
    email_filter_count_ = filters->size();
    if (!kEmailFiltersType.holds(*filters)) {
      email_filters_ = Checked<std::vector<FilterRule>>::refused(
          wrong_type(std::string(kEmailFiltersKey), kEmailFiltersType, *filters));
    } else {
      std::vector<FilterRule> rules;
      // The index passed on is the position in the list, and read_rule() uses it to name the rule
      // in its refusals.
      for (std::size_t index = 0; index < filters->size(); ++index)
        rules.push_back(read_rule((*filters)[index], index));
      email_filters_ = Checked<std::vector<FilterRule>>(std::move(rules), true);
    }
  }
  if (const ConfigDocument* mapping = present_and_true(document, kContentMappingKey)) {
    if (!kContentMappingType.holds(*mapping)) {
      content_mapping_ = Checked<std::vector<MappingEntry>>::refused(
          wrong_type(std::string(kContentMappingKey), kContentMappingType, *mapping));
    } else {
      content_mapping_ = Checked<std::vector<MappingEntry>>(read_mapping(*mapping), true);
    }
  }

  account_problems_ = orvane::account_problems(document, built);
  // The same pattern serves the policy, OAuth2 and alerts below: a std::runtime_error is kept as
  // text, the optional stays empty, and the accessor throws that text when called. An error in a
  // part that is never asked for therefore stops nothing.
  try {
    account_ = orvane::mailbox_account(document, built);
  } catch (const std::runtime_error& e) {
    account_refusal_ = e.what();
  }

  if (const ConfigDocument* value = present_and_true(document, kMailPasswordProtectedKey)) {
    password_.protected_text = kMailPasswordProtectedType.holds(*value)
                                   ? Checked<std::string>(value->get<std::string>(), true)
                                   : Checked<std::string>::refused(wrong_type(std::string(kMailPasswordProtectedKey),
                                                                              kMailPasswordProtectedType, *value));
  }
  // Uses member(), not present_and_true(), so a value that is false by the truth rule is recorded
  // too, with clear_configured telling the two cases apart. `where` is left empty because the
  // sentence already names the key.
  if (const ConfigDocument* value = member(document, kMailPasswordKey)) {
    password_.clear_configured = orvane::counts_as_true(*value);
    password_.clear_text =
        value->is_string() ? Checked<std::string>(value->get<std::string>(), true)
                           : Checked<std::string>::refused(
                                 {"", fmt::format("邮箱密码 (mail_password) 不是文本，而是 {}", value->type_name())});
  }

  try {
    mailbox_policy_ = read_mailbox_policy(document);
    // Needs email_filters_ filled in above; the refusal test keeps get() from throwing, which
    // would discard the policy just read. A rule counts as moving only with a usable, non-null
    // move_to: a null one or a refused folder name leaves the flag as it was.
    if (email_filters_.present() && email_filters_.refusal() == nullptr) {
      for (const FilterRule& rule : email_filters_.get()) {
        if (rule.keys.refusal(kRuleMoveToKey) == nullptr && rule.keys.present(kRuleMoveToKey) &&
            rule.keys.text_or_null(kRuleMoveToKey)) {
          mailbox_policy_->some_rule_moves = true;
        }
      }
    }
  } catch (const std::runtime_error& e) {
    mailbox_policy_refusal_ = e.what();
  }
  {
    std::string written;
    // Takes the values as written, without the truth rule: an absent key adds "-" and a null adds
    // "null", so the two give different digests although both mean no rules. With both keys absent
    // the hashed text is "-\n-\n". The compact dump leaves out the file's spacing, so reformatting
    // alone changes nothing, and the replace handler keeps invalid UTF-8 from throwing.
    for (const std::string_view key : {kEmailFiltersKey, kContentMappingKey}) {
      const ConfigDocument* value = member(document, key);
      written += value ? value->dump(-1, ' ', false, ConfigDocument::error_handler_t::replace) : "-";
      written += '\n';
    }
    // Two digits for each byte keep the text unambiguous: 0x0a is written "0a", not "a".
    for (const unsigned char byte : sha256(written)) rules_fingerprint_ += fmt::format("{:02x}", byte);
  }

  uses_oauth2_ = orvane::uses_oauth2(document);
  try {
    // Attempted whether or not the key exists; whatever it throws as std::runtime_error waits
    // until oauth2() is called, so uses_oauth2() can be asked without risk of that error.
    oauth2_ = read_oauth2_settings(document);
  } catch (const std::runtime_error& e) {
    oauth2_refusal_ = e.what();
  }

  uses_alerts_ = orvane::uses_alerts(document);
  try {
    alerts_ = read_alert_settings(document);
  } catch (const std::runtime_error& e) {
    alerts_refusal_ = e.what();
  }
  read_run_record_keys(document);
}

namespace {

// A number key of the run's record, in minutes: absent, the table's
// default; of the wrong type or range, its refusal.
Checked<std::chrono::minutes> minutes_key(const ConfigDocument& document, std::string_view key, const ValueType& type,
                                          double minutes_per_unit) {
  const ConfigDocument* value = member(document, key);
  // The default passes through the same type check and the same unit conversion as a written
  // value, so it is expressed in the key's own unit, not in minutes.
  const ConfigDocument read =
      value != nullptr ? *value : ConfigDocument::parse(config_key(KeyScope::top_level, key).default_json);
  if (!type.holds(read))
    return Checked<std::chrono::minutes>::refused({std::string(key), wrong_number_text(type, read)});
  // Rounds to the nearest whole minute instead of cutting off: 2 hours times 60 give 120, and a
  // product of 0.6 becomes 1, not 0.
  return Checked<std::chrono::minutes>(std::chrono::minutes(std::llround(read.get<double>() * minutes_per_unit)),
                                       value != nullptr);
}

}  // namespace

void Settings::read_run_record_keys(const ConfigDocument& document) {
  // The last argument is the number of minutes in the key's unit: 60 for a key in hours, 1 for a
  // key already in minutes.
  parked_reminder_threshold_ = minutes_key(document, kParkedReminderHoursKey, kParkedReminderHoursType, 60);
  login_backoff_cap_ = minutes_key(document, kLoginBackoffMaxMinutesKey, kLoginBackoffMaxMinutesType, 1);
}

std::chrono::minutes Settings::parked_reminder_threshold() const {
  readable(kParkedReminderHoursKey);
  return parked_reminder_threshold_.get();
}

std::chrono::minutes Settings::login_backoff_cap() const {
  readable(kLoginBackoffMaxMinutesKey);
  return login_backoff_cap_.get();
}

const Refusal* Settings::run_record_refusal() const {
  readable(kParkedReminderHoursKey);
  // The reminder key is looked at first, so when both are refused only its refusal is returned.
  // The pointer refers into this Settings; a document that is not an object throws instead of
  // giving nullptr.
  if (const Refusal* refusal = parked_reminder_threshold_.refusal()) return refusal;
  return login_backoff_cap_.refusal();
}

// The guard for accessors of configuration values. `key` only goes into the message: it is not
// checked for existence, and accessors that cover several keys pass one of them as representative.
void Settings::readable(std::string_view key) const {
  if (!not_an_object_) return;
  throw std::runtime_error(fmt::format("配置文档不是 JSON 对象 ({})，无法读取键 \"{}\"", *not_an_object_, key));
}

bool Settings::mark_as_read() const {
  readable(kMarkAsReadKey);
  return keys_.flag(kMarkAsReadKey);
}

bool Settings::deliver_parked() const {
  readable(kDeliverParkedKey);
  return keys_.flag(kDeliverParkedKey);
}

bool Settings::skip_duplicates(const FilterRule* rule) const {
  readable(kSkipDuplicatesKey);
  // Presence decides, not the value: a rule that says false overrides a top-level true, and a rule
  // without the key takes the top-level flag, or its default when that is absent too.
  if (rule != nullptr && rule->keys.present(kSkipDuplicatesKey)) return rule->keys.flag(kSkipDuplicatesKey);
  return keys_.flag(kSkipDuplicatesKey);
}

const Checked<std::vector<FilterRule>>& Settings::email_filters() const {
  readable(kEmailFiltersKey);
  // Returned unopened: a refused list is raised only when the caller uses get(), so present() and
  // refusal() can be asked first.
  return email_filters_;
}

std::size_t Settings::email_filter_count() const {
  readable(kEmailFiltersKey);
  return email_filter_count_;
}

const Checked<std::vector<MappingEntry>>& Settings::content_mapping() const {
  readable(kContentMappingKey);
  return content_mapping_;
}

const std::vector<AccountKeyProblem>& Settings::account_problems() const {
  readable(kImapServerKey);
  return account_problems_;
}

MailboxAccount Settings::mailbox_account() const {
  readable(kImapServerKey);
  if (!account_) throw std::runtime_error(account_refusal_);
  return *account_;
}

const PasswordSettings& Settings::password() const {
  readable(kMailPasswordProtectedKey);
  // Refusals of the two password values are not raised here but by get() on the one that is used,
  // so a wrong type in one does not block the other.
  return password_;
}

bool Settings::uses_oauth2() const {
  readable(kOauth2Key);
  return uses_oauth2_;
}

Oauth2Settings Settings::oauth2() const {
  readable(kOauth2Key);
  if (!oauth2_) throw std::runtime_error(oauth2_refusal_);
  return *oauth2_;
}

const MailboxPolicy& Settings::mailbox_policy() const {
  readable(kUnmatchedMailKey);
  // The policy is handed out by reference and lives as long as this Settings, unlike the account,
  // OAuth2 and alert settings, which are returned as copies.
  if (!mailbox_policy_) throw std::runtime_error(mailbox_policy_refusal_);
  return *mailbox_policy_;
}

const std::string& Settings::rules_fingerprint() const {
  readable(kEmailFiltersKey);
  return rules_fingerprint_;
}

bool Settings::uses_alerts() const {
  readable(kAlertsKey);
  return uses_alerts_;
}

AlertSettings Settings::alerts() const {
  readable(kAlertsKey);
  if (!alerts_) throw std::runtime_error(alerts_refusal_);
  return *alerts_;
}

const KeyValues& Settings::keys() const {
  readable(kMarkAsReadKey);
  // Refusals are not raised here: the caller has to go through raise_refusals() or refusal(), or
  // it will read the default of a key whose value had the wrong type.
  return keys_;
}

}  // namespace orvane
