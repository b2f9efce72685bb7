#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "config/config_document.h"
#include "config/resource_path.h"

namespace orvane {

// A configuration file that cannot be found, read or parsed. The run ends
// with its description on standard error.
class ConfigLoadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads email_config.json as strict UTF-8 JSON, retrying once with the
// directory escape repair after a syntax failure. Returns whatever JSON value
// the file holds; throws ConfigLoadError (or the file system's error) when
// the file is missing, unreadable, not UTF-8 or not JSON even after the
// repair. Logs each step.
ConfigDocument load_email_config();

// The same, from an explicit path (the companion tools take one).
ConfigDocument load_email_config_from(const std::string& path);

// What load_email_config_from read, and how.
struct LoadedConfig {
  ConfigDocument document;
  // The JSON reader's description of the first failure when the document
  // came from the escape repair; nullopt when the file parsed as written.
  std::optional<std::string> repaired_after;
};

// load_email_config_from with the way the file was read, for tools that
// report on the file. Same log lines, same failures.
LoadedConfig load_config_file(const std::string& path);

}  // namespace orvane
