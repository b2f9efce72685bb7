#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane {

// A command line that orvane-replay cannot follow; the text says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReplayOptions {
  std::optional<std::string> config_path;  // --config; else beside the executable
  bool save = false;                       // --save
  std::optional<std::string> log_path;     // --log
  bool check_config = false;               // --check-config
  bool fix_encoding = false;               // --fix-encoding, with --check-config
  bool authorize = false;                  // --authorize
  bool protect_password = false;           // --protect-password
  bool protect_client_secret = false;      // --protect-client-secret
  bool protect_alert_secret = false;       // --protect-alert-secret
  bool check_connection = false;           // --check-connection
  bool register_event_source = false;      // --register-event-source
  bool list_parked = false;                // --list-parked
  bool status = false;                     // --status
  bool help = false;                       // -h, --help
  bool version = false;                    // --version
  // .eml files, folders, Maildirs; with --list-parked or --status, the
  // working folder
  std::vector<std::string> inputs;
};

// Reads the arguments after the program name. Options take their value as
// the next argument or after "=" ("--config=x.json"); "--" ends the options.
// Throws UsageError for an unknown or repeated option, a missing value, no
// input, inputs together with --check-config, or --fix-encoding without it.
ReplayOptions parse_replay_options(const std::vector<std::string>& args);

// The --help text.
std::string replay_usage();

}  // namespace orvane
