#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"
#include "config/subfolder_template.h"

namespace orvane {

// Where a matched message's attachments are meant to go: the rule's
// directory, else the one the content mapping picks from the body text (as
// configured); nullopt when neither names one. Logs the choice.
std::optional<std::string> choose_target_directory(const std::optional<std::string>& filter_directory,
                                                   std::string_view body, const Settings& settings);

// Where the attachments go under a rule's subfolder.
struct SubfolderTarget {
  // The target with the subfolder below it; nullopt when there is no target
  // (the fallback folders keep the subfolder all the same).
  std::optional<std::string> target;
  // The subfolder made for this message: "2026\\12".
  std::string subfolder;
};

// `target` with `subfolder` made for a message of receive stamp `stamp` and
// From header `from` joined below it. Logs the subfolder.
SubfolderTarget with_subfolder(const std::optional<std::string>& target, const SubfolderTemplate& subfolder,
                               std::string_view stamp, std::string_view from);

}  // namespace orvane
