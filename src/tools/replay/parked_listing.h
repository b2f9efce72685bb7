#pragma once

#include <filesystem>
#include <string>

namespace orvane {

// What --list-parked shows.
struct ParkedListing {
  std::string text;
  // A journal could not be read at all.
  bool unreadable = false;
};

// The attachments parked in the fallback folders of the working folder
// `work`: for each, its name, size and target, and whether the parked file
// is gone or no longer of the recorded size; damaged journal lines with
// their reasons. Reads only.
ParkedListing list_parked(const std::filesystem::path& work);

}  // namespace orvane
