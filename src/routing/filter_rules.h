#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace orvane {

struct FilterVerdict {
  bool matched = false;
  // The matching rule's directory, normalised; nullopt when nothing matched
  // or the rule's directory is null.
  std::optional<std::string> directory;
  // What decided a match, for tools that explain a verdict: the rule's
  // position in `email_filters` (counted from 0) and the keyword as
  // configured. nullopt when nothing matched.
  std::optional<std::size_t> rule_index;
  std::optional<std::string> keyword;
  // The matching rule, for the keys that the filing reads; it lives as long
  // as the settings judged by. nullptr when nothing matched.
  const FilterRule* rule = nullptr;
};

// Judges a message against `email_filters`; the first rule whose sender and
// one keyword occur wins. Logs the verdict. Throws std::exception for a rule
// value of the wrong JSON type that the judgement reaches (the caller logs
// it).
FilterVerdict check_email_filter(std::string_view sender, std::string_view subject, std::string_view content,
                                 const Settings& settings);

}  // namespace orvane
