#include "platform/process.h"

#if __has_include(<malloc.h>)
#include <malloc.h>  // mallopt, and __GLIBC__ where the C library is glibc's
#endif

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace orvane {
namespace {

void write_stream(std::FILE* stream, std::string_view utf8, const char* what) {
  // Through stdio rather than write(2), so that these bytes keep their place
  // among anything else the process writes to the stream.
  errno = 0;
  const std::size_t written = std::fwrite(utf8.data(), 1, utf8.size(), stream);
  if (std::fflush(stream) != 0 || written != utf8.size()) {
    const int code = errno != 0 ? errno : EIO;
    std::clearerr(stream);
    throw std::system_error(code, std::generic_category(), what);
  }
}

}  // namespace

std::filesystem::path executable_dir() { return std::filesystem::read_symlink("/proc/self/exe").parent_path(); }

std::string host_name() {
  char name[256] = "";
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

void reuse_freed_memory() {
#if defined(__GLIBC__)
  // Above the largest reply we accept, so that no message buffer gets pages
  // of its own (which free() unmaps), and the heap is not trimmed after each
  // message either. Other C libraries keep their own habits.
  constexpr int kLargerThanAnyMessage = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kLargerThanAnyMessage);
  mallopt(M_TRIM_THRESHOLD, kLargerThanAnyMessage);
#endif
}

const std::string_view kTextLineEnd = "\n";

void write_standard_error(std::string_view utf8) { write_stream(stderr, utf8, "写入标准错误失败"); }

void write_standard_output(std::string_view utf8) { write_stream(stdout, utf8, "写入标准输出失败"); }

}  // namespace orvane
