#include "routing/filter_rules.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config_keys.h"
#include "config/directory_path.h"
#include "log/run_log.h"
#include "text/lowered_search.h"
#include "text/unicode.h"

namespace orvane {
namespace {

// A value of the wrong JSON type stops the judgement where it is used; the
// refusal names the rule and the key, so the mistake can be found in the
// file.
std::string rule_sender(const ConfigDocument& rule, std::size_t index) {
  const ConfigDocument* sender = find_key(rule, kRuleSenderKey);
  if (sender == nullptr) return {};
  require_type(*sender, kRuleSenderType, rule_key_place(index, kRuleSenderKey));
  return to_lower(sender->get_ref<const std::string&>());
}

// The rule's directory, normalised; nullopt for null, which leaves the choice
// to the content mapping just like "".
std::optional<std::string> rule_directory(const ConfigDocument& rule, std::size_t index) {
  const ConfigDocument* directory = find_key(rule, kRuleDirectoryKey);
  if (directory == nullptr) return std::string();
  if (directory->is_null()) return std::nullopt;
  require_type(*directory, kRuleDirectoryType, rule_key_place(index, kRuleDirectoryKey));
  return normalize_directory_path(directory->get_ref<const std::string&>());
}

// Goes through the rules in order and returns the first whose sender occurs
// in `message_sender` and for one of whose keywords `occurs` says yes, with
// its directory, and the rule's sender as compared. Throws where a value it
// reads has the wrong JSON type.
struct RuleMatch {
  FilterVerdict verdict;
  std::string sender;
};

template <typename Occurs>
std::optional<RuleMatch> walk_rules(const ConfigDocument& filters, const std::string& message_sender, Occurs occurs) {
  for (std::size_t index = 0; index < filters.size(); ++index) {
    const ConfigDocument& rule = filters[index];
    require_type(rule, kFilterRuleType, rule_place(index));
    const std::string wanted_sender = rule_sender(rule, index);
    if (wanted_sender.empty() || message_sender.find(wanted_sender) == std::string::npos) continue;

    const ConfigDocument* keywords = find_key(rule, kRuleKeywordsKey);
    if (keywords == nullptr) continue;
    // A single text in place of the list would otherwise be read letter by
    // letter; refuse it instead of guessing.
    require_type(*keywords, kRuleKeywordsType, rule_key_place(index, kRuleKeywordsKey));
    for (std::size_t k = 0; k < keywords->size(); ++k) {
      const ConfigDocument& keyword = (*keywords)[k];
      require_type(keyword, kRuleKeywordType, rule_keyword_place(index, k));
      const std::string& keyword_text = keyword.get_ref<const std::string&>();
      if (!occurs(keyword_text)) continue;
      return RuleMatch{{true, rule_directory(rule, index), index, keyword_text}, wanted_sender};
    }
  }
  return std::nullopt;
}

}  // namespace

FilterVerdict check_email_filter(std::string_view sender, std::string_view subject, std::string_view content,
                                 const ConfigDocument& config) {
  const ConfigDocument* filters = email_filters(config);
  if (filters == nullptr) {
    log_message("未配置邮件过滤条件");
    return {};
  }
  require_type(*filters, kEmailFiltersType, kEmailFiltersKey);

  // Subject and body, lower-cased and joined by a space, are searched for
  // every keyword of the rules whose sender matches. The body may be tens of
  // megabytes, so the keywords are gathered first by a walk that asks for
  // none, and the text is then lower-cased and searched once, a piece at a
  // time. The second walk decides as if each keyword had been looked for in
  // its turn: the same rule wins, and a value of the wrong type fails the
  // call only where the rules are read that far.
  const std::string message_sender = to_lower(sender);
  std::vector<std::string> keywords;
  try {
    walk_rules(*filters, message_sender, [&](const std::string& keyword) {
      keywords.push_back(keyword);
      return false;
    });
  } catch (const std::exception&) {
    // The deciding walk reaches the same value if no keyword before it occurs.
  }
  LoweredSearch search(keywords);
  search.add(subject);
  search.add(" ");
  search.add(content);
  const std::vector<bool> found = search.found();

  std::size_t asked = 0;
  std::optional<RuleMatch> match =
      walk_rules(*filters, message_sender, [&](const std::string&) { return found.at(asked++); });
  if (!match) {
    log_message("邮件不匹配任何过滤条件");
    return {};
  }
  log_message(fmt::format("邮件匹配过滤条件 - 发件人: {}, 关键词: '{}'", match->sender, *match->verdict.keyword));
  return std::move(match->verdict);
}

}  // namespace orvane
