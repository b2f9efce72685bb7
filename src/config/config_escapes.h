#pragma once

#include <string_view>
#include <vector>

#include "config/config_document.h"
#include "config/config_check.h"

namespace orvane {

// Backslash problems in the text of a file that did not parse as written:
// each `directory` value the repair rewrites (placed by rule when
// `document`, the repaired document, shows which one, and with the value to
// write instead), and, when `load_failed`, values of other keys whose
// backslashes JSON refuses and the repair leaves alone. Lines count from 1.
std::vector<ConfigProblem> check_config_escapes(std::string_view text, const ConfigDocument* document,
                                                bool load_failed);

}  // namespace orvane
