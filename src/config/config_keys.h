#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "config/config_document.h"

// The keys of email_config.json. Every reader (the run, the sweep, the
// handling, the configuration check) reads a key through these, so its name
// and what its absence means are written once.
namespace orvane {

inline constexpr std::string_view MAIL_PASSWORD_KEY = "mail_password";
// The password protected at rest for the account that runs the program
// (Windows' DPAPI, base64); used instead of mail_password when present.
inline constexpr std::string_view MAIL_PASSWORD_PROTECTED_KEY = "mail_password_protected";
inline constexpr std::string_view EMAIL_FILTERS_KEY = "email_filters";
inline constexpr std::string_view CONTENT_MAPPING_KEY = "content_mapping";
inline constexpr std::string_view MARK_AS_READ_KEY = "mark_as_read";
// Override the server, port and account the program was built with.
inline constexpr std::string_view IMAP_SERVER_KEY = "imap_server";
inline constexpr std::string_view IMAP_PORT_KEY = "imap_port";
inline constexpr std::string_view EMAIL_KEY = "email";
// An object that replaces LOGIN with an OAuth2 bearer token; its keys below.
inline constexpr std::string_view OAUTH2_KEY = "oauth2";

inline constexpr std::string_view OAUTH2_PROVIDER_KEY = "provider";
inline constexpr std::string_view OAUTH2_FLOW_KEY = "flow";
inline constexpr std::string_view OAUTH2_TENANT_KEY = "tenant";
inline constexpr std::string_view OAUTH2_CLIENT_ID_KEY = "client_id";
inline constexpr std::string_view OAUTH2_CLIENT_SECRET_KEY = "client_secret";
// The secret protected as mail_password_protected is; it wins over client_secret.
inline constexpr std::string_view OAUTH2_CLIENT_SECRET_PROTECTED_KEY = "client_secret_protected";
inline constexpr std::string_view OAUTH2_TOKEN_URL_KEY = "token_url";
inline constexpr std::string_view OAUTH2_SCOPE_KEY = "scope";
inline constexpr std::string_view OAUTH2_DEVICE_CODE_URL_KEY = "device_code_url";
inline constexpr std::string_view OAUTH2_AUTHORIZE_URL_KEY = "authorize_url";
inline constexpr std::string_view OAUTH2_FLOW_CLIENT_CREDENTIALS = "client_credentials";
inline constexpr std::string_view OAUTH2_FLOW_REFRESH_TOKEN = "refresh_token";

// The keys of one rule of email_filters.
inline constexpr std::string_view RULE_SENDER_KEY = "sender";
inline constexpr std::string_view RULE_KEYWORDS_KEY = "keywords";
inline constexpr std::string_view RULE_DIRECTORY_KEY = "directory";

// The JSON type a key's value must have. The run refuses a value of another
// type (the filter rules and the content mapping with "{where}{expected}，
// 实际为 {type}"), and the configuration check reports it with what it
// costs; both take the rule from here, so a key's rule is written once.
struct ValueType {
  std::string_view expected;  // as the messages say it: "应为文本列表"
  bool (*holds)(const ConfigDocument& value);
};

inline constexpr ValueType MAIL_PASSWORD_TYPE{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType MAIL_PASSWORD_PROTECTED_TYPE{"应为文本（orvane-replay --protect-password 输出的值）",
                                                        [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType EMAIL_FILTERS_TYPE{"应为规则列表",
                                              [](const ConfigDocument& v) { return v.is_array(); }};
inline constexpr ValueType FILTER_RULE_TYPE{"应为对象", [](const ConfigDocument& v) { return v.is_object(); }};
inline constexpr ValueType RULE_SENDER_TYPE{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType RULE_KEYWORDS_TYPE{"应为文本列表",
                                              [](const ConfigDocument& v) { return v.is_array(); }};
inline constexpr ValueType RULE_KEYWORD_TYPE{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
// null leaves the choice of folder to content_mapping, as "" does.
inline constexpr ValueType RULE_DIRECTORY_TYPE{"应为文本或 null",
                                               [](const ConfigDocument& v) { return v.is_string() || v.is_null(); }};
inline constexpr ValueType CONTENT_MAPPING_TYPE{"应为对象",
                                                [](const ConfigDocument& v) { return v.is_object(); }};
inline constexpr ValueType MAPPING_DIRECTORY_TYPE{"应为文本",
                                                  [](const ConfigDocument& v) { return v.is_string(); }};
inline constexpr ValueType OAUTH2_TYPE{"应为对象", [](const ConfigDocument& v) { return v.is_object(); }};
// Every key inside oauth2.
inline constexpr ValueType OAUTH2_TEXT_TYPE{"应为文本", [](const ConfigDocument& v) { return v.is_string(); }};
// The run reads any value by the truth rule; only the check asks for this.
inline constexpr ValueType MARK_AS_READ_TYPE{"应为 true 或 false",
                                             [](const ConfigDocument& v) { return v.is_boolean(); }};

inline constexpr ValueType IMAP_SERVER_TYPE{"应为文本（主机名或 IP 地址）",
                                            [](const ConfigDocument& v) { return v.is_string(); }};
// A number written as text ("993") is refused rather than read: every other
// number of the file is a JSON number too. The range is checked apart.
inline constexpr ValueType IMAP_PORT_TYPE{"应为 1 到 65535 的整数",
                                          [](const ConfigDocument& v) { return v.is_number_integer(); }};
inline constexpr ValueType EMAIL_TYPE{"应为文本（登录名，通常是邮箱地址）",
                                      [](const ConfigDocument& v) { return v.is_string(); }};

// "{expected}，实际为 {type name of value}": how the refusals and the
// check's reports name a value of the wrong type.
std::string wrong_type_text(const ValueType& type, const ConfigDocument& value);

// Throws std::runtime_error "{where}{wrong_type_text}" unless `value` holds
// `type`; `where` names the value as the run log does.
void require_type(const ConfigDocument& value, const ValueType& type, std::string_view where);

// The keys that the run reads; any other key is ignored by it.
const std::vector<std::string_view>& known_config_keys();
const std::vector<std::string_view>& known_rule_keys();
const std::vector<std::string_view>& known_oauth2_keys();

// Whether matched messages are marked as seen: the truth of mark_as_read,
// false when it is absent. Throws std::runtime_error when `config` is not an
// object, as every accessor here does.
bool mark_as_read(const ConfigDocument& config);

// The value of email_filters, or nullptr when there are no rules (the key is
// absent or false by the truth rule). The caller judges its type.
const ConfigDocument* email_filters(const ConfigDocument& config);

// The value of content_mapping, or nullptr when there is no mapping (the
// key is absent or false by the truth rule). The caller judges its type.
const ConfigDocument* content_mapping(const ConfigDocument& config);

}  // namespace orvane
