/*
 * Checks that fit_file_name joins prefix, stem and tail into a name the given folder can take,
 * cutting the stem first and the tail once no stem is left, and that same_file_name tells names
 * apart.
 */
#include "platform/file_names.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

constexpr const char* kNoLongNames =
    "this host's file system takes fewer Chinese characters in a name than Windows does (Wine on ext4)";

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(FitFileName, KeepsANameThatFits) {
  testing::TempDir dir;
  EXPECT_EQ(fit_file_name("20240101_120000_", "发票", ".pdf", dir.path()), "20240101_120000_发票.pdf");
}

TEST(FitFileName, ShortensTheStemByWholeCodePoints) {
  testing::TempDir dir;
  const std::string stem = repeat("发", 196);
  const std::string fitted = fit_file_name("20240101_120000_", stem, ".pdf", dir.path());
  SCOPED_TRACE(fitted);
  // The result may stay below the limit: where units are bytes, dropping a 3-byte character can
  // leave one or two unused.
  EXPECT_LE(file_name_units(fitted), file_name_limit(dir.path()));
  EXPECT_TRUE(fitted.starts_with("20240101_120000_发"));
  EXPECT_TRUE(fitted.ends_with("发.pdf"));
  // The prefix takes 16 bytes and ".pdf" 4; what remains must be whole 3-byte characters.
  EXPECT_EQ((fitted.size() - 20) % 3, 0u);  // no character cut in half
  // And the host really takes it.
  if (!testing::host_takes_longest_names(dir.path())) GTEST_SKIP() << kNoLongNames;
  write_file_atomically(dir / fitted, "x");
  EXPECT_EQ(testing::read_file(dir / fitted), "x");
}

TEST(FitFileName, CutsTheTailOnlyWhenNoStemIsLeft) {
  testing::TempDir dir;
  const std::string tail = "." + repeat("x", 400);
  const std::string fitted = fit_file_name("20240101_120000_", "stem", tail, dir.path());
  // Each x is one unit, so the cut can meet the limit exactly.
  EXPECT_EQ(file_name_units(fitted), file_name_limit(dir.path()));
  EXPECT_TRUE(fitted.starts_with("20240101_120000_.xxx"));
}

TEST(SameFileName, ComparesAsTheHostDoes) {
  EXPECT_TRUE(same_file_name("a.pdf", "a.pdf"));
  EXPECT_FALSE(same_file_name("a.pdf", "b.pdf"));
}

}  // namespace
}  // namespace orvane
