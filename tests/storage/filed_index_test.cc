/*
 * Checks the index that finds an attachment already filed in a folder by the hash and size of its
 * bytes. A file is written first, then recorded by name and hash, and the index is saved; a later
 * open reads it back, and earlier_file answers with the name only if the file on disk still
 * matches. The tests pass state from one index object to the next through the saved file alone,
 * which lies in the working folder and not in the folder it describes.
 */
#include "storage/filed_index.h"

#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/path.h"
#include "storage/parked_journal.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
// A fresh working folder (where the indexes live) and a folder to file into.
using FiledIndexTest = test_support::FilingTest;

const std::string kPdf = "%PDF-1.4 invoice 2024-03";

SaveDirectory folder_of(const test_support::TempDir& dir) { return LocalPath(path_to_utf8(dir.path())); }

// Files `bytes` as `name` in `dir` and remembers it in a saved index.
void file_and_remember(const test_support::TempDir& dir, const std::string& name, const std::string& bytes) {
  // The file has to be there before record is called: record gets only a name and a hash, while an
  // entry also holds the file's size and time.
  test_support::write_file(dir / name, bytes);
  FiledIndex index = FiledIndex::open(folder_of(dir));
  index.record(name, sha256_hex(bytes));
  // The index object ends with this function, so an entry that was not saved would be lost to the
  // caller.
  index.save();
}

TEST_F(FiledIndexTest, TrustsAnEntryOnlyWhileItsFileIsAsItWasFiled) {
  struct Case {
    const char* what;
    // A plain function pointer is enough, as the lambdas capture nothing and get the file as their
    // argument.
    void (*change)(const fs::path& file);
    bool still_counts;
  };
  const Case cases[] = {
      {"untouched", [](const fs::path&) {}, true},
      {"deleted", [](const fs::path& file) { fs::remove(file); }, false},
      {"other bytes", [](const fs::path& file) { test_support::write_file(file, "edited by hand"); }, false},
      // Same size, later time: an edit that the size alone does not show.
      {"touched",
       [](const fs::path& file) { fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5)); },
       false},
      {"a folder in its place",
       [](const fs::path& file) {
         // The name still exists afterwards, so a check for mere existence would wrongly accept
         // it.
         fs::remove(file);
         fs::create_directory(file);
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    const std::string name = "20240312_094130_发票.pdf";
    file_and_remember(dir, name, kPdf);
    // Happens after the save, so the stored entry still describes the file as it was filed.
    c.change(dir / name);

    FiledIndex index = FiledIndex::open(folder_of(dir));
    // The question is about the original bytes in each case, so the answer turns on the state of
    // the file and not on the hash asked for.
    const std::optional<std::string> earlier = index.earlier_file(sha256_hex(kPdf), kPdf.size());
    EXPECT_EQ(earlier, c.still_counts ? std::optional<std::string>(name) : std::nullopt);
    // An entry that no longer counts is forgotten for good.
    EXPECT_EQ(index.entries().size(), c.still_counts ? 1u : 0u);
  }
}

TEST_F(FiledIndexTest, OtherBytesOrAnotherFolderFindNothing) {
  test_support::TempDir dir;
  test_support::TempDir other;
  file_and_remember(dir, "a.pdf", kPdf);

  FiledIndex index = FiledIndex::open(folder_of(dir));
  // Five is the true length of "other", so the hash is what fails to match.
  EXPECT_EQ(index.earlier_file(sha256_hex("other"), 5), std::nullopt);
  // The reverse case: the hash is known but the size is one byte off, and both have to agree.
  EXPECT_EQ(index.earlier_file(sha256_hex(kPdf), kPdf.size() + 1), std::nullopt);
  EXPECT_THAT(FiledIndex::open(folder_of(other)).entries(), IsEmpty());
  // Windows compares folder names without regard to case.
  EXPECT_EQ(FiledIndex::file_for("D:\\归档\\Invoices"), FiledIndex::file_for("d:\\归档\\INVOICES"));
}

TEST_F(FiledIndexTest, DamagedOrOversizedIndexIsOneLineAndAFreshIndex) {
  struct Case {
    const char* what;
    // Takes the folder's text already escaped for JSON, so that a case can place it between quotes
    // as it is.
    std::string (*text)(const std::string& folder);
    const char* reason;
  };
  const Case cases[] = {
      {"not JSON", [](const std::string&) -> std::string { return "garbage\n"; }, "第 1 行无法读取"},
      {"a damaged entry",
       [](const std::string& folder) {
         // The first line names the right folder, so reading gets as far as the second. There the
         // hash is well formed and only the name is bad: once unescaped it is "..\\x", which leads
         // out of the folder.
         return fmt::format(
             "{{\"target\":\"{}\"}}\n{{\"file\":\"..\\\\x\",\"size\":1,\"modified\":0,\"sha256\":\"{}\"}}\n", folder,
             std::string(64, 'a'));
       },
       "第 2 行无法读取: \"file\" 应为文件夹中的文件名"},
      {"another folder's", [](const std::string&) -> std::string { return "{\"target\":\"D:\\\\elsewhere\"}\n"; },
       "属于另一个目录"},
      {"oversized",
       [](const std::string&) { return std::string(static_cast<std::size_t>(kFiledIndexMaxBytes) + 1, '\n'); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TempDir dir;
    const SaveDirectory folder = folder_of(dir);
    // A good index is saved first, so that the damaged text replaces one that would have found the
    // file.
    file_and_remember(dir, "a.pdf", kPdf);
    // JSON escapes the backslashes of the folder's text.
    std::string escaped;
    // For example, D:\\in becomes D:\\\\in; without this the folder's text would not be valid JSON
    // on its own account.
    for (const char ch : folder.text()) escaped += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    test_support::write_file(cwd.path() / FiledIndex::file_for(folder.text()), c.text(escaped));

    test_support::LogCapture log;
    FiledIndex index = FiledIndex::open(folder);
    // An ASSERT, because the next checks read the first line and must not run on an empty list.
    ASSERT_THAT(log.lines(), ElementsAre(StartsWith("查重记录 ")));
    EXPECT_THAT(log.lines()[0], HasSubstr("无法使用，重新开始记录: "));
    // The oversized case has an empty reason, which matches any line, so there only the general
    // wording is checked.
    EXPECT_THAT(log.lines()[0], HasSubstr(c.reason));
    EXPECT_EQ(index.earlier_file(sha256_hex(kPdf), kPdf.size()), std::nullopt);

    // The next save replaces it with a readable one.
    index.record("a.pdf", sha256_hex(kPdf));
    index.save();
    // A capture of its own separates this reading from the complaint above.
    test_support::LogCapture reread;
    EXPECT_EQ(FiledIndex::open(folder).earlier_file(sha256_hex(kPdf), kPdf.size()), "a.pdf");
    EXPECT_THAT(reread.lines(), IsEmpty());
  }
}

TEST_F(FiledIndexTest, RemembersTheNewestFilesUpToItsCap) {
  test_support::TempDir dir;
  FiledIndex index = FiledIndex::open(folder_of(dir));
  // The bound is inclusive, so one file more than the cap is recorded, and just one entry has to
  // give way.
  for (std::size_t i = 0; i <= kFiledIndexCap; ++i) {
    const std::string name = fmt::format("{}.pdf", i);
    // Each file holds its own name as its bytes, which makes the hashes differ and the size equal
    // to the name's length: five for "0.pdf".
    test_support::write_file(dir / name, name);
    index.record(name, sha256_hex(name));
  }
  index.save();

  FiledIndex reread = FiledIndex::open(folder_of(dir));
  EXPECT_EQ(reread.entries().size(), kFiledIndexCap);
  // The file 0.pdf is still on disk unchanged, so it is the cap that dropped its entry. Finding
  // 1.pdf next shows that no more than the oldest went.
  EXPECT_EQ(reread.earlier_file(sha256_hex("0.pdf"), 5), std::nullopt);
  EXPECT_EQ(reread.earlier_file(sha256_hex("1.pdf"), 5), "1.pdf");
  const std::string last = fmt::format("{}.pdf", kFiledIndexCap);
  EXPECT_EQ(reread.earlier_file(sha256_hex(last), last.size()), last);
}

}  // namespace
}  // namespace orvane
