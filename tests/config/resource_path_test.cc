#include "config/resource_path.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/path.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// Restores the working directory when it goes.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
  ~WorkingDirectory() { fs::current_path(previous_); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  fs::path previous_;
};

// A scheduler starts the program from any folder; its configuration is still
// the one beside the executable. The test executable stands in for it.
TEST(ConfigPath, LiesBesideTheExecutableWhateverTheWorkingDirectory) {
  const fs::path exe_dir = path_from_utf8(ORVANE_TEST_EXE_DIR);
  test_support::TempDir elsewhere("工作 目录");
  const WorkingDirectory cwd(elsewhere.path());
  ASSERT_FALSE(fs::equivalent(fs::current_path(), exe_dir));

  EXPECT_TRUE(fs::equivalent(executable_dir(), exe_dir));
  const std::string config = get_config_path();
  const fs::path config_path = path_from_utf8(config);
  EXPECT_TRUE(config_path.is_absolute()) << config;
  EXPECT_EQ(path_to_utf8(config_path.filename()), "email_config.json");
  EXPECT_TRUE(fs::equivalent(config_path.parent_path(), exe_dir)) << config;
}

TEST(ResourcePath, JoinsWithOneSeparator) {
  const std::string dir = path_to_utf8(executable_dir());
  const std::string path = get_resource_path("email_config.json");
  ASSERT_TRUE(path.starts_with(dir)) << path;
  const std::string rest = path.substr(dir.size());
  EXPECT_TRUE(rest == "/email_config.json" || rest == "\\email_config.json") << path;
}

}  // namespace
}  // namespace orvane
