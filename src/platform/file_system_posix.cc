/*
 * Implements the file-system operations with POSIX calls and std::filesystem, and turns refusals
 * into std::system_error through fail. A path with a NUL never reaches the calls that look at,
 * read, create or remove something: the yes-or-no and size queries answer as if nothing were
 * there, the rest throw through refuse_nul. Files are read through a ReadOnlyFile, and both
 * readers allow for the file changing between the look at its size and the last read.
 */
#include "platform/file_system.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "platform/path.h"

namespace orvane {
namespace fs = std::filesystem;
namespace {

// Searches the whole native string, because c_str() handed to a system call would end at the first
// NUL.
bool holds_nul(const fs::path& path) { return path.native().find('\0') != std::string::npos; }

// Takes the error as an argument instead of reading errno, which building the message could
// change.
[[noreturn]] void fail(std::error_code ec, std::string_view what, const fs::path& path) {
  throw std::system_error(ec, fmt::format("{} {}", what, path_to_utf8(path)));
}

// Owns a descriptor. A failed open may be wrapped too: the negative value is kept for the caller
// to test and is not closed.
struct ReadOnlyFile {
  explicit ReadOnlyFile(int descriptor) : fd(descriptor) {}
  ~ReadOnlyFile() {
    if (fd >= 0) ::close(fd);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  const int fd;
};

// What stands at `path`, links followed; "nothing there" is an answer, any
// other refusal to look throws.
fs::file_status status_of(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  // A missing path can set ec as well, but its type is then not_found; an error with a different
  // type is a real refusal.
  if (ec && status.type() != fs::file_type::not_found) fail(ec, "无法访问", path);
  return status;
}

}  // namespace

void refuse_nul(const fs::path& path) {
  if (holds_nul(path)) {
    throw std::system_error(std::make_error_code(std::errc::invalid_argument), "路径中含有空字符 (U+0000)");
  }
}

bool path_exists(const fs::path& path) { return !holds_nul(path) && fs::exists(status_of(path)); }

bool folder_exists(const fs::path& path) { return !holds_nul(path) && fs::is_directory(status_of(path)); }

std::optional<std::uintmax_t> stored_file_size(const fs::path& path) {
  if (holds_nul(path)) return std::nullopt;
  struct stat data {};
  if (::stat(path.c_str(), &data) != 0) {
    // ENOTDIR means that a component on the way is not a folder, as in a.txt/b, so nothing can be
    // at the path.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    fail(std::error_code(errno, std::generic_category()), "无法读取文件大小", path);
  }
  if (S_ISDIR(data.st_mode)) fail(std::make_error_code(std::errc::is_a_directory), "无法读取文件大小", path);
  return static_cast<std::uintmax_t>(data.st_size);
}

bool file_holds(const fs::path& path, std::string_view bytes) {
  if (holds_nul(path)) return false;
  struct stat data {};
  if (::stat(path.c_str(), &data) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    fail(std::error_code(errno, std::generic_category()), "无法访问", path);
  }
  if (!S_ISREG(data.st_mode)) return false;
  // Settles most mismatches without opening the file.
  if (static_cast<std::uintmax_t>(data.st_size) != bytes.size()) return false;
  // Non-blocking: should a pipe have taken the file's place meanwhile, it
  // must not hold the run.
  const ReadOnlyFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.fd < 0) fail(std::error_code(errno, std::generic_category()), "无法读取文件", path);
  const int fd = file.fd;
  // At most 1 MiB is held at a time: 2.5 MiB of bytes take at least three reads. Empty bytes skip
  // the loop and leave only the check for end of file.
  std::string piece(std::min<std::size_t>(bytes.size(), 1 << 20), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t got = ::read(fd, piece.data(), std::min(piece.size(), bytes.size() - done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(std::error_code(errno, std::generic_category()), "无法读取文件", path);
    if (got == 0) return false;  // shorter than it said
    if (bytes.compare(done, static_cast<std::size_t>(got), piece.data(), static_cast<std::size_t>(got)) != 0) {
      return false;
    }
    done += static_cast<std::size_t>(got);
  }
  // A file that has grown since stat still has a byte to give here, and so does not match.
  char extra = 0;
  return ::read(fd, &extra, 1) == 0;
}

std::optional<std::string> read_regular_file(const fs::path& path, std::uintmax_t max_bytes) {
  refuse_nul(path);
  // O_NONBLOCK lets the open of a pipe return without a writer, so that the type check below can
  // refuse it. O_NOFOLLOW concerns only the last component; links among the folders above are
  // still followed.
  const ReadOnlyFile file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
  if (file.fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    // ELOOP: a symbolic link at the name.
    fail(std::error_code(errno, std::generic_category()), errno == ELOOP ? "不读取符号链接" : "无法打开文件", path);
  }
  struct stat data {};
  // Asks the open descriptor, not the path, so type and size belong to the very file that is read
  // even if the name is replaced meanwhile.
  if (::fstat(file.fd, &data) != 0) fail(std::error_code(errno, std::generic_category()), "无法读取文件", path);
  if (!S_ISREG(data.st_mode)) fail(std::make_error_code(std::errc::invalid_argument), "不是普通文件", path);
  const auto too_large = [&] {
    fail(std::make_error_code(std::errc::file_too_large), fmt::format("文件超过 {} 字节", max_bytes), path);
  };
  if (static_cast<std::uintmax_t>(data.st_size) > max_bytes) too_large();
  std::string bytes(static_cast<std::size_t>(data.st_size), '\0');
  std::size_t done = 0;
  // The file may grow while it is read: one byte beyond the cap tells.
  for (;;) {
    // A full buffer doubles, up to one byte over the cap. With max_bytes 10000 and a file of 6000,
    // the buffer grows to min(10001, 12000) = 10001 and the next read returns 0. Should the file
    // grow until all 10001 are filled, the next pass throws.
    if (done == bytes.size()) {
      if (bytes.size() > max_bytes) too_large();
      bytes.resize(std::min<std::uintmax_t>(max_bytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
    }
    const ssize_t got = ::read(file.fd, bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(std::error_code(errno, std::generic_category()), "无法读取文件", path);
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (done > max_bytes) too_large();
  // Cuts off the unused end of the buffer, also when the file turned out shorter than fstat said.
  bytes.resize(done);
  return bytes;
}

NameLook look_at_name(const fs::path& path) {
  refuse_nul(path);
  struct stat data {};
  // An injected error takes the place of lstat, which is then skipped, and its value goes through
  // the same branches as an errno.
  int error = file_step_fault(FileStep::look, path).value();
  if (error == 0 && ::lstat(path.c_str(), &data) != 0) error = errno;
  if (error == ENOENT) return {NameLook::State::absent};
  const std::error_code code(error, std::generic_category());
  // Comes before the general failure so that callers can catch this case by its type and try a
  // shorter name.
  if (error == ENAMETOOLONG) throw NameTooLong(code, fmt::format("文件名过长 {}", path_to_utf8(path)));
  if (error != 0) fail(code, "无法访问", path);
  if (!S_ISREG(data.st_mode)) return {NameLook::State::other};
  // Widened to 64 bits before multiplying: 5 s and 20 ns give 5000000020, more than 32 bits hold.
  const std::int64_t modified =
      static_cast<std::int64_t>(data.st_mtim.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(data.st_mtim.tv_nsec);
  return {NameLook::State::file, static_cast<std::uintmax_t>(data.st_size), modified};
}

void make_directory(const fs::path& path) {
  refuse_nul(path);
  std::error_code ec;
  // A folder already there returns false without an error, so ec decides and the result is
  // ignored.
  fs::create_directory(path, ec);
  if (ec) fail(ec, "无法创建目录", path);
}

void make_directories(const fs::path& path) {
  refuse_nul(path);
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) fail(ec, "无法创建目录", path);
}

void remove_file(const fs::path& path) {
  refuse_nul(path);
  // unlink reports a missing file as ENOENT, where fs::remove would return false without an error.
  // A symbolic link is removed itself, not its target.
  if (::unlink(path.c_str()) != 0) fail(std::error_code(errno, std::generic_category()), "无法删除文件", path);
}

std::size_t file_name_limit(const std::filesystem::path& directory) {
  // Asked for every saved file, nearly always of the folder asked last; the
  // answer belongs to the file system, which does not change under a folder
  // during a run.
  static std::string last_directory;
  // 0 means that nothing is cached yet; only positive limits are stored.
  static std::size_t last_limit = 0;
  if (last_limit != 0 && directory.native() == last_directory) return last_limit;
  const long limit = ::pathconf(directory.c_str(), _PC_NAME_MAX);
  // pathconf gives -1 both on failure and when there is no fixed limit. The fallback is not
  // cached, so the next call asks again.
  if (limit <= 0) return 255;
  last_directory = directory.native();
  last_limit = static_cast<std::size_t>(limit);
  return last_limit;
}

std::size_t file_name_units(std::string_view name) { return name.size(); }

std::string file_name_key(std::string_view name) { return std::string(name); }

}  // namespace orvane
