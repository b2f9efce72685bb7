#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The saved file names of one message's attachments. Two attachments of one
// message must not land on the same file, and no name may exceed what the
// host's file system takes.
class SavedFileNames {
 public:
  // "{stamp}_{name}" for a file in `directory`. When this message already
  // wrote a file of that name, " (2)", " (3)", ... go before the extension.
  // Where the name would be too long for the host, code points go from the
  // end of the name's stem, the extension kept.
  std::string choose(std::string_view stamp, std::string_view name, const std::filesystem::path& directory) const;

  // Notes a name that a write of this message has put on disk.
  void record_written(std::string file_name);

 private:
  std::vector<std::string> written_;
  // Per folder and asked-for name, the number the last choice settled on.
  // Every lower number was taken then and still is, so each attachment of a
  // message with thousands of one name does not try them all again.
  mutable std::map<std::string, int, std::less<>> last_number_;
};

}  // namespace orvane
