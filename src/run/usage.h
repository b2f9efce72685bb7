#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/mailbox_account.h"
#include "run/pass_event.h"

namespace orvane {

// The program takes no arguments; a scheduler starts it without any. Given
// some, it makes no pass: it prints its usage and returns the exit status,
// 0 for a request for help or the version (/?, -h, --help, --version), 3 for
// anything else, which is refused on standard error, in the run log and by
// an Event Log entry handed to `report`. nullopt without arguments: the
// pass goes ahead.
std::optional<int> answer_arguments(const std::vector<std::string>& args,
                                    const EventReporter& report = report_to_event_log);

// The usage text: version, the server, port and account in force (or why
// they are not known), and how the program is used. `where` says where the
// values came from.
std::string program_usage(const std::string& where, const std::optional<MailboxAccount>& account,
                          const std::optional<std::string>& problem);

}  // namespace orvane
