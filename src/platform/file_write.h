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

// Who may read a file written here.
enum class FileAccess {
  // As the folder and the process's defaults give.
  usual,
  // Only the file's owner, from the moment the file exists (POSIX mode 0600).
  // On Windows the folder's access rules apply: what must stay secret there
  // is written protected with DPAPI instead.
  owner_only,
};

// Puts `bytes` at `path` so that the path never holds a partial file: they go
// to a new temporary file in the same folder, which is flushed as `flush`
// says and then renamed over `path`, replacing any file there. On any failure the
// temporary file is removed and an earlier file at `path` stays as it was.
// Polls the console interrupt between chunks and then throws
// InterruptRequested, after the same clean-up. Throws std::system_error.
void write_file_atomically(const std::filesystem::path& path, std::string_view bytes, Flush flush = Flush::to_disk,
                           FileAccess access = FileAccess::usual);

// Makes files already in place (written with Flush::by_system) survive a
// crash of the machine, all together: the writing of every file is started
// before any is waited for, then each folder that holds one is flushed once,
// so that the new names last too. About one disk commit for the lot instead
// of one per file. A file system that cannot sync is taken as done. Throws
// std::system_error.
void flush_to_disk(const std::vector<std::filesystem::path>& paths);

// The size of the pieces written between two looks at the interrupt flag.
inline constexpr std::size_t WRITE_CHUNK_SIZE = 1 << 20;

}  // namespace orvane
