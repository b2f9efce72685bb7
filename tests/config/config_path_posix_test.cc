/*
 * Checks that the default configuration path is email_config.json in the running executable's own
 * folder, taken here from the Linux link /proc/self/exe.
 */
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "config/config_loader.h"

namespace orvane {
namespace {

TEST(GetConfigPath, LiesBesideTheExecutable) {
  const std::string path = get_config_path();
  EXPECT_TRUE(path.ends_with("/email_config.json")) << path;
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace orvane
