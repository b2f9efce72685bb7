#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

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
  // message wrote, and offered again first to the next attachment of the
  // same name, which may hold that file's bytes. Throws std::runtime_error
  // when the host's name limit leaves no room for a number, and what
  // `usable` throws.
  using Usable = std::function<bool(const std::string& file_name)>;
  std::string choose(std::string_view stamp, std::string_view name, const std::filesystem::path& directory,
                     const Usable& usable = {}) const;

  // The folder refused a name chosen for `name` as too long although it
  // fits the host's count (a share that counts UTF-8 bytes, as Linux file
  // systems do, behind a host that counts UTF-16 units): from now on names
  // for `name` in `directory` are cut further, the same way on every host:
  // first to 255 UTF-8 bytes, then to half the stem's code points, again
  // each time. Throws std::runtime_error when no stem is left to cut.
  void shorten(std::string_view stamp, std::string_view name, const std::filesystem::path& directory);

  // Notes a name that a write of this message has put on disk.
  void record_written(std::string_view file_name);

 private:
  struct Series {
    // The number the last choice settled on. Every lower number was taken
    // then and still is, so each attachment of a message with thousands of
    // one name does not try them all again.
    int last_number = 1;
    // How much further than the host's limit names are cut (see shorten).
    int cut = 0;
    // Names passed over because another file held them, in order.
    std::vector<std::string> passed_over;
  };
  Series& series(std::string_view name, const std::filesystem::path& directory) const;
  std::string candidate(std::string_view stamp, std::string_view name, const std::filesystem::path& directory,
                        int number, int cut) const;

  // file_name_key of every name written.
  std::unordered_set<std::string> written_;
  // Per folder and asked-for name.
  mutable std::map<std::string, Series, std::less<>> series_;
};

}  // namespace orvane
