#include "routing/filter_rules.h"

#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/directory_path.h"
#include "log/run_log.h"
#include "text/lowered_search.h"
#include "text/unicode.h"

namespace orvane {
namespace {

// The rule's directory, normalised; nullopt for null, which leaves the choice
// to the content mapping just like "".
std::optional<std::string> rule_directory(const FilterRule& rule) {
  const std::optional<std::string>& directory = rule.directory();
  if (!directory || directory->empty()) return directory;
  return normalize_directory_path(*directory);
}

// Goes through the rules in order and returns the first whose sender occurs
// in `message_sender` and for one of whose keywords `occurs` says yes, with
// the keyword. A value of the wrong type stops the judgement where the run
// reads it (the stage its key is declared with); the refusal names the rule
// and the key, so the mistake can be found in the file. The match points
// into the rules: a value of plain pointers, so that no optional nests in
// another on the way out.
struct RuleMatch {
  const FilterRule* rule;
  const std::string* keyword;
};

template <typename Occurs>
std::optional<RuleMatch> walk_rules(const std::vector<FilterRule>& rules, const std::string& message_sender,
                                    Occurs occurs) {
  for (const FilterRule& rule : rules) {
    rule.require(RuleStage::scanned);
    const std::string wanted_sender = to_lower(rule.sender());
    if (wanted_sender.empty() || message_sender.find(wanted_sender) == std::string::npos) continue;

    rule.require(RuleStage::sender_matched);
    for (const Checked<std::string>& keyword : rule.keywords()) {
      const std::string& keyword_text = keyword.get();
      if (!occurs(keyword_text)) continue;
      rule.require(RuleStage::matched);
      return RuleMatch{&rule, &keyword_text};
    }
  }
  return std::nullopt;
}

}  // namespace

FilterVerdict check_email_filter(std::string_view sender, std::string_view subject, std::string_view content,
                                 const Settings& settings) {
  const Checked<std::vector<FilterRule>>& configured = settings.email_filters();
  if (!configured.present()) {
    log_message("未配置邮件过滤条件");
    return {};
  }
  const std::vector<FilterRule>& filters = configured.get();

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
    walk_rules(filters, message_sender, [&](const std::string& keyword) {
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
  const std::optional<RuleMatch> match =
      walk_rules(filters, message_sender, [&](const std::string&) { return found.at(asked++); });
  if (!match) {
    log_message("邮件不匹配任何过滤条件");
    return {};
  }
  FilterVerdict verdict{true, rule_directory(*match->rule), match->rule->index, *match->keyword, match->rule};
  log_message(
      fmt::format("邮件匹配过滤条件 - 发件人: {}, 关键词: '{}'", to_lower(match->rule->sender()), *match->keyword));
  return verdict;
}

}  // namespace orvane
