#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "config/config_document.h"
#include "storage/save_directory.h"

namespace orvane {

// The save directory for one message's attachments, made to exist. A target
// that opens with "\\" is a network share: it is created when missing and
// probed by writing and removing "test_write.tmp"; when either fails,
// "attachments_backup" in the working directory is used instead. Any other
// target (and none) is a local path created with its parents; when that or
// the backup cannot be made, "attachments_emergency" is used. Logs each step.
// Throws only when not even the emergency directory can be made.
SaveDirectory ensure_directory_exists(const std::optional<std::string>& target,
                                      const ConfigDocument* config = nullptr);

// Logs that share log-in is no longer done here and returns true: the
// account that runs the program must have access to the share.
bool authenticate_network_path(const ConfigDocument& config, std::string_view path);

}  // namespace orvane
