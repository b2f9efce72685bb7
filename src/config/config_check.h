#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_document.h"
#include "config/config_keys.h"
#include "config/mailbox_account.h"
#include "config/settings.h"

namespace orvane {

// One thing wrong or doubtful in email_config.json.
struct ConfigProblem {
  enum class Severity {
    error,    // the run stops, messages fail, or a rule can never do anything
    warning,  // ignored or probably not what was meant
  };
  Severity severity;
  // Where: a key, a rule counted from 1 as the run log counts them, or a line.
  std::string where;
  std::string what;
};

// Problems of a loaded document: wrong types, rules that can never match,
// mistyped keys ("$schema" and keys that begin with "_", comments, are taken
// as meant), values that counted differently than they read, and
// control characters that single backslashes turned into.
std::vector<ConfigProblem> check_config_document(const ConfigDocument& document);
// The same for a program built with `built` as its server, port and account.
std::vector<ConfigProblem> check_config_document(const ConfigDocument& document, const MailboxAccount& built);

struct ConfigCheck {
  std::string path;
  // The loader's reason when the file could not be loaded at all.
  std::optional<std::string> load_failure;
  std::vector<ConfigProblem> problems;
  // What was loaded, for checks made elsewhere.
  std::optional<Settings> settings{};

  bool has_errors() const;
};

// Loads `path` with the run's own loader and checks what it read.
ConfigCheck check_config_file(const std::string& path);

// The report for standard output, a line per problem and a closing count.
std::string format_config_check(const ConfigCheck& check);

}  // namespace orvane
