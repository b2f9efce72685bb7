#include "platform/standard_error.h"

#include <cerrno>
#include <cstdio>
#include <system_error>

namespace orvane {

void write_standard_error(std::string_view utf8) {
  // Through stdio rather than write(2), so that these bytes keep their place
  // among anything else the process writes to stderr.
  errno = 0;
  const std::size_t written = std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  if (std::fflush(stderr) != 0 || written != utf8.size()) {
    const int code = errno != 0 ? errno : EIO;
    std::clearerr(stderr);
    throw std::system_error(code, std::generic_category(), "写入标准错误失败");
  }
}

}  // namespace orvane
