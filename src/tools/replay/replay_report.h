#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "config/settings.h"
#include "handling/handle_message.h"

namespace orvane {

// How one message file fared.
struct MessageOutcome {
  std::string path;
  // nullopt when the handling failed.
  std::optional<HandledMessage> handled;
  // Why the handling failed, as the run log has it.
  std::string failure;
};

// The report that orvane-replay prints on standard output: a block per
// message and a closing summary, in the language of the run log.
class ReplayReport {
 public:
  // `saving`: the messages were handled with AttachmentAction::save.
  ReplayReport(const Settings& settings, bool saving) : settings_(settings), saving_(saving) {}

  // The block for one message, headed "[index/total] path"; counts it.
  std::string message(const MessageOutcome& outcome, std::size_t index, std::size_t total);

  // One closing line with the totals, and a second one for the inputs that
  // could not be read (their reasons go to standard error).
  std::string summary(std::size_t unreadable_inputs) const;

 private:
  std::string verdict_line(const HandledMessage& handled) const;
  std::string plan_lines(const HandledMessage& handled);
  std::string saved_lines(const HandledMessage& handled);
  // What a run would do to the message in the mailbox beyond the seen mark:
  // leave it, flag it, move it; "" when the configuration asks nothing of
  // the kind.
  std::string mailbox_line(const HandledMessage& handled) const;

  Settings settings_;
  bool saving_;
  std::size_t messages_ = 0;
  std::size_t matched_ = 0;
  std::size_t failed_ = 0;
  std::size_t files_ = 0;
};

}  // namespace orvane
