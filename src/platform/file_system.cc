/*
 * Holds the file operations that need no host-specific calls: reading a whole file, the fault hook
 * for tests, and fitting names. Name lengths come from file_name_units and file_name_limit, which
 * each host defines for itself, so the shortening here works the same in bytes or UTF-16 units.
 */
#include "platform/file_system.h"

#include <cerrno>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "platform/path.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// A function-local static is built on first use, so the hook is ready however early it is asked
// for.
FileStepFault& installed_fault() {
  static FileStepFault fault;
  return fault;
}

// The longest start of `text`, cut between code points, that takes at most
// `room` units.
std::string_view longest_start_within(std::string_view text, std::size_t room) {
  std::size_t used = 0;
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t start = pos;
    next_code_point(text, pos);
    used += file_name_units(text.substr(start, pos - start));
    // With room 5 and three code points of 2 units, used runs 2, 4, 6; the loop stops there and
    // end still marks the second.
    if (used > room) break;
    end = pos;
  }
  return text.substr(0, end);
}

}  // namespace

std::string read_whole_file(const std::filesystem::path& path) {
  refuse_nul(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::system_error(errno, std::generic_category(), fmt::format("无法打开文件 {}", path_to_utf8(path)));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw std::system_error(EIO, std::generic_category(), fmt::format("无法读取 {}", path_to_utf8(path)));
  return bytes;
}

FileStepFault set_file_step_fault(FileStepFault fault) { return std::exchange(installed_fault(), std::move(fault)); }

std::error_code file_step_fault(FileStep step, const std::filesystem::path& path) {
  // An empty std::function must not be called, hence the test before use.
  const FileStepFault& fault = installed_fault();
  return fault ? fault(step, path) : std::error_code();
}

std::string fit_file_name(std::string_view prefix, std::string_view stem, std::string_view tail,
                          const std::filesystem::path& directory) {
  std::string name = std::string(prefix).append(stem).append(tail);
  const std::size_t limit = file_name_limit(directory);
  if (file_name_units(name) <= limit) return name;
  const std::size_t fixed = file_name_units(prefix);
  const std::size_t tail_units = file_name_units(tail);
  if (fixed + tail_units <= limit) {
    const std::string_view kept = longest_start_within(stem, limit - fixed - tail_units);
    return std::string(prefix).append(kept).append(tail);
  }
  // The sizes are unsigned: a prefix longer than the limit would wrap the subtraction to a huge
  // room, so it gets 0 and the tail is dropped.
  const std::string_view kept = longest_start_within(tail, limit > fixed ? limit - fixed : 0);
  return std::string(prefix).append(kept);
}

}  // namespace orvane
