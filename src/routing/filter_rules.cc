#include "routing/filter_rules.h"

#include <stdexcept>
#include <string>

#include <fmt/format.h>

#include "config/config_keys.h"
#include "log/run_log.h"
#include "routing/directory_path.h"
#include "text/unicode.h"

namespace orvane {
namespace {

// A value of the wrong JSON type stops the judgement where it is used; the
// description names the rule (counted from 1, as a user reads the list) and
// the key, so the mistake can be found in the file.
[[noreturn]] void refuse(std::size_t rule_index, std::string_view what, const ConfigDocument& value) {
  throw std::runtime_error(
      fmt::format("email_filters 第 {} 条规则{}，实际为 {}", rule_index + 1, what, value.type_name()));
}

std::string rule_sender(const ConfigDocument& rule, std::size_t index) {
  const ConfigDocument* sender = find_key(rule, RULE_SENDER_KEY);
  if (sender == nullptr) return {};
  if (!sender->is_string()) refuse(index, "的 \"sender\" 应为文本", *sender);
  return to_lower(sender->get_ref<const std::string&>());
}

// The rule's directory, normalised; nullopt for null, which leaves the choice
// to the content mapping just like "".
std::optional<std::string> rule_directory(const ConfigDocument& rule, std::size_t index) {
  const ConfigDocument* directory = find_key(rule, RULE_DIRECTORY_KEY);
  if (directory == nullptr) return std::string();
  if (directory->is_null()) return std::nullopt;
  if (!directory->is_string()) refuse(index, "的 \"directory\" 应为文本或 null", *directory);
  return normalize_directory_path(directory->get_ref<const std::string&>());
}

}  // namespace

FilterVerdict check_email_filter(std::string_view sender, std::string_view subject, std::string_view content,
                                 const ConfigDocument& config) {
  const ConfigDocument* filters = email_filters(config);
  if (filters == nullptr) {
    log_message("未配置邮件过滤条件");
    return {};
  }
  if (!filters->is_array()) {
    throw std::runtime_error(fmt::format("email_filters 应为规则列表，实际为 {}", filters->type_name()));
  }

  const std::string search_text = to_lower(fmt::format("{} {}", subject, content));
  const std::string message_sender = to_lower(sender);
  for (std::size_t index = 0; index < filters->size(); ++index) {
    const ConfigDocument& rule = (*filters)[index];
    if (!rule.is_object()) refuse(index, "应为对象", rule);
    const std::string wanted_sender = rule_sender(rule, index);
    if (wanted_sender.empty() || message_sender.find(wanted_sender) == std::string::npos) continue;

    const ConfigDocument* keywords = find_key(rule, RULE_KEYWORDS_KEY);
    if (keywords == nullptr) continue;
    // A single text in place of the list would otherwise be read letter by
    // letter; refuse it instead of guessing.
    if (!keywords->is_array()) refuse(index, "的 \"keywords\" 应为文本列表", *keywords);
    for (std::size_t k = 0; k < keywords->size(); ++k) {
      const ConfigDocument& keyword = (*keywords)[k];
      if (!keyword.is_string()) {
        refuse(index, fmt::format("的 \"keywords\" 第 {} 项应为文本", k + 1), keyword);
      }
      const std::string& keyword_text = keyword.get_ref<const std::string&>();
      if (search_text.find(to_lower(keyword_text)) == std::string::npos) continue;
      std::optional<std::string> directory = rule_directory(rule, index);
      log_message(fmt::format("邮件匹配过滤条件 - 发件人: {}, 关键词: '{}'", wanted_sender, keyword_text));
      return {true, std::move(directory), index, keyword_text};
    }
  }
  log_message("邮件不匹配任何过滤条件");
  return {};
}

}  // namespace orvane
