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

// make_save_directory's directory.
SaveDirectory ensure_directory_exists(const std::optional<std::string>& target, const ConfigDocument* config = nullptr);

// Logs that share log-in is no longer done here and returns true: the
// account that runs the program must have access to the share.
bool authenticate_network_path(const ConfigDocument& config, std::string_view path);

}  // namespace orvane
