/*
 * Checks how records of parked attachments are written as JSON lines, read back, merged into a
 * journal file and matched against configured folders. An entry becomes text through journal_text,
 * and read_journal_line turns that text back into either an entry or a description of the damage.
 * The file-level calls build on those lines: adding merges new entries into what is there, while
 * writing replaces the whole journal with the lines given. The last two tests need no journal, as
 * they decide which target a journal may name and which directory plan leads to an entry at all.
 */
#include "storage/parked_journal.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// The digest belongs to the four bytes "%PDF", which is why the entries below carry the size 4.
const std::string kDigest = sha256_hex("%PDF");
const ParkedEntry kEntry{R"(\\fs01\finance\in)", "20240115_103045_invoice.pdf", 4, kDigest, {}};

// Both expected texts have 64 digits, the length the reader demands of "sha256". Empty input has a
// digest of its own, not an empty text.
TEST(ParkedJournal, DigestIsSha256InLowerCaseHex) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A line is the program's own, but the file is anyone's to edit: a line
// that could make delivery act outside the folder, or on nothing, is damaged.
TEST(ParkedJournal, AParkedFileBelowASubfolderIsReadBack) {
  const ParkedEntry entry{R"(\\fs01\finance\in\2024\01)", "20240115_103045_invoice.pdf", 4, kDigest, "2024\\01"};
  const JournalLine read = read_journal_line(1, journal_text(entry));
  ASSERT_TRUE(read.entry.has_value()) << read.damage;
  EXPECT_EQ(*read.entry, entry);
  // The entry keeps its subfolder with a backslash, yet the path must have separate components:
  // "2024\01" becomes 2024, then 01, then the file name.
  EXPECT_EQ(parked_file_path(entry), fs::path("2024") / "01" / "20240115_103045_invoice.pdf");
  // Without a subfolder the line is what it always was.
  EXPECT_EQ(journal_text(kEntry).find("subfolder"), std::string::npos);
}

// Each row expects a fragment of the damage text, so wording around it may change but the field it
// names may not. The row without a target also has a digest that is too short, and still expects
// the missing target to be reported.
TEST(ParkedJournal, ReadsItsOwnLinesAndNamesWhatIsWrongWithOthers) {
  struct Case {
    const char* name;
    std::string text;
    const char* damage;  // nullptr: read as kEntry
  };
  // In this raw string the backslashes are JSON escapes: four of them are read back as the two
  // that start the UNC path in kEntry.
  const std::string target = R"("target": "\\\\fs01\\finance\\in")";
  const std::string size = R"("size": 4)";
  const std::string digest = fmt::format(R"("sha256": "{}")", kDigest);
  // An empty `s` or `d` stands for the valid size or digest, so a row spoils one field and leaves
  // the others intact. `file` goes in unescaped, so rows write JSON escapes themselves:
  // `..\\..\\orvane.exe` reaches the reader as `..\..\orvane.exe`.
  const auto line = [&](const std::string& file, const std::string& s = "", const std::string& d = "") {
    return fmt::format("{{{}, \"file\": \"{}\", {}, {}}}", target, file, s.empty() ? size : s, d.empty() ? digest : d);
  };
  // An empty argument still writes the field. That is damage, whereas a line that lacks the field
  // is valid and has no subfolder.
  const auto with_subfolder = [&](const std::string& subfolder) {
    return fmt::format(R"({{"subfolder": "{}", {}, "file": "20240115_103045_a.pdf", {}, {}}})", subfolder, target, size,
                       digest);
  };
  const Case cases[] = {
      {"written by the program", journal_text(kEntry), nullptr},
      {"fields in another order", line("20240115_103045_invoice.pdf"), nullptr},
      {"cut short by hand", journal_text(kEntry).substr(0, 30), "parse error"},
      {"not an object", "[1, 2]", "不是 JSON 对象"},
      {"no target", R"({"file": "20240115_103045_a.pdf", "size": 4, "sha256": "00"})", "缺少 \"target\""},
      {"empty target", fmt::format(R"({{"target": "", "file": "20240115_103045_a.pdf", {}, {}}})", size, digest),
       "\"target\" 应为非空文本"},
      {"a path out of the folder", line(R"(..\\..\\orvane.exe)"), "\"file\" 应为文件夹中"},
      {"a stamped path", line(R"(20240115_103045_a\\..\\b.pdf)"), "\"file\" 应为文件夹中"},
      {"a name without a stamp", line("invoice.pdf"), "\"file\" 应为文件夹中"},
      // Delivery names the delivered copy with the stamp.
      {"a stamp of letters", line("2024011a_103045_a.pdf"), "\"file\" 应为文件夹中"},
      {"a stamp without its underscore", line("20240115-103045_a.pdf"), "\"file\" 应为文件夹中"},
      {"a stamp of escape bytes", line(R"(\u001b[2J\u001b[H1234_1_a.pdf)"), "\"file\" 应为文件夹中"},
      {"a stamp of spaces", line("               _a.pdf"), "\"file\" 应为文件夹中"},
      {"a stamp of fullwidth digits", line("２０２４０１１５_103045_a.pdf"), "\"file\" 应为文件夹中"},
      {"a stamp and nothing after it", line("20240115_103045_"), "\"file\" 应为文件夹中"},
      {"a negative size", line("20240115_103045_a.pdf", R"("size": -4)"), "\"size\" 应为非负整数"},
      {"a size in text", line("20240115_103045_a.pdf", R"("size": "4")"), "\"size\" 应为非负整数"},
      {"a short digest", line("20240115_103045_a.pdf", "", R"("sha256": "abc")"), "\"sha256\" 应为 64 位"},
      // The subfolder names where below the fallback folder the file lies:
      // delivery removes the file there.
      {"a subfolder that climbs", with_subfolder(R"(2024\\..\\..)"), "\"subfolder\" 应为备份目录下的相对子目录"},
      {"a rooted subfolder", with_subfolder(R"(\\2024)"), "\"subfolder\" 应为备份目录下的相对子目录"},
      {"a subfolder with a drive", with_subfolder("C:"), "\"subfolder\" 应为备份目录下的相对子目录"},
      {"a subfolder with a slash", with_subfolder("2024/01"), "\"subfolder\" 应为备份目录下的相对子目录"},
      {"an empty subfolder", with_subfolder(""), "\"subfolder\" 应为备份目录下的相对子目录"},
      {"a subfolder of another type", line("20240115_103045_a.pdf").insert(1, R"("subfolder": 7, )"),
       "\"subfolder\" 应为备份目录下的相对子目录"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JournalLine read = read_journal_line(7, c.text);
    // The number and the text come back even for a damaged line. Without them a damaged line could
    // be neither named in a message nor written back unchanged.
    EXPECT_EQ(read.number, 7u);
    EXPECT_EQ(read.text, c.text);
    if (c.damage == nullptr) {
      // This must be an ASSERT: the next line dereferences the optional, which is undefined when
      // it is empty.
      ASSERT_TRUE(read.entry.has_value()) << read.damage;
      EXPECT_EQ(*read.entry, kEntry);
    } else {
      EXPECT_FALSE(read.entry.has_value());
      EXPECT_THAT(read.damage, HasSubstr(c.damage));
    }
  }
}

// A retry of the same message parks the same file again: one line for it.
// A damaged line stays, word for word; an empty journal goes.
TEST(ParkedJournal, AddsEachAttachmentOnceAndKeepsDamagedLines) {
  test_support::TempDir folder;
  const fs::path journal = folder / std::string(kParkedJournalFile);
  // A folder without a journal reads as no lines; it is not an error.
  EXPECT_TRUE(read_parked_journal(folder.path()).empty());
  // The carriage return and the blank line are there to be dropped: after the adds, the journal
  // starts with "{damaged" and a plain newline.
  test_support::write_file(journal, "{damaged\r\n\n");
  ParkedEntry other = kEntry;
  other.target = "D:\\归档";
  add_parked_entries(folder.path(), {kEntry});
  // kEntry is already in the journal and is not repeated. `other` differs from it only in its
  // target and gets its own line, so the target is part of what makes two entries the same.
  add_parked_entries(folder.path(), {kEntry, other});

  EXPECT_EQ(test_support::read_file(journal), "{damaged\n" + journal_text(kEntry) + "\n" + journal_text(other) + "\n");
  const std::vector<JournalLine> lines = read_parked_journal(folder.path());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].entry.has_value());
  EXPECT_EQ(lines[2].entry, other);

  // Only the lines passed in survive. Handing over lines[0] alone drops both entries, so a caller
  // has to pass whatever it wants to keep.
  write_parked_journal(folder.path(), {lines[0]});
  EXPECT_EQ(test_support::read_file(journal), "{damaged\n");
  write_parked_journal(folder.path(), {});
  EXPECT_FALSE(fs::exists(journal));
}

// What a journal may name as a target: the configuration's folders, as the
// run reads them, and the folders below them.
TEST(ParkedTarget, OnlyAFolderTheConfigurationNamesIsATarget) {
  struct Case {
    const char* target;
    bool configured;
  };
  // The folders mix separators, letter case and a trailing slash on purpose, since targets must
  // match in spite of these. The empty folder must match nothing, not even the empty target in the
  // last row.
  const std::vector<std::string> folders = {R"(\\fs01\finance\in)", R"(D:\归档\Invoices)", "filed\\in",
                                            "//fs02/scans/",        "..\\shared",          ""};
  // A match has to end at a separator: `\\fs01\finance\in\2024\03` lies below `\\fs01\finance\in`,
  // but `\\fs01\finance\inbox` merely starts with the same letters.
  const Case cases[] = {
      {R"(\\fs01\finance\in)", true},
      {R"(\\FS01\Finance\IN)", true},
      {R"(\\fs01\finance\in\2024\03)", true},
      {R"(//fs01/finance/in/)", true},
      {R"(D:\归档\invoices\a)", true},
      {"filed/in", true},
      {"//fs02/scans/", true},
      {R"(\\fs02\scans\x)", true},
      {"..\\shared", true},
      // Neighbours and parents are not below.
      {R"(\\fs01\finance\inbox)", false},
      {R"(\\fs01\finance)", false},
      {R"(\\fs01\finance\in2)", false},
      {R"(D:\归档)", false},
      {"filed", false},
      {R"(C:\Windows\System32)", false},
      // Climbing out, or in, is taken only as configured, word for word.
      {R"(\\fs01\finance\in\..\..\other)", false},
      {R"(\\fs01\finance\in\..\in)", false},
      {"filed\\in\\.", false},
      {"..\\shared\\sub", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(configured_target(c.target, folders), c.configured);
  }
  // With no folders configured, no target is accepted, not even one that matched above.
  EXPECT_FALSE(configured_target(R"(\\fs01\finance\in)", {}));
}

TEST(ParkedTarget, OnlyAFallbackFromATargetParks) {
  struct Case {
    DirectoryPlan::Kind kind;
    std::optional<std::string> target;
    bool parks;
  };
  // Both conditions are needed: a backup or emergency plan, and a target. Network and local plans
  // have a target here and still park nothing.
  const Case cases[] = {
      {DirectoryPlan::Kind::backup, R"(\\fs01\in)", true},
      {DirectoryPlan::Kind::emergency, "D:\\in", true},
      // No folder was configured: the fallback is where it belongs.
      {DirectoryPlan::Kind::emergency, std::nullopt, false},
      {DirectoryPlan::Kind::network, R"(\\fs01\in)", false},
      {DirectoryPlan::Kind::local, "D:\\in", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target.value_or("none"));
    // The folder and the flags are the same for each row, so that only the kind and the target can
    // decide the result.
    const DirectoryPlan plan{c.kind, LocalPath("attachments_backup"), true, true, {}};
    EXPECT_EQ(parked_target(plan, c.target).has_value(), c.parks);
  }
}

}  // namespace
}  // namespace orvane
