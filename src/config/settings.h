#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "config/attachment_filter.h"
#include "config/alert_settings.h"
#include "config/config_document.h"
#include "config/config_keys.h"
#include "config/mailbox_account.h"
#include "config/mailbox_policy.h"
#include "config/oauth2_settings.h"
#include "config/subfolder_template.h"

// The configuration as typed values, read from the document once at start.
// Every other module takes these; only config/ reads the document. A value
// of the wrong type is kept as a refusal and raised where the run reads the
// value, so a mistake in one rule still fails only the messages that reach
// it, with the words the run log has always used.
namespace orvane {

// Why a value cannot be used: where it stands, as the log names it, and
// what was wrong ("应为文本，实际为 number").
struct Refusal {
  std::string where;
  std::string what;

  // The run's words: refusal_text(where, what).
  std::string text() const;
};

// A typed value, or the refusal of the value that stood in the file. A
// refused value is raised as std::runtime_error when it is read.
template <typename T>
class Checked {
 public:
  Checked() = default;
  Checked(T value, bool present) : value_(std::move(value)), present_(present) {}
  static Checked refused(Refusal refusal) {
    Checked checked;
    checked.present_ = true;
    checked.refusal_ = std::move(refusal);
    return checked;
  }

  // Whether the file gave a value (a refused one too); false when the
  // reader took the key's default.
  bool present() const { return present_; }
  const Refusal* refusal() const { return refusal_ ? &*refusal_ : nullptr; }
  // The value; throws std::runtime_error with the refusal's text.
  const T& get() const {
    if (refusal_) throw std::runtime_error(refusal_->text());
    return value_;
  }

 private:
  T value_{};
  bool present_ = false;
  std::optional<Refusal> refusal_;
};

// The typed value of a key read by its kind (ValueKind::flag, text,
// text_or_null, text_list, keywords).
using KeyValue = std::variant<bool, std::string, std::optional<std::string>, std::vector<std::string>,
                              std::vector<Checked<std::string>>, AttachmentFilter>;

// The keys of one object (a rule, or the top level) read by the table: each
// key's typed value or its default, and the refusals of the values of the
// wrong type.
class KeyValues {
 public:
  // Reads every key of `scope` whose kind the table's reader converts.
  // `object` may be of any JSON type; `place` names a key for a refusal.
  void read(const ConfigDocument& object, KeyScope scope, const std::function<std::string(std::string_view)>& place);

  bool flag(std::string_view key) const { return std::get<bool>(value(key)); }
  const std::string& text(std::string_view key) const { return std::get<std::string>(value(key)); }
  const std::optional<std::string>& text_or_null(std::string_view key) const {
    return std::get<std::optional<std::string>>(value(key));
  }
  const std::vector<std::string>& text_list(std::string_view key) const {
    return std::get<std::vector<std::string>>(value(key));
  }
  const std::vector<Checked<std::string>>& keywords(std::string_view key) const {
    return std::get<std::vector<Checked<std::string>>>(value(key));
  }
  const AttachmentFilter& attachment_filter(std::string_view key) const {
    return std::get<AttachmentFilter>(value(key));
  }

  // Whether the file had the key, and its refusal, if any.
  bool present(std::string_view key) const;
  const Refusal* refusal(std::string_view key) const;
  // Throws the first refusal, in table order, of the keys read at `stage`.
  void raise_refusals(KeyScope scope, RuleStage stage) const;
  // Files `refusal` against every key of the object: an object that is not
  // one.
  void refuse_all(const Refusal& refusal) { all_refused_ = refusal; }
  // Files `refusal` against `key`, whose value has the right type but
  // cannot be used (a move_to that is no folder name, a subfolder template
  // that could leave the directory); it reads as absent.
  void refuse(std::string_view key, Refusal refusal);

 private:
  struct Entry {
    KeyValue value;
    bool present = false;
    std::optional<Refusal> refusal;
  };
  const KeyValue& value(std::string_view key) const;

  std::map<std::string, Entry, std::less<>> entries_;
  std::optional<Refusal> all_refused_;
};

// One rule of email_filters.
struct FilterRule {
  std::size_t index = 0;  // counted from 0
  KeyValues keys;

  // Throws the refusal of the rule itself (not an object) or of a key the
  // run reads when the scan of a message reaches `stage` of this rule.
  void require(RuleStage stage) const;
  // The typed values, defaults filled in; read them after require().
  const std::string& sender() const { return keys.text(kRuleSenderKey); }
  const std::vector<Checked<std::string>>& keywords() const { return keys.keywords(kRuleKeywordsKey); }
  // "" when absent, nullopt for null, else the text as written.
  const std::optional<std::string>& directory() const { return keys.text_or_null(kRuleDirectoryKey); }
  // Which attachments of a matched message are filed; empty when absent.
  const AttachmentFilter& attachment_filter() const { return keys.attachment_filter(kRuleAttachmentsKey); }
  // The refusal of a rule that is not an object; its keys then read as
  // absent.
  std::optional<Refusal> not_an_object;
  // The subfolder template read from "subfolder"; nullopt when the key is
  // absent, empty or refused.
  std::optional<SubfolderTemplate> subfolder;
};

// One entry of content_mapping: a mailbox address and its directory.
struct MappingEntry {
  std::string address;
  Checked<std::string> directory;
};

// The password keys as the run reads them.
struct PasswordSettings {
  // mail_password_protected when it is there and true by the truth rule.
  std::optional<Checked<std::string>> protected_text;
  // mail_password: absent, true or false by the truth rule, and its text.
  bool clear_configured = false;
  std::optional<Checked<std::string>> clear_text;
};

class Settings {
 public:
  // Reads `document` with the server, port and account the program was built
  // with. Not explicit: tests and tools hand a document where settings are
  // taken, and it is read the same way.
  Settings(const ConfigDocument& document);  // NOLINT(google-explicit-constructor)
  Settings(const ConfigDocument& document, const MailboxAccount& built);

  // The truth of the whole document: an empty object or a null cannot run.
  bool counts_as_true() const { return counts_as_true_; }
  bool is_object() const { return !not_an_object_.has_value(); }
  // The JSON type of the document, as its reader names it: "object", "array".
  std::string type_name() const { return not_an_object_.value_or("object"); }

  // Every accessor below throws std::runtime_error "配置文档不是 JSON 对象
  // ..." for a document that is not an object, as the document's reader did.
  bool mark_as_read() const;
  bool deliver_parked() const;
  // Whether the attachments of a message matched by `rule` skip bytes
  // already filed into their folder: the rule's skip_duplicates when it has
  // one, else the top-level key's; nullptr reads the top level alone.
  bool skip_duplicates(const FilterRule* rule) const;
  // The rules; not present when the key is absent or false by the truth
  // rule.
  const Checked<std::vector<FilterRule>>& email_filters() const;
  // How many values email_filters holds, for the start's count line: the
  // rules of a list, the members of an object, 1 for a single value.
  std::size_t email_filter_count() const;
  // The mapping in document order; not present when absent or false.
  const Checked<std::vector<MappingEntry>>& content_mapping() const;

  const std::vector<AccountKeyProblem>& account_problems() const;
  // Throws std::runtime_error with the first problem's refusal line.
  MailboxAccount mailbox_account() const;

  const PasswordSettings& password() const;
  // Whether the file has an oauth2 key (of any value).
  bool uses_oauth2() const;
  // The oauth2 object read and checked; throws std::runtime_error as
  // read_oauth2_settings does.
  Oauth2Settings oauth2() const;

  // Whether the file asks for chat alerts (an alerts key, true by the truth
  // rule).
  bool uses_alerts() const;
  // The alerts object read and checked; throws std::runtime_error as
  // read_alert_settings does.
  AlertSettings alerts() const;
  // What a run leaves for monitoring: the wait before a reminder about
  // parked attachments, and the cap of the pause of logins after a refused
  // one (zero: off). Absent keys give the defaults of the table; a refused
  // value throws std::runtime_error with its refusal.
  std::chrono::minutes parked_reminder_threshold() const;
  std::chrono::minutes login_backoff_cap() const;
  // The first refusal among those keys: the run stops before it connects.
  const Refusal* run_record_refusal() const;

  // The top-level keys the table's reader converts.
  const KeyValues& keys() const;

  // The mailbox shared with people (config/mailbox_policy.h). Throws
  // std::runtime_error with the refusal of the first top-level value that
  // cannot be used.
  const MailboxPolicy& mailbox_policy() const;
  // A digest of email_filters and content_mapping as written: another one
  // means that mail judged before must be judged again.
  const std::string& rules_fingerprint() const;

 private:
  void readable(std::string_view key) const;
  void read_run_record_keys(const ConfigDocument& document);

  std::optional<std::string> not_an_object_;
  bool counts_as_true_ = false;
  KeyValues keys_;
  Checked<std::vector<FilterRule>> email_filters_;
  std::size_t email_filter_count_ = 0;
  Checked<std::vector<MappingEntry>> content_mapping_;
  std::vector<AccountKeyProblem> account_problems_;
  std::optional<MailboxAccount> account_;
  std::string account_refusal_;
  PasswordSettings password_;
  bool uses_oauth2_ = false;
  std::optional<Oauth2Settings> oauth2_;
  std::string oauth2_refusal_;
  std::optional<MailboxPolicy> mailbox_policy_;
  std::string mailbox_policy_refusal_;
  std::string rules_fingerprint_;
  bool uses_alerts_ = false;
  std::optional<AlertSettings> alerts_;
  std::string alerts_refusal_;
  Checked<std::chrono::minutes> parked_reminder_threshold_;
  Checked<std::chrono::minutes> login_backoff_cap_;
};

}  // namespace orvane
