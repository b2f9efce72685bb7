#include "config/usable_rules.h"

#include "config/config_keys.h"

namespace orvane {
namespace {

// Every message the walk brings to this rule fails there.
bool stops_every_message(const ConfigDocument& rule) {
  if (!kFilterRuleType.holds(rule)) return true;
  const ConfigDocument* sender = find_key(rule, kRuleSenderKey);
  return sender != nullptr && !kRuleSenderType.holds(*sender);
}

bool can_match(const ConfigDocument& rule) {
  const ConfigDocument* sender = find_key(rule, kRuleSenderKey);
  if (sender == nullptr || !sender->is_string() || sender->get_ref<const std::string&>().empty()) return false;
  const ConfigDocument* keywords = find_key(rule, kRuleKeywordsKey);
  // Keywords are read in order, so a keyword of another type fails every
  // message that gets past the ones before it: only a text in front can
  // ever be found.
  return keywords != nullptr && kRuleKeywordsType.holds(*keywords) && !keywords->empty() &&
         kRuleKeywordType.holds(keywords->front());
}

}  // namespace

RulesUse rules_use(const ConfigDocument& config) {
  const ConfigDocument* filters = email_filters(config);
  if (filters == nullptr) return RulesUse::none;
  if (!kEmailFiltersType.holds(*filters)) return RulesUse::not_a_list;
  for (const ConfigDocument& rule : *filters) {
    if (stops_every_message(rule)) break;
    if (can_match(rule)) return RulesUse::usable;
  }
  return RulesUse::none_can_match;
}

}  // namespace orvane
