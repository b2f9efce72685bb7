#pragma once

#include <string_view>
#include <vector>

#include "config/config_document.h"

// The keys of email_config.json. Every reader (the run, the sweep, the
// handling, the configuration check) reads a key through these, so its name
// and what its absence means are written once.
namespace orvane {

inline constexpr std::string_view MAIL_PASSWORD_KEY = "mail_password";
inline constexpr std::string_view EMAIL_FILTERS_KEY = "email_filters";
inline constexpr std::string_view CONTENT_MAPPING_KEY = "content_mapping";
inline constexpr std::string_view MARK_AS_READ_KEY = "mark_as_read";

// The keys of one rule of email_filters.
inline constexpr std::string_view RULE_SENDER_KEY = "sender";
inline constexpr std::string_view RULE_KEYWORDS_KEY = "keywords";
inline constexpr std::string_view RULE_DIRECTORY_KEY = "directory";

// The keys that the run reads; any other key is ignored by it.
const std::vector<std::string_view>& known_config_keys();
const std::vector<std::string_view>& known_rule_keys();

// Whether matched messages are marked as seen: the truth of mark_as_read,
// false when it is absent. Throws std::runtime_error when `config` is not an
// object, as every accessor here does.
bool mark_as_read(const ConfigDocument& config);

// Whether a password is configured: the truth of mail_password, false when
// it is absent.
bool has_mail_password(const ConfigDocument& config);

// The value of email_filters, or nullptr when there are no rules (the key is
// absent or false by the truth rule). The caller judges its type.
const ConfigDocument* email_filters(const ConfigDocument& config);

// The value of content_mapping, or nullptr when there is no mapping (the
// key is absent or false by the truth rule). The caller judges its type.
const ConfigDocument* content_mapping(const ConfigDocument& config);

}  // namespace orvane
