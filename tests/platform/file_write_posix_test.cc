#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "platform/file_write.h"
#include "support/file_step_fault.h"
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
  test_support::TempDir dir;
  const fs::path path = dir / "invoice.pdf";
  test_support::write_file(path, "the good copy of an earlier run");
  {
    FileSizeLimit disk_full(1000);
    EXPECT_THROW(write_file_atomically(path, std::string(5000, 'x')), std::system_error);
  }
  EXPECT_EQ(test_support::read_file(path), "the good copy of an earlier run");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1);
}

// A link at the name must never carry the write to the file it points to,
// nor create one where a dangling link points.
TEST(WriteNewFile, NeverWritesThroughALink) {
  test_support::TempDir dir;
  test_support::write_file(dir / "precious.xlsx", "the only copy");
  fs::create_symlink(dir / "precious.xlsx", dir / "to_file");
  fs::create_symlink(dir / "created_through_link", dir / "dangling");
  for (const char* link : {"to_file", "dangling"}) {
    SCOPED_TRACE(link);
    write_new_file(dir / link, "test");
    EXPECT_FALSE(fs::is_symlink(dir / link));
    EXPECT_EQ(test_support::read_file(dir / link), "test");
  }
  EXPECT_EQ(test_support::read_file(dir / "precious.xlsx"), "the only copy");
  EXPECT_FALSE(fs::exists(dir / "created_through_link"));
}

// A file system that does not know the flag for a rename that refuses to
// replace (some network shares: EINVAL) gets the name by a hard link, just as
// exclusively; one that can do neither is reported, never replaced.
TEST(StagedFile, WithoutARenameThatRefusesToReplace) {
  struct Case {
    const char* what;
    std::errc link_error;  // errc{} for a link that works
    bool name_taken;
    bool published;
  };
  const Case cases[] = {
      {"a link gives the name", std::errc{}, false, true},
      {"a link refuses a taken name", std::errc{}, true, false},
      {"nor a link", std::errc::operation_not_permitted, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    if (c.name_taken) test_support::write_file(dir / "a.pdf", "the other writer's");
    test_support::ScopedFileStepFault share([&](FileStep step, const fs::path&) {
      if (step == FileStep::rename_new) return std::make_error_code(std::errc::invalid_argument);
      if (step == FileStep::link && c.link_error != std::errc{}) return std::make_error_code(c.link_error);
      return std::error_code();
    });
    if (c.link_error != std::errc{}) {
      try {
        write_file_atomically(dir / "a.pdf", "bytes");
        ADD_FAILURE() << "published by replacing";
      } catch (const std::system_error& e) {
        EXPECT_NE(std::string(e.what()).find("只能以覆盖方式命名文件"), std::string::npos) << e.what();
      }
    } else {
      EXPECT_EQ(write_file_atomically(dir / "a.pdf", "bytes"), c.published);
    }
    EXPECT_EQ(fs::exists(dir / "a.pdf"), c.published || c.name_taken);
    if (c.published) {
      EXPECT_EQ(test_support::read_file(dir / "a.pdf"), "bytes");
    }
    if (c.name_taken) {
      EXPECT_EQ(test_support::read_file(dir / "a.pdf"), "the other writer's");
    }
    int entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) ++entries;
    EXPECT_EQ(entries, c.published || c.name_taken ? 1 : 0);
  }
}

}  // namespace
}  // namespace orvane
