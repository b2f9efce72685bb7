// The machine's floor for extracting a corpus on one thread: read each
// message, base64-decode every attachment body with the plain decoder, write
// the bytes to the page cache (no flush to the disk) and write 30 flushed log
// lines per message. No parsing, no names, no decisions: what is left when
// everything but moving and decoding the bytes is taken away.
//
// With --stderr every log line also goes to standard error, flushed, as the
// run log's records do: that floor holds the same number of writes per line
// as a real run. With --flush the files of each message are flushed to the
// disk together once they are all written, and then their folder, as a run
// with mark_as_read does before it marks the message.
//
//   orvane_floor_bench [--stderr] [--flush] MAIL_DIR OUT_DIR LOG_FILE
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "mime/base64.h"
#include "platform/process.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  bool to_stderr = false;
  bool flush = false;
  for (; argc > 1 && std::string_view(argv[1]).starts_with("--"); --argc, ++argv) {
    if (std::string_view(argv[1]) == "--stderr") to_stderr = true;
    if (std::string_view(argv[1]) == "--flush") flush = true;
  }
  if (argc != 4) {
    std::fputs("usage: orvane_floor_bench [--stderr] [--flush] MAIL_DIR OUT_DIR LOG_FILE\n", stderr);
    return 2;
  }
  // The same allocator settings as the programs: fresh pages for every
  // message are a cost of the process, not of the work.
  orvane::reuse_freed_memory();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(argv[1])) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::FILE* log = std::fopen(argv[3], "a");
  if (!log) return 1;
  const fs::path out_dir = argv[2];
  const int out_fd = ::open(out_dir.c_str(), O_RDONLY | O_DIRECTORY);
  if (out_fd < 0) return 1;
  std::vector<int> written;
  for (const fs::path& file : files) {
    std::string bytes(fs::file_size(file), '\0');
    std::ifstream(file, std::ios::binary).read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    std::size_t at = 0;
    int index = 0;
    while ((at = bytes.find("Content-Disposition: attachment", at)) != std::string::npos) {
      const std::size_t begin = bytes.find("\r\n\r\n", at) + 4;
      const std::size_t end = bytes.find("\r\n--", begin);
      const std::string decoded = orvane::decode_base64(std::string_view(bytes).substr(begin, end - begin));
      const fs::path target = out_dir / (file.stem().string() + "_" + std::to_string(++index));
      const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
      if (fd < 0 || ::write(fd, decoded.data(), decoded.size()) != static_cast<ssize_t>(decoded.size())) return 1;
      written.push_back(fd);
      at = end;
    }
    for (const int fd : written) {
      if (flush && ::fsync(fd) != 0) return 1;
      ::close(fd);
    }
    if (flush && !written.empty() && ::fsync(out_fd) != 0) return 1;
    written.clear();
    for (int line = 0; line < 30; ++line) {
      char stamp[32];
      const std::time_t now = std::time(nullptr);
      std::tm local{};
      localtime_r(&now, &local);
      std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
      char record[512];
      const int size = std::snprintf(record, sizeof record, "[%s] [INFO] [floor.cc:%d] 正在处理邮件 %s\n", stamp, line,
                                     file.c_str());
      if (size < 0) return 1;
      const std::size_t length = std::min(static_cast<std::size_t>(size), sizeof record - 1);
      if (to_stderr) {
        std::fwrite(record, 1, length, stderr);
        std::fflush(stderr);
      }
      std::fwrite(record, 1, length, log);
      std::fflush(log);
    }
  }
  return std::fclose(log) == 0 ? 0 : 1;
}
