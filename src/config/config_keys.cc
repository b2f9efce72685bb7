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
  static const std::vector<std::string_view> keys = {kMailPasswordKey, kMailPasswordProtectedKey,
                                                     kEmailFiltersKey, kContentMappingKey,
                                                     kMarkAsReadKey,   kImapServerKey,
                                                     kImapPortKey,     kEmailKey,
                                                     kOauth2Key,       kDeliverParkedKey};
  return keys;
}

const std::vector<std::string_view>& known_rule_keys() {
  static const std::vector<std::string_view> keys = {kRuleSenderKey, kRuleKeywordsKey, kRuleDirectoryKey};
  return keys;
}

const std::vector<std::string_view>& known_oauth2_keys() {
  static const std::vector<std::string_view> keys = {kOauth2ProviderKey,      kOauth2FlowKey,
                                                     kOauth2TenantKey,        kOauth2ClientIdKey,
                                                     kOauth2ClientSecretKey,  kOauth2ClientSecretProtectedKey,
                                                     kOauth2TokenUrlKey,      kOauth2ScopeKey,
                                                     kOauth2DeviceCodeUrlKey, kOauth2AuthorizeUrlKey};
  return keys;
}

bool mark_as_read(const ConfigDocument& config) { return config_flag(config, kMarkAsReadKey, false); }

bool deliver_parked(const ConfigDocument& config) { return config_flag(config, kDeliverParkedKey, false); }

const ConfigDocument* email_filters(const ConfigDocument& config) { return present_and_true(config, kEmailFiltersKey); }

const ConfigDocument* content_mapping(const ConfigDocument& config) {
  return present_and_true(config, kContentMappingKey);
}

}  // namespace orvane
