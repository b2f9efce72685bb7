#include "message/receive_stamp.h"

namespace orvane {

// Kept apart from the stamp logic so that code which never parses a message
// links without the parser.
std::string receive_datetime_prefix(const ParsedMessage& message) {
  return receive_datetime_prefix_from(message.root().header("Received"));
}

}  // namespace orvane
