#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_document.h"
#include "storage/directory_plan.h"

namespace orvane {

// choose_save_directory with its steps really taken, each logged: the
// directory exists when this returns. With a configuration, the share
// log-in step is logged too. Throws only when not even the emergency
// directory can be made.
DirectoryPlan make_save_directory(const std::optional<std::string>& target, const ConfigDocument* config = nullptr);

// The folder `target` made ready as make_save_directory makes it (created
// with its parents; a share also probed), but logging nothing and never
// falling back: throws std::runtime_error with the reason when the target
// cannot be used.
SaveDirectory make_target_directory(const std::string& target);

// make_save_directory's directory.
SaveDirectory ensure_directory_exists(const std::optional<std::string>& target, const ConfigDocument* config = nullptr);

// Logs that share log-in is no longer done here and returns true: the
// account that runs the program must have access to the share.
bool authenticate_network_path(const ConfigDocument& config, std::string_view path);

}  // namespace orvane
