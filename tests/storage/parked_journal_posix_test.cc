#include <csignal>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "storage/parked_delivery.h"
#include "storage/parked_journal.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::StartsWith;

// Whatever stands at the journal's name, the delivery reads a plain file of
// bounded size or nothing, and never waits: a pipe there held a pass for
// ever. Run in a child, so that a delivery that does wait fails the case
// instead of the whole test program.
TEST(ParkedJournal, OnlyAPlainFileOfBoundedSizeIsRead) {
  struct Case {
    const char* name;
    void (*arrange)(const fs::path& journal, const fs::path& elsewhere);
  };
  const Case cases[] = {
      {"a pipe", [](const fs::path& journal, const fs::path&) { ASSERT_EQ(::mkfifo(journal.c_str(), 0600), 0); }},
      {"a link to a journal elsewhere",
       [](const fs::path& journal, const fs::path& elsewhere) {
         test_support::write_file(elsewhere,
                                  journal_text({"filed", "20240115_103045_a.pdf", 1, sha256_hex("a"), {}}) + "\n");
         fs::create_symlink(elsewhere, journal);
       }},
      {"a journal beyond the cap",
       [](const fs::path& journal, const fs::path&) {
         test_support::write_file(journal, "");
         // Sparse: no disk is spent on it.
         fs::resize_file(journal, kParkedJournalMaxBytes + 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test_support::TempDir work;
    fs::create_directory(work / "attachments_backup");
    c.arrange(work / "attachments_backup" / "parked.jsonl", work / "elsewhere.jsonl");
    EXPECT_THROW(read_parked_journal(work / "attachments_backup"), std::system_error);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::alarm(20);
      fs::current_path(work.path());
      test_support::LogCapture log;
      const ParkedDelivery result = deliver_parked_attachments({"filed"});
      const bool told = result.delivered == 0 && log.lines().size() == 1 &&
                        log.lines().front().starts_with("无法读取暂存记录 attachments_backup\\parked.jsonl: ");
      ::_exit(told ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << "the delivery waited";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
    EXPECT_FALSE(fs::exists(work / "filed"));
  }
}

}  // namespace
}  // namespace orvane
