/*
 * Checks how files are written, published, flushed, inspected and removed, on real temporary
 * folders. write_file_atomically and StagedFile put the bytes in a staged file first and then give
 * it its name, so most tests look at two things afterwards: the content at the name and the full
 * folder listing, where a leftover temporary would show up. A taken name is reported by a false
 * return, while failures such as a missing folder throw std::system_error. write_new_file differs
 * in that it replaces an existing file.
 */
#include "platform/file_write.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "platform/console.h"
#include "platform/file_system.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A directory iterator gives entries in no fixed order, so they are sorted to be comparable. The
// order is by bytes: "invoice (2).pdf" comes before "invoice.pdf" because a space sorts before a
// dot.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomically, NeverReplacesAFileOfOtherBytesWithEitherFlush) {
  for (const Flush flush : {Flush::to_disk, Flush::by_system}) {
    SCOPED_TRACE(flush == Flush::to_disk ? "to_disk" : "by_system");
    test_support::TempDir dir;
    const fs::path path = dir / "a.pdf";
    EXPECT_TRUE(write_file_atomically(path, "a longer first version", flush));
    EXPECT_FALSE(write_file_atomically(path, "short", flush));
    // over_same_bytes does not mean overwrite: with other bytes at the name it refuses just as the
    // default does.
    EXPECT_FALSE(write_file_atomically(path, "short", flush, Publish::over_same_bytes));
    EXPECT_EQ(test_support::read_file(path), "a longer first version");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.pdf"});
    // Only a file of the very bytes is written over.
    EXPECT_TRUE(write_file_atomically(path, "a longer first version", flush, Publish::over_same_bytes));
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.pdf"});
  }
}

// A second writer (another pass, another mailbox filing into the same
// share) takes the name while the file is staged: its file stays, and the
// staged file waits for another name.
TEST(StagedFile, ANameTakenMeanwhileIsLeftToItsWriter) {
  test_support::TempDir dir;
  StagedFile staged(dir.path(), "150 MB of invoice", Flush::by_system);
  test_support::write_file(dir / "invoice.pdf", "2.4 KB invoice");
  // A refused publish returns false and keeps the staged file, so the next call can offer it under
  // another name without staging it again.
  EXPECT_FALSE(staged.publish(dir / "invoice.pdf", Publish::new_name, "150 MB of invoice"));
  EXPECT_TRUE(staged.publish(dir / "invoice (2).pdf", Publish::new_name, "150 MB of invoice"));
  EXPECT_EQ(test_support::read_file(dir / "invoice.pdf"), "2.4 KB invoice");
  EXPECT_EQ(test_support::read_file(dir / "invoice (2).pdf"), "150 MB of invoice");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"invoice (2).pdf", "invoice.pdf"}));
}

TEST(StagedFile, AnUnpublishedFileLeavesNothing) {
  test_support::TempDir dir;
  { StagedFile staged(dir.path(), "bytes", Flush::to_disk); }
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(WriteFileAtomically, WritesMoreThanOneChunk) {
  test_support::TempDir dir;
  // Two full chunks and a rest of 17 bytes cover both the repeated write and the shorter last one.
  const std::string bytes(kWriteChunkSize * 2 + 17, 'x');
  write_file_atomically(dir / "big.bin", bytes);
  EXPECT_EQ(test_support::read_file(dir / "big.bin"), bytes);
}

TEST(WriteFileAtomically, InterruptLeavesTheEarlierFileAndNoTemporary) {
  test_support::TempDir dir;
  const fs::path path = dir / "a.pdf";
  test_support::write_file(path, "good copy");
  // The request is set before the write starts. The name is taken as well, yet InterruptRequested
  // is expected instead of a false return, so the interrupt has to be noticed before the name is
  // tried.
  request_interrupt();
  EXPECT_THROW(write_file_atomically(path, std::string(kWriteChunkSize * 3, 'x')), InterruptRequested);
  // The request belongs to no object and stays set until cleared; left on, it would stop writes in
  // later tests.
  clear_interrupt_request();
  EXPECT_EQ(test_support::read_file(path), "good copy");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.pdf"});
}

TEST(WriteFileAtomically, AFolderAtTheNameIsKeptAndLeavesNoTemporary) {
  test_support::TempDir dir;
  // The inner folder makes "a.pdf" a folder with content, so its loss would be noticed.
  fs::create_directories(dir / "a.pdf" / "inner");
  EXPECT_FALSE(write_file_atomically(dir / "a.pdf", "bytes"));
  EXPECT_FALSE(write_file_atomically(dir / "a.pdf", "bytes", Flush::to_disk, Publish::over_same_bytes));
  EXPECT_TRUE(fs::is_directory(dir / "a.pdf" / "inner"));
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"a.pdf"});
}

TEST(WriteFileAtomically, FailsInAMissingFolder) {
  test_support::TempDir dir;
  EXPECT_THROW(write_file_atomically(dir / "missing" / "a.pdf", "bytes"), std::system_error);
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

TEST(WriteFileAtomically, RefusesANameWithNul) {
  test_support::TempDir dir;
  // The length 7 is needed because a string built from the bare literal would end at the NUL and
  // be just "a".
  const fs::path path = dir.path() / std::string("a\0b.pdf", 7);
  EXPECT_THROW(write_file_atomically(path, "bytes"), std::system_error);
  EXPECT_THROW(write_new_file(path, "bytes"), std::system_error);
  // A write that stopped at the NUL would have left a file called "a" here.
  EXPECT_TRUE(names_in(dir.path()).empty());
}

// What it flushes it leaves as it was; what is not there it names.
TEST(FlushToDisk, FlushesFilesInSeveralFoldersAndNamesOneThatIsMissing) {
  test_support::TempDir dir;
  fs::create_directory(dir / "b");
  // The order goes from the first folder to "b" and back, so files of one folder are not next to
  // each other.
  const std::vector<fs::path> files = {dir / "1.pdf", dir / "b" / "2.pdf", dir / "3.pdf"};
  for (const fs::path& file : files) write_file_atomically(file, file.filename().string(), Flush::by_system);
  EXPECT_NO_THROW(flush_to_disk(files));
  EXPECT_NO_THROW(flush_to_disk({}));
  for (const fs::path& file : files) EXPECT_EQ(test_support::read_file(file), file.filename().string());
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"1.pdf", "3.pdf", "b"}));

  try {
    // The file that exists comes first, so the error has to name the entry that failed and not
    // simply the first of the list.
    flush_to_disk({files[0], dir / "gone.pdf"});
    ADD_FAILURE() << "a missing file was flushed";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("gone.pdf"), std::string::npos) << e.what();
  }
}

TEST(FileSystem, WorksBeyondTheOldPathLengthLimit) {
  test_support::TempDir dir;
  fs::path deep = dir.path();
  // Each level adds 29 characters, a number of one or two digits and a separator, about 630 over
  // 20 levels. That is far beyond the 260 characters of the classic Windows path limit.
  for (int level = 0; level < 20; ++level) deep /= "a folder name of some length " + std::to_string(level);
  ASSERT_GT(deep.native().size(), 600u);
  make_directories(deep);
  EXPECT_TRUE(path_exists(deep));
  EXPECT_TRUE(write_file_atomically(deep / "invoice.pdf", "pdf 2"));
  EXPECT_TRUE(write_file_atomically(deep / "invoice.pdf", "pdf 2", Flush::to_disk, Publish::over_same_bytes));
  EXPECT_EQ(stored_file_size(deep / "invoice.pdf"), 5u);
  EXPECT_EQ(look_at_name(deep / "invoice.pdf").state, NameLook::State::file);
  write_new_file(deep / "probe", "test");
  remove_file(deep / "probe");
  EXPECT_FALSE(path_exists(deep / "probe"));
}

TEST(WriteNewFile, CreatesOrReplacesALeftoverFile) {
  test_support::TempDir dir;
  write_new_file(dir / "probe", "test");
  EXPECT_EQ(test_support::read_file(dir / "probe"), "test");
  test_support::write_file(dir / "leftover", "leftover content");
  write_new_file(dir / "leftover", "test");
  EXPECT_EQ(test_support::read_file(dir / "leftover"), "test");
  fs::create_directory(dir / "folder");
  // A folder at the name throws here, whereas write_file_atomically returns false for it.
  EXPECT_THROW(write_new_file(dir / "folder", "test"), std::system_error);
  EXPECT_TRUE(fs::is_directory(dir / "folder"));
}

TEST(FileSystem, ExistsTellsNothingFromSomething) {
  test_support::TempDir dir;
  test_support::write_file(dir / "file", "x");
  fs::create_directory(dir / "folder");
  EXPECT_TRUE(path_exists(dir / "file"));
  EXPECT_TRUE(path_exists(dir / "folder"));
  EXPECT_FALSE(path_exists(dir / "missing"));
  // Looking below a plain file is an error of its own on some hosts; it has to count as "not
  // there" and must not throw.
  EXPECT_FALSE(path_exists(dir / "file" / "below"));
  // A name with a NUL names no file, not the file before the NUL.
  EXPECT_FALSE(path_exists(dir.path() / std::string("file\0x", 6)));
}

TEST(FileSystem, DirectoriesAndFiles) {
  test_support::TempDir dir;
  test_support::write_file(dir / "file", "abc");
  EXPECT_EQ(stored_file_size(dir / "file"), 3u);
  // A missing file gives nullopt, so callers can tell it from an empty file, whose size is 0.
  EXPECT_EQ(stored_file_size(dir / "missing"), std::nullopt);
  EXPECT_EQ(stored_file_size(dir / "file" / "below"), std::nullopt);
  EXPECT_THROW(stored_file_size(dir.path()), std::system_error);  // a folder has no file size

  make_directory(dir / "one");
  make_directory(dir / "one");  // already there
  EXPECT_THROW(make_directory(dir / "file"), std::system_error);
  // make_directory creates one level and needs the parent to exist; make_directories below creates
  // the missing parents too.
  EXPECT_THROW(make_directory(dir / "two" / "three"), std::system_error);

  make_directories(dir / "two" / "three");
  make_directories(dir / "two" / "three");
  EXPECT_TRUE(fs::is_directory(dir / "two" / "three"));
  EXPECT_THROW(make_directories(dir / "file"), std::system_error);
  EXPECT_THROW(make_directories(dir / "file" / "below"), std::system_error);
  EXPECT_THROW(make_directories(dir.path() / std::string("x\0y", 3)), std::system_error);
  // Had the name been cut at its NUL, a folder "x" would be here.
  EXPECT_FALSE(fs::exists(dir / "x"));

  remove_file(dir / "file");
  EXPECT_FALSE(fs::exists(dir / "file"));
  // Removing a file that is already gone is an error, so a caller that may find it missing has to
  // handle the exception.
  EXPECT_THROW(remove_file(dir / "file"), std::system_error);
}

}  // namespace
}  // namespace orvane
