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
  if (type.holds(value)) return;
  const bool spaced = !where.empty() && static_cast<unsigned char>(where.back()) < 0x80 && where.back() != ' ';
  throw std::runtime_error(fmt::format("{}{}{}", where, spaced ? " " : "", wrong_type_text(type, value)));
}

std::string rule_place(std::size_t rule_index) {
  return fmt::format("{} 第 {} 条规则", kEmailFiltersKey, rule_index + 1);
}

std::string rule_key_place(std::size_t rule_index, std::string_view key) {
  return fmt::format("{}的 \"{}\"", rule_place(rule_index), key);
}

std::string rule_keyword_place(std::size_t rule_index, std::size_t keyword_index) {
  return fmt::format("{} 第 {} 项", rule_key_place(rule_index, kRuleKeywordsKey), keyword_index + 1);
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
