/*
 * Checks the text that lists attachments parked under a working folder. The tests write journals,
 * and in some cases the parked files, into attachments_backup and attachments_emergency, then
 * compare what list_parked returns. The listing sets the journal's records against the files on
 * disk, so a test can make the two disagree by writing one without the other.
 */
#include "tools/replay/parked_listing.h"

#include <gtest/gtest.h>

#include "platform/path.h"
#include "storage/parked_journal.h"
#include "storage/storage_fixture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::write_file;

TEST(ListParked, ShowsEachAttachmentItsTargetAndWhatIsWrong) {
  TempDir work;
  // 2048 bytes, so the size reads 2.00 KB.
  const std::string bytes(2048, 'p');
  write_file(work / "attachments_backup" / "20240115_103045_invoice.pdf", bytes);
  write_file(work / "attachments_backup" / std::string(kParkedJournalFile), "not json\n");
  // invoice.pdf is on disk with the recorded size. gone.pdf is recorded but never written, which
  // gives the note that the file no longer exists.
  add_parked_entries(work / "attachments_backup",
                     {{R"(\\fs01\finance\in)", "20240115_103045_invoice.pdf", bytes.size(), sha256_hex(bytes), {}},
                      {R"(\\fs01\finance\in)", "20240115_103045_gone.pdf", 10, sha256_hex("0123456789"), {}}});
  // Two bytes on disk against three in the record. The listing shows the recorded 3.00 B and adds
  // that the size differs.
  write_file(work / "attachments_emergency" / "20240115_103045_order.pdf", "12");
  add_parked_entries(work / "attachments_emergency",
                     {{"D:\\归档", "20240115_103045_order.pdf", 3, sha256_hex("123"), {}}});

  const ParkedListing listing = list_parked(work.path());
  // A line that cannot be parsed is reported in the text and does not make the listing unreadable.
  EXPECT_FALSE(listing.unreadable);
  EXPECT_EQ(
      listing.text,
      "工作文件夹: " + path_to_utf8(work.path()) +
          "\n"
          "attachments_backup: 2 个暂存的附件\n"
          "  暂存记录第 1 行无法读取: [json.exception.parse_error.101] parse error at line 1, column 2: syntax error "
          "while parsing value - invalid literal; last read: 'no'\n"
          "  20240115_103045_invoice.pdf  2.00 KB  -> \\\\fs01\\finance\\in\n"
          "  20240115_103045_gone.pdf  10.00 B  -> \\\\fs01\\finance\\in（暂存文件已不存在）\n"
          "attachments_emergency: 1 个暂存的附件\n"
          "  20240115_103045_order.pdf  3.00 B  -> D:\\归档（暂存文件的大小与记录不符）\n");
}

// The journal is a file anyone with access to the folder can edit; what it
// says reaches a terminal only as visible escapes.
TEST(ListParked, ShowsControlCharactersOfTheJournalAsEscapes) {
  TempDir work;
  // Two ways into the output: the first line is not JSON, so its bytes could come back in the
  // parse error, and the second is a valid entry with control characters in its folder and file
  // name.
  write_file(work / "attachments_backup" / std::string(kParkedJournalFile),
             "\x1b]0;pwned\x07\n" +
                 journal_text({"D:\\\x1b[2J\u009B31m归档", "20240115_103045_\x1b[8m.pdf", 3, sha256_hex("123"), {}}) +
                 "\n");
  const ParkedListing listing = list_parked(work.path());
  EXPECT_EQ(listing.text.find('\x1b'), std::string::npos) << listing.text;
  // U+009B is a control character too, two bytes in UTF-8, so a filter for bytes below 0x20 would
  // let it through.
  EXPECT_EQ(listing.text.find("\u009B"), std::string::npos) << listing.text;
  EXPECT_EQ(listing.text.find('\x07'), std::string::npos) << listing.text;
  EXPECT_NE(listing.text.find("20240115_103045_\\x1B[8m.pdf"), std::string::npos) << listing.text;
  EXPECT_NE(listing.text.find("-> D:\\\\x1B[2J\\u009B31m归档"), std::string::npos) << listing.text;
}

// Run from the program's folder instead of the task's working folder, the
// listing says where it looked and how to name the right one.
TEST(ListParked, SaysWhereItLookedWhenNothingIsParked) {
  TempDir work;
  const std::string nothing =
      "没有暂存的附件（这个文件夹中的 attachments_backup 和 attachments_emergency 里都没有暂存记录；"
      "计划任务的“起始于”是别的文件夹时，请写成 orvane-replay --list-parked 那个文件夹）\n";
  EXPECT_EQ(list_parked(work.path()).text, "工作文件夹: " + path_to_utf8(work.path()) + "\n" + nothing);

  // A relative folder is named as the absolute one it is.
  const test_support::ScopedWorkingDirectory cwd;
  // Created but left empty, so the same text is expected, with only the folder line changed.
  fs::create_directories(cwd / "task work");
  const ParkedListing listing = list_parked("task work");
  EXPECT_FALSE(listing.unreadable);
  EXPECT_EQ(listing.text, "工作文件夹: " + cwd.absolute("task work") + "\n" + nothing);
}

}  // namespace
}  // namespace orvane
