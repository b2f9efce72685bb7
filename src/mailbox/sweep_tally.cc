/*
 * Groups parked files by fallback kind, target and folder: two messages with 2 and 3 files for the
 * same place give one entry with messages 2 and files 5.
 */
#include "mailbox/sweep_tally.h"

#include <algorithm>

namespace orvane {

void SweepTally::add_fallback(bool emergency, const std::string& target, const std::string& folder, std::size_t files) {
  auto it = std::find_if(fallbacks.begin(), fallbacks.end(), [&](const Fallback& f) {
    return f.emergency == emergency && f.target == target && f.folder == folder;
  });
  // insert() may reallocate the vector, so its returned iterator replaces the old one.
  if (it == fallbacks.end()) it = fallbacks.insert(fallbacks.end(), Fallback{emergency, target, folder, 0, 0});
  ++it->messages;
  it->files += files;
}

std::size_t SweepTally::parked_files() const {
  std::size_t files = 0;
  for (const Fallback& fallback : fallbacks) files += fallback.files;
  return files;
}

}  // namespace orvane
