/*
 * Checks fit_file_name and file_name_key against the real host, using a temporary folder for the
 * name limit and for file lookups. Names are measured with file_name_units and compared with
 * file_name_limit, so the same expectations hold whether the host counts bytes or UTF-16 units.
 */
#include "platform/file_system.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view piece, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(FitFileName, KeepsANameThatFits) {
  test_support::TempDir dir;
  EXPECT_EQ(fit_file_name("20240101_120000_", "发票", ".pdf", dir.path()), "20240101_120000_发票.pdf");
}

TEST(FitFileName, ShortensTheStemByWholeCodePoints) {
  test_support::TempDir dir;
  const std::string stem = repeat("发", 196);
  const std::string fitted = fit_file_name("20240101_120000_", stem, ".pdf", dir.path());
  SCOPED_TRACE(fitted);
  EXPECT_LE(file_name_units(fitted), file_name_limit(dir.path()));
  EXPECT_TRUE(fitted.starts_with("20240101_120000_发"));
  EXPECT_TRUE(fitted.ends_with("发.pdf"));
  // 16 bytes of prefix and 4 of ".pdf" make the 20; each character left of the stem is 3 bytes in
  // UTF-8.
  EXPECT_EQ((fitted.size() - 20) % 3, 0u);  // no character cut in half
  // And the host really takes it.
  if (!test_support::host_takes_longest_names(dir.path())) GTEST_SKIP() << test_support::kNoLongNamesHere;
  write_file_atomically(dir / fitted, "x");
  EXPECT_EQ(test_support::read_file(dir / fitted), "x");
}

TEST(FitFileName, CutsTheTailOnlyWhenNoStemIsLeft) {
  test_support::TempDir dir;
  const std::string tail = "." + repeat("x", 400);
  const std::string fitted = fit_file_name("20240101_120000_", "stem", tail, dir.path());
  EXPECT_EQ(file_name_units(fitted), file_name_limit(dir.path()));
  EXPECT_TRUE(fitted.starts_with("20240101_120000_.xxx"));
}

TEST(FitFileName, StaysLinearOnHugeNames) {
  // Trying every shorter length of these, each measured anew, took a minute
  // on Windows for 100 KB.
  test_support::TempDir dir;
  // 1 << 20 characters of 3 bytes each make a stem of 3 MB.
  const std::string huge = repeat("发", 1 << 20);
  const std::string from_stem = fit_file_name("20240101_120000_", huge, ".pdf", dir.path());
  EXPECT_LE(file_name_units(from_stem), file_name_limit(dir.path()));
  // One more character would go over the limit, so the stem was not cut shorter than needed.
  EXPECT_GT(file_name_units(from_stem) + file_name_units("发"), file_name_limit(dir.path()));
  EXPECT_TRUE(from_stem.ends_with("发.pdf"));
  // The empty stem leaves the tail as the part to cut, which puts the same load on that path.
  const std::string from_tail = fit_file_name("20240101_120000_", "", "." + huge, dir.path());
  EXPECT_LE(file_name_units(from_tail), file_name_limit(dir.path()));
  EXPECT_TRUE(from_tail.starts_with("20240101_120000_.发"));
}

TEST(FileNameKey, EqualExactlyWhenTheHostFindsOneFile) {
  test_support::TempDir dir;
  write_file_atomically(dir / "Invoice.pdf", "x");
  for (const char* other : {"Invoice.pdf", "invoice.PDF", "INVOICE.PDF", "Invoice.pdf2", "Invoice"}) {
    SCOPED_TRACE(other);
    // The file system itself gives the expected answer: where case is ignored, "invoice.PDF" finds
    // the file and the keys must be equal; where case counts, it finds nothing and they must
    // differ.
    EXPECT_EQ(file_name_key(other) == file_name_key("Invoice.pdf"), fs::exists(dir / other));
  }
  EXPECT_NE(file_name_key("a.pdf"), file_name_key("b.pdf"));
  EXPECT_EQ(file_name_key("发票.pdf"), file_name_key("发票.pdf"));
}

}  // namespace
}  // namespace orvane
