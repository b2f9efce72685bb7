#include "storage/file_naming.h"

#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "platform/file_system.h"
#include "platform/file_write.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStamp = "20240101_120000";

TEST(SavedFileNames, NumbersNamesThisMessageAlreadyWrote) {
  test_support::TempDir dir;
  SavedFileNames names;
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path()), "20240101_120000_a.pdf");
  names.record_written("20240101_120000_a.pdf");
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path()), "20240101_120000_a (2).pdf");
  names.record_written("20240101_120000_a (2).pdf");
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path()), "20240101_120000_a (3).pdf");
  // A name that happens to look numbered is numbered in its own turn.
  EXPECT_EQ(names.choose(kStamp, "a (2).pdf", dir.path()), "20240101_120000_a (2) (2).pdf");
  EXPECT_EQ(names.choose(kStamp, "b.pdf", dir.path()), "20240101_120000_b.pdf");
}

TEST(SavedFileNames, PassesOverNamesTheFolderRefuses) {
  test_support::TempDir dir;
  SavedFileNames names;
  std::vector<std::string> asked;
  const auto usable = [&](const std::string& name) {
    asked.push_back(name);
    return name != "20240101_120000_a.pdf" && name != "20240101_120000_a (2).pdf";
  };
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path(), usable), "20240101_120000_a (3).pdf");
  EXPECT_EQ(asked, (std::vector<std::string>{"20240101_120000_a.pdf", "20240101_120000_a (2).pdf",
                                             "20240101_120000_a (3).pdf"}));
  // A name this message wrote is not even offered; those another file held
  // are offered first again (the next attachment may hold their bytes).
  names.record_written("20240101_120000_a (3).pdf");
  asked.clear();
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path(), usable), "20240101_120000_a (4).pdf");
  EXPECT_EQ(asked, (std::vector<std::string>{"20240101_120000_a.pdf", "20240101_120000_a (2).pdf",
                                             "20240101_120000_a (4).pdf"}));
}

TEST(SavedFileNames, NumberGoesBeforeTheExtension) {
  test_support::TempDir dir;
  struct Case {
    const char* name;
    const char* second;
  };
  const Case cases[] = {
      {"report.tar.gz", "20240101_120000_report.tar (2).gz"},
      {".profile", "20240101_120000_.profile (2)"},
      {"noext", "20240101_120000_noext (2)"},
      {"a.0123456789abcde", "20240101_120000_a (2).0123456789abcde"},
      // Over 16 characters with its dot, too long to be a type: part of the
      // name.
      {"a.0123456789abcdef", "20240101_120000_a.0123456789abcdef (2)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SavedFileNames names;
    names.record_written(names.choose(kStamp, c.name, dir.path()));
    EXPECT_EQ(names.choose(kStamp, c.name, dir.path()), c.second);
  }
}

TEST(SavedFileNames, NamesTheHostTakesAsOneFileAreOneName) {
  test_support::TempDir dir;
  SavedFileNames names;
  names.record_written(names.choose(kStamp, "Invoice.pdf", dir.path()));
  write_file_atomically(dir / "20240101_120000_Invoice.pdf", "first");
  const std::string second = names.choose(kStamp, "invoice.PDF", dir.path());
  // Where the host finds the first file under the second name, the second
  // is numbered.
  const bool one_file = fs::exists(dir / ("20240101_120000_invoice.PDF"));
  EXPECT_EQ(second, one_file ? "20240101_120000_invoice (2).PDF" : "20240101_120000_invoice.PDF");
}

TEST(SavedFileNames, ACutNameNeverEndsInADotOrSpace) {
  test_support::TempDir dir;
  const std::size_t limit = file_name_limit(dir.path());
  // A stem cut at the limit right behind its dots and spaces.
  const std::string prefix = "20240101_120000_";
  const std::string name = std::string(limit - prefix.size() - 2, 'a') + " ." + std::string(50, 'b');
  SavedFileNames names;
  const std::string first = names.choose(kStamp, name, dir.path());
  EXPECT_EQ(first, prefix + std::string(limit - prefix.size() - 2, 'a'));
  names.record_written(first);
  EXPECT_EQ(names.choose(kStamp, name, dir.path()), prefix + std::string(limit - prefix.size() - 4, 'a') + " (2)");
}

TEST(SavedFileNames, LongNamesFitTheHostKeepingTheExtension) {
  test_support::TempDir dir;
  std::string name;
  for (int i = 0; i < 196; ++i) name += "票";
  name += ".xlsx";
  SavedFileNames names;
  const std::string first = names.choose(kStamp, name, dir.path());
  names.record_written(first);
  const std::string second = names.choose(kStamp, name, dir.path());
  for (const std::string& chosen : {first, second}) {
    SCOPED_TRACE(chosen);
    EXPECT_LE(file_name_units(chosen), file_name_limit(dir.path()));
    EXPECT_TRUE(chosen.starts_with("20240101_120000_票"));
    EXPECT_TRUE(chosen.ends_with(".xlsx"));
  }
  EXPECT_NE(first, second);
  EXPECT_TRUE(second.ends_with(" (2).xlsx"));
  // And the host really takes them.
  if (!test_support::host_takes_longest_names(dir.path())) GTEST_SKIP() << test_support::kNoLongNamesHere;
  for (const std::string& chosen : {first, second}) write_file_atomically(dir / chosen, "x");
}

// A message may carry thousands of attachments of one name (the parser
// allows 10,000 parts). Trying every lower number again for each of them
// took minutes for 3,000 and about half an hour for 10,000; comparing each
// name with every one written took 76 s for 10,000 on Windows.
TEST(SavedFileNames, ManyAttachmentsOfOneNameAreNumberedInTurn) {
  test_support::TempDir dir;
  SavedFileNames names;
  constexpr int kCount = 10000;
  for (int number = 1; number <= kCount; ++number) {
    const std::string chosen = names.choose(kStamp, "a.pdf", dir.path());
    ASSERT_EQ(chosen, number == 1 ? "20240101_120000_a.pdf" : fmt::format("20240101_120000_a ({}).pdf", number));
    names.record_written(chosen);
  }
  // A name whose write failed is not recorded and is offered again.
  const std::string next = fmt::format("20240101_120000_a ({}).pdf", kCount + 1);
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path()), next);
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path()), next);
  // Names recorded in between still count.
  names.record_written(next);
  names.record_written(fmt::format("20240101_120000_a ({}).pdf", kCount + 2));
  EXPECT_EQ(names.choose(kStamp, "a.pdf", dir.path()), fmt::format("20240101_120000_a ({}).pdf", kCount + 3));
}

}  // namespace
}  // namespace orvane
