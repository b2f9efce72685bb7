/*
 * Pins down the record a pass keeps of the messages it has dealt with: which were judged
 * unmatched, how often one failed and which moves are still owed. Several tests fill a memory
 * through stored_memory and then load, prune or damage it. Whether stored entries survive a load
 * depends on the owner passed in and on the file being readable, and LogCapture shows the line
 * that explains a loss. The compact text form of UID lists is tested on its own first.
 */
#include "mailbox/mailbox_memory.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::LogCapture;
using test_support::TempDir;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The three parts are the mailbox, the rules and the UIDVALIDITY. The owner cases below change one
// part at a time from these values.
const MemoryOwner kOwner{"finance@example.com imap.example.com INBOX", "rules-1", 7};

// A memory as a pass leaves it: two judged messages, one failing, one move
// owed.
MailboxMemory stored_memory(const fs::path& path) {
  MailboxMemory memory(path, kOwner);
  memory.remember_unmatched(3);
  memory.remember_unmatched(4);
  // Two notes for the same UID add up to the failure count of 2 that the load test expects.
  memory.note_failure(9);
  memory.note_failure(9);
  memory.note_pending_move(12, "已归档/发票");
  memory.save();
  return memory;
}

TEST(UidSet, WritesRunsAsRangesAndReadsThemBack) {
  struct Case {
    std::set<std::uint32_t> uids;
    const char* text;
  };
  // Two neighbours already form a range, as 9:10 shows. The last case ends at 4294967295, the
  // largest 32-bit value, where stepping past the end of a run would wrap to 0.
  const Case cases[] = {
      {{}, ""},
      {{5}, "5"},
      {{1, 2, 3, 7, 9, 10}, "1:3,7,9:10"},
      {{4294967294u, 4294967295u}, "4294967294:4294967295"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(uid_set_text(c.uids), c.text);
    EXPECT_EQ(read_uid_set(c.text), c.uids);
  }
}

TEST(UidSet, RefusesWhatItNeverWrites) {
  // Zero, empty items, a reversed range, letters, a second colon and a sign are all refused.
  // 4294967296 is one more than 32 bits hold. In 1:200000 both numbers are valid, so it is the
  // size of the run that is refused.
  for (const char* text : {"0", "1,", ",1", "3:1", "a", "1:2:3", "-1", "4294967296", "1:200000"}) {
    SCOPED_TRACE(text);
    EXPECT_THROW(read_uid_set(text), std::runtime_error);
  }
}

TEST(MailboxMemory, ReadsBackWhatItWrote) {
  TempDir dir;
  const fs::path path = dir / kMailboxMemoryFile;
  stored_memory(path);
  LogCapture log;
  const MailboxMemory loaded = MailboxMemory::load(path, kOwner);
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_TRUE(loaded.judged_unmatched(3));
  EXPECT_TRUE(loaded.judged_unmatched(4));
  EXPECT_FALSE(loaded.judged_unmatched(9));
  EXPECT_EQ(loaded.failures(9), 2u);
  EXPECT_EQ(loaded.pending_move(12), "已归档/发票");
  EXPECT_FALSE(loaded.changed());
}

TEST(MailboxMemory, NoFileIsAFreshMemoryWithoutALine) {
  TempDir dir;
  LogCapture log;
  const MailboxMemory memory = MailboxMemory::load(dir / kMailboxMemoryFile, kOwner);
  EXPECT_THAT(log.lines(), IsEmpty());
  EXPECT_FALSE(memory.judged_unmatched(3));
  EXPECT_FALSE(memory.changed());
}

// Whatever is wrong with the stored file, the pass goes on with a fresh
// memory and one line saying why; a move owed survives a change of the
// rules only, since under another mailbox or UIDVALIDITY its UID names
// another message.
TEST(MailboxMemory, ForgetsWhatBelongsToAnotherOwnerOrCannotBeRead) {
  struct Case {
    const char* name;
    MemoryOwner owner;
    std::string text;  // "" keeps the stored file
    const char* line;
    bool keeps_move;
  };
  // The first three cases keep the stored file and change the owner; the others keep kOwner and
  // replace the file. The mailbox "m" and rules "r" in the damaged files do not match kOwner
  // either, yet the expected line names the damage, so the content is checked before the owner is
  // compared.
  const Case cases[] = {
      {"another mailbox",
       {"other@example.com imap.example.com INBOX", "rules-1", 7},
       "",
       "已判断邮件的记录 orvane_mailbox_memory.json 属于另一个邮箱（finance@example.com imap.example.com INBOX），"
       "重新开始记录",
       false},
      {"another UIDVALIDITY",
       {kOwner.mailbox, "rules-1", 8},
       "",
       "收件箱的 UIDVALIDITY 已变化（7 → 8），已判断邮件的记录作废，这些邮件会重新检查",
       false},
      {"changed rules",
       {kOwner.mailbox, "rules-2", 7},
       "",
       "过滤规则或 content_mapping 已更改，已判断邮件的记录作废，这些邮件会重新检查",
       true},
      {"cut short", kOwner, R"({"note": "x", "mailbox": )", "parse error", false},
      {"not an object", kOwner, "[1]", "不是 JSON 对象", false},
      {"a field missing", kOwner, R"({"mailbox": "m", "uidvalidity": 7, "rules": "r", "unmatched": ""})",
       "缺少 \"failures\"", false},
      {"a bad UID list", kOwner,
       R"({"mailbox": "m", "uidvalidity": 7, "rules": "r", "unmatched": "1:x", "failures": {}, "moves": {}})",
       "\"x\" 不是 UID", false},
      {"a bad count", kOwner,
       R"({"mailbox": "m", "uidvalidity": 7, "rules": "r", "unmatched": "", "failures": {"3": -1}, "moves": {}})",
       "次数应为正整数", false},
      {"a negative UIDVALIDITY", kOwner,
       R"({"mailbox": "m", "uidvalidity": -7, "rules": "r", "unmatched": "", "failures": {}, "moves": {}})",
       "\"uidvalidity\" 应为正整数", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const fs::path path = dir / kMailboxMemoryFile;
    stored_memory(path);
    if (!std::string(c.text).empty()) test_support::write_file(path, c.text);
    LogCapture log;
    const MailboxMemory memory = MailboxMemory::load(path, c.owner);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_THAT(log.lines()[0], HasSubstr(c.line));
    EXPECT_FALSE(memory.judged_unmatched(3));
    EXPECT_EQ(memory.failures(9), 0u);
    EXPECT_EQ(memory.pending_move(12).has_value(), c.keeps_move);
    // Written back at the pass's first save, so the line is not repeated.
    EXPECT_TRUE(memory.changed());
  }
}

TEST(MailboxMemory, SomethingElseAtTheNameIsADamagedMemory) {
  TempDir dir;
  const fs::path path = dir / kMailboxMemoryFile;
  // A folder at the file's name exists but cannot be read, so unlike a missing file it earns a log
  // line.
  fs::create_directory(path);
  LogCapture log;
  MailboxMemory memory = MailboxMemory::load(path, kOwner);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], HasSubstr("无法读取"));
  // And a save that cannot replace a folder says so instead of failing the
  // pass.
  memory.remember_unmatched(1);
  memory.save();
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_THAT(log.lines()[1], HasSubstr("无法保存已判断邮件的记录 orvane_mailbox_memory.json"));
  // A failed save leaves the memory marked as changed, so the entries still count as unwritten.
  EXPECT_TRUE(memory.changed());
}

TEST(MailboxMemory, PruningKeepsWhatTheServerStillListsAsUnseenAndEveryMoveOwed) {
  TempDir dir;
  MailboxMemory memory = stored_memory(dir / kMailboxMemoryFile);
  // UIDs missing from the list lose their entries: 3 its judgement and 9 its two failures, while 4
  // is listed and stays.
  memory.prune({4, 12, 20});
  EXPECT_FALSE(memory.judged_unmatched(3));
  EXPECT_TRUE(memory.judged_unmatched(4));
  EXPECT_EQ(memory.failures(9), 0u);
  // Filed and marked seen before the move was cut short: no longer unseen,
  // still owed.
  EXPECT_EQ(memory.pending_move(12), "已归档/发票");
  EXPECT_TRUE(memory.changed());
}

TEST(MailboxMemory, AFailureAndAJudgementReplaceEachOther) {
  TempDir dir;
  MailboxMemory memory(dir / kMailboxMemoryFile, kOwner);
  EXPECT_EQ(memory.note_failure(5), 1u);
  EXPECT_EQ(memory.note_failure(5), 2u);
  // Judging 5 clears its count of 2, so the next failure starts again at 1, and that failure in
  // turn takes the judgement back.
  memory.remember_unmatched(5);
  EXPECT_EQ(memory.failures(5), 0u);
  EXPECT_EQ(memory.note_failure(5), 1u);
  EXPECT_FALSE(memory.judged_unmatched(5));
  memory.forget(5);
  EXPECT_EQ(memory.failures(5), 0u);
}

TEST(MailboxMemory, KeepsTheNewestUidsUpToItsBound) {
  TempDir dir;
  const fs::path path = dir / kMailboxMemoryFile;
  MailboxMemory memory(path, kOwner);
  // Ten more than fit. The UIDs are 2, 4, 6 and so on, so the ten lowest, 2 to 20, are gone after
  // loading and 22 is the lowest one left.
  const std::uint32_t count = kMailboxMemoryMaxEntries + 10;
  // Every other UID, so the list cannot be written as one range.
  for (std::uint32_t uid = 1; uid <= count; ++uid) memory.remember_unmatched(uid * 2);
  memory.save();
  EXPECT_LT(fs::file_size(path), kMailboxMemoryMaxBytes);
  const MailboxMemory loaded = MailboxMemory::load(path, kOwner);
  EXPECT_FALSE(loaded.judged_unmatched(2 * 10));
  EXPECT_TRUE(loaded.judged_unmatched(2 * 11));
  EXPECT_TRUE(loaded.judged_unmatched(2 * count));
}

TEST(MailboxMemory, TellsWhoeverOpensItThatDeletingItIsSafe) {
  TempDir dir;
  MailboxMemory memory(dir / kMailboxMemoryFile, kOwner);
  EXPECT_THAT(memory.text(), HasSubstr("删除这个文件是安全的"));
  EXPECT_THAT(memory.text(), ::testing::Not(HasSubstr("发票")));
}

}  // namespace
}  // namespace orvane
