#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Makes every write past `limit` bytes fail as on a full disk, for as long as
// it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = saved_;
    lowered.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lowered);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  void (*previous_handler_)(int) = nullptr;
};

TEST(WriteFileAtomically, FailedWriteKeepsTheEarlierFile) {
  testing::TempDir dir;
  const fs::path path = dir / "invoice.pdf";
  testing::write_file(path, "the good copy of an earlier run");
  {
    FileSizeLimit disk_full(1000);
    EXPECT_THROW(write_file_atomically(path, std::string(5000, 'x')), std::system_error);
  }
  EXPECT_EQ(testing::read_file(path), "the good copy of an earlier run");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A link at the name must never carry the write to the file it points to,
// nor create one where a dangling link points.
TEST(WriteNewFile, NeverWritesThroughALink) {
  testing::TempDir dir;
  testing::write_file(dir / "precious.xlsx", "the only copy");
  fs::create_symlink(dir / "precious.xlsx", dir / "to_file");
  fs::create_symlink(dir / "created_through_link", dir / "dangling");
  for (const char* link : {"to_file", "dangling"}) {
    SCOPED_TRACE(link);
    write_new_file(dir / link, "test");
    EXPECT_FALSE(fs::is_symlink(dir / link));
    EXPECT_EQ(testing::read_file(dir / link), "test");
  }
  EXPECT_EQ(testing::read_file(dir / "precious.xlsx"), "the only copy");
  EXPECT_FALSE(fs::exists(dir / "created_through_link"));
}

}  // namespace
}  // namespace orvane
