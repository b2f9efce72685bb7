#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/mailbox_account.h"

namespace orvane {

// The program takes no arguments; a scheduler starts it without any. Given
// some, it makes no pass: it prints its usage and returns the exit status,
// 0 for a request for help or the version (/?, -h, --help, --version), 3 for
// anything else (named on standard error). nullopt without arguments: the
// pass goes ahead.
std::optional<int> answer_arguments(const std::vector<std::string>& args);

// The usage text: version, the server, port and account in force (or why
// they are not known), and how the program is used. `where` says where the
// values came from.
std::string program_usage(const std::string& where, const std::optional<MailboxAccount>& account,
                          const std::optional<std::string>& problem);

}  // namespace orvane
