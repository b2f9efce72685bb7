#pragma once

#include <string>

namespace orvane {

// orvane-replay --check-connection: what a pass needs, tried without
// filing or marking anything. Reads the configuration at `config_path` as a
// run does, logs in (ID and all) and examines the inbox read-only, counting
// its unseen messages, then looks at every folder of the rules and of the
// content mapping as a dry run does, writing and removing the probe file in
// each share folder that is there. The report goes to standard output, the
// run log's lines to standard error. Returns 0 when everything a pass needs
// works, 1 when something does not, 2 when the configuration cannot be
// loaded.
int check_connection(const std::string& config_path);

}  // namespace orvane
