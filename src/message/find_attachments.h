#pragma once

#include <string>
#include <vector>

#include "mime/parsed_message.h"

namespace orvane {

// One attachment of a message: its part and its decoded file name.
struct Attachment {
  const MimePart* part;
  std::string name;
};

// Walks the message for the parts that carry a file name and pass one of the
// attachment tests, in walk order, logging each part looked at. The parts
// stay valid while the message lives. Lets through a file name that cannot
// be decoded.
std::vector<Attachment> find_attachments(const ParsedMessage& message);

}  // namespace orvane
