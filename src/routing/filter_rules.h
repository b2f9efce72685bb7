#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_document.h"

namespace orvane {

struct FilterVerdict {
  bool matched = false;
  // The matching rule's directory, normalised; nullopt when nothing matched
  // or the rule's directory is null.
  std::optional<std::string> directory;
};

// Judges a message against `email_filters`; the first rule whose sender and
// one keyword occur wins. Logs the verdict. Throws std::exception for rule
// values of the wrong JSON type (the caller logs them).
FilterVerdict check_email_filter(std::string_view sender, std::string_view subject, std::string_view content,
                                 const ConfigDocument& config);

}  // namespace orvane
