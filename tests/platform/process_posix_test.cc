// Standard error redirected to a file gets the UTF-8 bytes as they are.
#include "platform/process.h"

#include <cstdio>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

TEST(WriteStandardError, FileGetsTheUtf8Bytes) {
  test_support::TempDir dir;
  const std::filesystem::path path = dir / "stderr.txt";
  std::fflush(stderr);
  const int saved = ::dup(2);
  const int file = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ::dup2(file, 2);
  ::close(file);
  write_standard_error("发票 2024\n");
  ::dup2(saved, 2);
  ::close(saved);
  EXPECT_EQ(test_support::read_file(path), "发票 2024\n");
}

}  // namespace
}  // namespace orvane
