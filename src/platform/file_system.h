#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// The few file-system operations that saving attachments needs, on host
// paths (see path.h), and file names as the host's file systems count and
// compare them. On Windows the operations use extended-length paths, so deep
// folders on network shares work past MAX_PATH. A path that holds a NUL
// character is refused: the host's API would cut it there and act on another
// file.
namespace orvane {

// True when a file or folder is at `path`, false when nothing is (a missing
// folder on the way counts as nothing, and so does a name with a NUL, which
// no file can have). Throws std::system_error when the file system refuses to
// look.
bool path_exists(const std::filesystem::path& path);

// True when a folder is at `path`; false when nothing or something else is
// there. Throws std::system_error when the file system refuses to look.
bool folder_exists(const std::filesystem::path& path);

// Size in bytes of the file at `path`, or nothing when nothing is there (as
// path_exists). Throws std::system_error when a folder is there or the file
// system refuses to look.
std::optional<std::uintmax_t> stored_file_size(const std::filesystem::path& path);

// Whether a file at `path` holds exactly `bytes`: sizes are compared first,
// then the contents piece by piece. False when nothing, a folder or anything
// but a file is there. Throws std::system_error when the file system refuses
// to look or the file cannot be read.
bool file_holds(const std::filesystem::path& path, std::string_view bytes);

// The whole content of the file at `path`. Throws std::system_error.
std::string read_whole_file(const std::filesystem::path& path);

// The whole content of the file at `path`, for a file that others may have
// put there: only a plain file is read, never through a symbolic link (a
// reparse point on Windows), never waiting (a pipe at the name is refused at
// once), and never more than `max_bytes`. Nothing there: nullopt. Throws
// std::system_error for anything else at the name, a larger file or a
// failed read.
std::optional<std::string> read_regular_file(const std::filesystem::path& path, std::uintmax_t max_bytes);

// What a look at one name in a folder found.
struct NameLook {
  enum class State {
    absent,  // the file system said plainly that nothing is there
    file,    // a regular file, of `size` bytes
    other,   // a folder, a link or anything else that is not a plain file
  };
  State state;
  std::uintmax_t size = 0;
  // For a file: when it was last written, in the host's own units (POSIX
  // nanoseconds, Windows 100-nanosecond ticks): compared, never shown.
  std::int64_t modified = 0;
};

// Thrown where the file system refuses a name as too long for it.
class NameTooLong : public std::system_error {
 public:
  using std::system_error::system_error;
};

// What stands at `path`, a link seen as itself. Only a definite "no such
// file" counts as absent: any other refusal to look (an I/O error, a share
// that cannot be reached for a moment) throws std::system_error, since a
// name taken for free may be another file's. Throws NameTooLong when the
// name is refused as too long.
NameLook look_at_name(const std::filesystem::path& path);

// Creates the folder `path`, one level; a folder already there is no failure,
// anything else there is. Throws std::system_error.
void make_directory(const std::filesystem::path& path);

// Creates the folder `path` with every missing folder above it; folders
// already there are no failure. Throws std::system_error.
void make_directories(const std::filesystem::path& path);

// Removes the file at `path`. Throws std::system_error, also when nothing is
// there.
void remove_file(const std::filesystem::path& path);

// Throws std::system_error (invalid argument) when `path` holds a NUL
// character; every operation on a host path checks this first.
void refuse_nul(const std::filesystem::path& path);

// The steps of saving a file at which a test can make the file system fail
// (or act, as a second writer would) without a failing disk.
enum class FileStep {
  look,        // look_at_name
  stage,       // creating a new file under a temporary name (StagedFile)
  rename_new,  // giving a written file its name without replacing
  link,        // the same by a hard link, where the rename cannot
};
// Called before each step with the path it is about to act on; an error it
// returns is taken as the file system's answer at that step. Empty by
// default.
using FileStepFault = std::function<std::error_code(FileStep step, const std::filesystem::path& path)>;
// Installs `fault` for the whole process (tests only); returns the one before.
FileStepFault set_file_step_fault(FileStepFault fault);
// The error that the installed fault gives for this step; none without one.
std::error_code file_step_fault(FileStep step, const std::filesystem::path& path);

// The longest file name (one path component) that the file system holding
// `directory` takes, in the units of file_name_units: 255 bytes on common
// POSIX file systems, 255 UTF-16 units on NTFS and SMB shares.
std::size_t file_name_limit(const std::filesystem::path& directory);

// The length of a UTF-8 file name in the host's units: bytes on POSIX, UTF-16
// code units on Windows. 200 Chinese characters are 600 bytes but 200 units.
std::size_t file_name_units(std::string_view name);

// `prefix + stem + tail`, shortened where it would not fit into `directory`:
// whole code points go from the end of `stem` first, and from the end of
// `tail` only when no stem is left. `prefix` always stays. Linear in the
// length of the name.
std::string fit_file_name(std::string_view prefix, std::string_view stem, std::string_view tail,
                          const std::filesystem::path& directory);

// A key under which two file names are equal exactly when they name the same
// file in one folder: the name itself on POSIX; on Windows the name in upper
// case, since NTFS compares names without regard to case.
std::string file_name_key(std::string_view name);

}  // namespace orvane
