#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/settings.h"

namespace orvane {

// Where a matched message's attachments are meant to go: the rule's
// directory, else the one the content mapping picks from the body text (as
// configured); nullopt when neither names one. Logs the choice.
std::optional<std::string> choose_target_directory(const std::optional<std::string>& filter_directory,
                                                   std::string_view body, const Settings& settings);

}  // namespace orvane
