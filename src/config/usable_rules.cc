#include "config/usable_rules.h"

namespace orvane {
namespace {

// Every message the walk brings to this rule fails there.
bool stops_every_message(const FilterRule& rule) {
  return rule.not_an_object.has_value() || rule.keys.refusal(kRuleSenderKey) != nullptr;
}

bool can_match(const FilterRule& rule) {
  if (rule.sender().empty()) return false;
  // Keywords are read in order, so a keyword of another type fails every
  // message that gets past the ones before it: only a text in front can
  // ever be found.
  if (rule.keys.refusal(kRuleKeywordsKey) != nullptr) return false;
  const std::vector<Checked<std::string>>& keywords = rule.keywords();
  return !keywords.empty() && keywords.front().refusal() == nullptr;
}

}  // namespace

RulesUse rules_use(const Settings& settings) {
  const Checked<std::vector<FilterRule>>& filters = settings.email_filters();
  if (!filters.present()) return RulesUse::none;
  if (filters.refusal() != nullptr) return RulesUse::not_a_list;
  for (const FilterRule& rule : filters.get()) {
    if (stops_every_message(rule)) break;
    if (can_match(rule)) return RulesUse::usable;
  }
  return RulesUse::none_can_match;
}

}  // namespace orvane
