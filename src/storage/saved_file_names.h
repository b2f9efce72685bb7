#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orvane {

// The saved file names of one message's attachments. Two attachments of one
// message must not land on the same file, and no name may exceed what the
// host's file system takes.
class SavedFileNames {
 public:
  // "{stamp}_{name}" for a file in `directory`. When this message already
  // wrote a file of that name, " (2)", " (3)", ... go before the extension
  // (one of at most 16 code points). Where the name would be too long for
  // the host, code points go from the end of the name's stem, the extension
  // kept; a name never ends in a dot or space. A name `usable` refuses (one
  // that another file in the folder holds) is passed over like a name this
  // message wrote. Throws std::runtime_error when the host's name limit
  // leaves no room for a number, and what `usable` throws.
  using Usable = std::function<bool(const std::string& file_name)>;
  std::string choose(std::string_view stamp, std::string_view name, const std::filesystem::path& directory,
                     const Usable& usable = {}) const;

  // Notes a name that a write of this message has put on disk.
  void record_written(std::string_view file_name);

 private:
  // file_name_key of every name written.
  std::unordered_set<std::string> written_;
  // Per folder and asked-for name, the number the last choice settled on.
  // Every lower number was taken then and still is, so each attachment of a
  // message with thousands of one name does not try them all again.
  mutable std::map<std::string, int, std::less<>> last_number_;
};

}  // namespace orvane
