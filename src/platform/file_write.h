#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

namespace orvane {

// Creates a new file at `path`, writes `bytes` as they are and closes it. A
// file or a symbolic link (a reparse point on Windows) already at the name is
// removed first, the link itself and never what it points to, and the new
// file is made without following one that appears meanwhile: the write can
// never land in another file. Throws std::system_error, also when a folder is
// at the name; whatever a failed write left in the file stays there.
void write_new_file(const std::filesystem::path& path, std::string_view bytes);

// Whether write_file_atomically waits for the bytes to reach the disk.
enum class Flush {
  // Before the rename: the file survives a crash of the machine as soon as
  // the call returns. Costs a disk commit per file (most of the time of a
  // small attachment).
  to_disk,
  // Left to the operating system: a crash of the process still leaves either
  // the old file or the whole new one, a crash of the machine may lose it.
  by_system,
};

// How a staged file takes its name.
enum class Publish {
  // Only where nothing stands: a file another writer put there meanwhile is
  // never replaced.
  new_name,
  // Over the file there, only while it holds exactly the staged bytes,
  // compared right before: a file of other bytes is never replaced.
  over_same_bytes,
  // Over whatever file is there. Only for the program's own files (a cache,
  // a token it renews), never for a file that holds someone's data.
  replacing,
};

// Who may read a file written here.
enum class FileAccess {
  // As the folder and the process's defaults give.
  usual,
  // Only the file's owner, from the moment the file exists (POSIX mode 0600).
  // On Windows the folder's access rules apply: what must stay secret there
  // is written protected with DPAPI instead.
  owner_only,
};

// A new file written under a temporary name in its folder and then given its
// name, so that the name never holds a partial file. Removed again unless
// published.
class StagedFile {
 public:
  // Writes `bytes` into a new temporary file in `folder`, flushed as `flush`
  // says. Polls the console interrupt between chunks and then throws
  // InterruptRequested, the temporary file removed. Throws std::system_error.
  StagedFile(const std::filesystem::path& folder, std::string_view bytes, Flush flush,
             FileAccess access = FileAccess::usual);
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Gives the file the name `path` (in the folder it was staged in) as
  // `how` says. False when the name is not to be had (something stands
  // there; for over_same_bytes: anything but a file of `bytes`): the file
  // stays staged for another name. Throws NameTooLong when the name is
  // refused as too long, and std::system_error when the file system fails or
  // can take a new name only by replacing (neither a rename that refuses to
  // replace nor a hard link).
  bool publish(const std::filesystem::path& path, Publish how, std::string_view bytes);

  // Removes the staged file now, so that a caller learns when it cannot be
  // removed (the destructor cannot say). Throws std::system_error.
  void discard();

 private:
  std::filesystem::path path_;
  bool published_ = false;
};

// Stages `bytes` (see StagedFile) and publishes them at `path` as `how`
// says; false, nothing left behind, when the name is not to be had.
bool write_file_atomically(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::to_disk,
                           Publish how = Publish::new_name, FileAccess access = FileAccess::usual);

// Makes files already in place (written with Flush::by_system) survive a
// crash of the machine, all together: the writing of every file is started
// before any is waited for, then each folder that holds one is flushed once,
// so that the new names last too. About one disk commit for the lot instead
// of one per file. A file system that cannot sync is taken as done. Throws
// std::system_error.
void flush_to_disk(const std::vector<std::filesystem::path>& paths);

// The size of the pieces written between two looks at the interrupt flag.
inline constexpr std::size_t kWriteChunkSize = 1 << 20;

}  // namespace orvane
