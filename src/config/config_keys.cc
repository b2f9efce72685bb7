#include "config/config_keys.h"

#include <stdexcept>

#include <fmt/format.h>

namespace orvane {
namespace {

const ConfigDocument* present_and_true(const ConfigDocument& config, std::string_view key) {
  const ConfigDocument* value = find_key(config, key);
  return value != nullptr && counts_as_true(*value) ? value : nullptr;
}

}  // namespace

std::string wrong_type_text(const ValueType& type, const ConfigDocument& value) {
  return fmt::format("{}，实际为 {}", type.expected, value.type_name());
}

void require_type(const ConfigDocument& value, const ValueType& type, std::string_view where) {
  if (!type.holds(value)) throw std::runtime_error(fmt::format("{}{}", where, wrong_type_text(type, value)));
}

const std::vector<std::string_view>& known_config_keys() {
  static const std::vector<std::string_view> keys = {
      MAIL_PASSWORD_KEY, MAIL_PASSWORD_PROTECTED_KEY, EMAIL_FILTERS_KEY, CONTENT_MAPPING_KEY, MARK_AS_READ_KEY,
      IMAP_SERVER_KEY,   IMAP_PORT_KEY,               EMAIL_KEY,         OAUTH2_KEY};
  return keys;
}

const std::vector<std::string_view>& known_rule_keys() {
  static const std::vector<std::string_view> keys = {RULE_SENDER_KEY, RULE_KEYWORDS_KEY, RULE_DIRECTORY_KEY};
  return keys;
}

const std::vector<std::string_view>& known_oauth2_keys() {
  static const std::vector<std::string_view> keys = {
      OAUTH2_PROVIDER_KEY, OAUTH2_FLOW_KEY,  OAUTH2_TENANT_KEY,          OAUTH2_CLIENT_ID_KEY,    OAUTH2_CLIENT_SECRET_KEY,
      OAUTH2_CLIENT_SECRET_PROTECTED_KEY,
      OAUTH2_TOKEN_URL_KEY, OAUTH2_SCOPE_KEY, OAUTH2_DEVICE_CODE_URL_KEY, OAUTH2_AUTHORIZE_URL_KEY};
  return keys;
}

bool mark_as_read(const ConfigDocument& config) { return config_flag(config, MARK_AS_READ_KEY, false); }

const ConfigDocument* email_filters(const ConfigDocument& config) {
  return present_and_true(config, EMAIL_FILTERS_KEY);
}

const ConfigDocument* content_mapping(const ConfigDocument& config) {
  return present_and_true(config, CONTENT_MAPPING_KEY);
}

}  // namespace orvane
