#include "platform/standard_error.h"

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

void write_standard_error(std::string_view utf8) { write_stream(stderr, utf8, "写入标准错误失败"); }

void write_standard_output(std::string_view utf8) { write_stream(stdout, utf8, "写入标准输出失败"); }

}  // namespace orvane
