#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/save_directory.h"

// Which bytes were filed into a folder already, so that the same attachment
// sent again (a reminder, a copy to a second address) is not written a
// second time. Each folder's index is a small file of its own in the working
// folder; it remembers names, sizes, times and digests, never bytes, and is
// only a memory: deleting it costs at most a file filed twice.
namespace orvane {

// The folder of the indexes, in the working folder.
inline constexpr std::string_view kFiledIndexFolder = "filed_index";

// The most files one folder's index remembers; the oldest go first. A
// reminder comes within weeks, and even a folder that takes a hundred
// invoices a day is remembered for most of a month (a month folder for
// ever), while the file stays a few hundred kilobytes that a message reads
// and writes whole.
inline constexpr std::size_t kFiledIndexCap = 2000;

// The largest index read. kFiledIndexCap entries of the longest names fit
// with room to spare; anything larger is not a file this program wrote.
inline constexpr std::uintmax_t kFiledIndexMaxBytes = std::uintmax_t{4} << 20;

// One file filed into the folder.
struct FiledEntry {
  // Its name in the folder.
  std::string file;
  std::uintmax_t size = 0;
  // When it was last written, as look_at_name gives it.
  std::int64_t modified = 0;
  // SHA-256 of its bytes, lower-case hex.
  std::string sha256;
};

class FiledIndex {
 public:
  // The index of the folder `directory` from the working folder. One that
  // cannot be read, is too large or holds a damaged line is one log line
  // and an empty index (replaced at the next save). Never fails outward.
  static FiledIndex open(const SaveDirectory& directory);

  // The name of the file in the folder that holds the bytes of `sha256` and
  // `size`, when it is still there with the size and time it was filed
  // with. An entry whose file is gone or was changed since is forgotten; a
  // folder that cannot be looked at right now gives nullopt, so the
  // attachment is filed again rather than lost.
  std::optional<std::string> earlier_file(std::string_view sha256, std::uintmax_t size);

  // Remembers `file`, just written into the folder with the bytes of
  // `sha256`, as it now stands there; nothing when it cannot be looked at.
  void record(std::string_view file, std::string_view sha256);

  // Writes the index back when it changed: written whole under a temporary
  // name and then put in place, so a crash leaves the old index or the new
  // one. A failure is one log line; the files are filed all the same.
  void save();

  // The index file of the folder whose text is `directory_text`.
  static std::filesystem::path file_for(std::string_view directory_text);

  const std::vector<FiledEntry>& entries() const { return entries_; }

 private:
  SaveDirectory directory_{LocalPath(".")};
  std::filesystem::path file_;
  std::vector<FiledEntry> entries_;
  bool changed_ = false;
};

}  // namespace orvane
