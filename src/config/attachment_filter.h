#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane {

// A rule's "attachments": which attachments of a matched message it files.
// Patterns are file names with "*" and "?", case ignored; sizes are bytes of
// the decoded attachment. An empty filter files everything.
struct AttachmentFilter {
  std::vector<std::string> include;  // empty: every name
  std::vector<std::string> exclude;  // wins over include
  std::optional<std::uint64_t> min_size;
  std::optional<std::uint64_t> max_size;

  bool filters_anything() const { return !include.empty() || !exclude.empty() || min_size || max_size; }
};

}  // namespace orvane
