#include "storage/parked_delivery.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/parked_journal.h"
#include "storage/storage_fixture.h"
#include "support/file_step_fault.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::TestShare;
using test_support::write_file;
using ::testing::Contains;
using ::testing::HasSubstr;
using Lines = std::vector<std::string>;

const std::string kInvoice = "20240115_103045_invoice.pdf";
const std::string kBytes = "%PDF-1.4\n" + std::string(1000, 'i');
const std::string kOrder = "20240115_103045_order.pdf";
const std::string kOrderBytes = "%PDF-1.4\n" + std::string(500, 'o');

// The names of the files in `folder`, sorted; none when it is missing.
Lines files_under(const fs::path& folder) {
  Lines names;
  if (!fs::exists(folder)) return names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) names.push_back(path_to_utf8(entry.path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Stops a delivery where a crash would: no handler of the program catches it.
struct Crash {};

class ParkedDeliveryTest : public test_support::FilingTest {
 protected:
  fs::path backup() const { return cwd / "attachments_backup"; }

  // `file` holding `bytes` parked in attachments_backup for `target`.
  void park(const std::string& target, const std::string& file, const std::string& bytes) {
    write_file(backup() / file, bytes);
    add_parked_entries(backup(), {{target, file, bytes.size(), sha256_hex(bytes), {}}});
  }

  Lines journal() const {
    Lines texts;
    for (const JournalLine& line : read_parked_journal(backup())) texts.push_back(line.text);
    return texts;
  }

  // A target folder on a share or a local disk, and the host folder behind it.
  struct Target {
    std::string text;
    fs::path host;
  };
  // In the working folder, so that the log shows it as configured.
  Target local_target() const { return {"filed\\in", cwd / "filed" / "in"}; }
};

TEST_F(ParkedDeliveryTest, DeliversToATargetThatCanBeUsedAgain) {
  struct Case {
    const char* name;
    bool on_share;
    // Acts on the target folder before the delivery.
    std::function<void(const fs::path& target)> before;
    Lines target_files;  // afterwards
    std::string delivered_as;
    Lines log;  // from the first line about the attachment, "{target}" for the target text
  };
  const Case cases[] = {
      {"folder missing, on a share",
       true,
       [](const fs::path&) {},
       {kInvoice},
       kInvoice,
       {"准备保存附件: " + kInvoice + " 到 {target}\\" + kInvoice, "成功保存附件: " + kInvoice + ", 大小: 1009.00 B",
        "暂存的附件 " + kInvoice + " 已投递到 {target}\\" + kInvoice}},
      {"folder missing, on a local disk",
       false,
       [](const fs::path&) {},
       {kInvoice},
       kInvoice,
       {"准备保存附件: " + kInvoice + " 到 {target}\\" + kInvoice, "成功保存附件: " + kInvoice + ", 大小: 1009.00 B",
        "暂存的附件 " + kInvoice + " 已投递到 {target}\\" + kInvoice}},
      {"the same bytes already there",
       true,
       [](const fs::path& target) { write_file(target / kInvoice, kBytes); },
       {kInvoice},
       kInvoice,
       {"暂存的附件 " + kInvoice + " 已投递到 {target}\\" + kInvoice + "（目标位置已有相同内容的文件，删除暂存副本）"}},
      {"the name taken by other bytes",
       true,
       [](const fs::path& target) { write_file(target / kInvoice, "someone else's"); },
       {"20240115_103045_invoice (2).pdf", kInvoice},
       "20240115_103045_invoice (2).pdf",
       {"附件已存在且内容不同，保留原文件 " + kInvoice + "，附件另存为: 20240115_103045_invoice (2).pdf",
        "准备保存附件: 20240115_103045_invoice (2).pdf 到 {target}\\20240115_103045_invoice (2).pdf",
        "成功保存附件: 20240115_103045_invoice (2).pdf, 大小: 1009.00 B",
        "暂存的附件 " + kInvoice + " 已投递到 {target}\\20240115_103045_invoice (2).pdf"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestShare share;
    const Target target = c.on_share ? Target{share.unc("in"), share.folder() / "in"} : local_target();
    park(target.text, kInvoice, kBytes);
    c.before(target.host);

    test_support::LogCapture log;
    const ParkedDelivery result = deliver_parked_attachments({target.text});
    EXPECT_EQ(result.delivered, 1u);
    EXPECT_EQ(result.left_parked, 0u);
    EXPECT_EQ(files_under(target.host), c.target_files);
    EXPECT_EQ(read_file(target.host / c.delivered_as), kBytes);
    EXPECT_EQ(files_under(backup()), Lines{});
    if (c.delivered_as != kInvoice) {
      EXPECT_EQ(read_file(target.host / kInvoice), "someone else's");
    }

    Lines expected{"发现 1 个暂存在 attachments_backup 中的附件，尝试投递到原目标目录"};
    for (std::string line : c.log) {
      if (const std::size_t at = line.find("{target}"); at != std::string::npos) line.replace(at, 8, target.text);
      expected.push_back(line);
    }
    expected.push_back("暂存附件投递结束: 已投递 1 个，仍暂存 0 个");
    EXPECT_EQ(log.lines(), expected);
    fs::remove_all(target.host);
  }
}

// What cannot be delivered stays as it is, journal line and file, and says
// why: a target still unusable once for all its files, a parked file that
// is gone or was changed once for each.
TEST_F(ParkedDeliveryTest, LeavesWhatCannotBeDeliveredAsItIs) {
  struct Case {
    const char* name;
    bool on_missing_share;
    std::function<void(const fs::path& backup, const fs::path& target)> before;
    Lines log;  // between the first and the last line
    Lines parked_files;
  };
  const Case cases[] = {
      {"the share still missing",
       true,
       [](const fs::path&, const fs::path&) {},
       {"目标目录 {target} 仍不可用，2 个附件继续暂存在 attachments_backup: "},
       {kInvoice, kOrder, "parked.jsonl"}},
      {"a file where the target folder should be",
       false,
       [](const fs::path&, const fs::path& target) { write_file(target, "not a folder"); },
       {"目标目录 {target} 仍不可用，2 个附件继续暂存在 attachments_backup: "},
       {kInvoice, kOrder, "parked.jsonl"}},
      {"the parked files gone or changed",
       false,
       [](const fs::path& backup, const fs::path&) {
         fs::remove(backup / kInvoice);
         write_file(backup / kOrder, kOrderBytes + "!");
       },
       {"暂存的附件 attachments_backup\\" + kInvoice + " 已不存在，保留其暂存记录",
        "暂存的附件 attachments_backup\\" + kOrder + " 与暂存记录的大小或摘要不符，保留不动"},
       {kOrder, "parked.jsonl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TestShare missing(TestShare::State::missing);
    const Target target = c.on_missing_share ? Target{missing.unc("in"), missing.folder() / "in"} : local_target();
    park(target.text, kInvoice, kBytes);
    park(target.text, kOrder, kOrderBytes);
    const Lines journal_before = journal();
    c.before(backup(), target.host);

    test_support::LogCapture log;
    const ParkedDelivery result = deliver_parked_attachments({target.text});
    EXPECT_EQ(result.delivered, 0u);
    EXPECT_EQ(result.left_parked, 2u);
    EXPECT_EQ(journal(), journal_before);
    EXPECT_EQ(files_under(backup()), c.parked_files);
    const Lines lines = log.lines();
    ASSERT_EQ(lines.size(), c.log.size() + 2);
    EXPECT_EQ(lines.front(), "发现 2 个暂存在 attachments_backup 中的附件，尝试投递到原目标目录");
    for (std::size_t i = 0; i < c.log.size(); ++i) {
      std::string expected = c.log[i];
      for (std::size_t at; (at = expected.find("{target}")) != std::string::npos;) {
        expected.replace(at, 8, target.text);
      }
      EXPECT_THAT(lines[i + 1], ::testing::StartsWith(expected));
    }
    EXPECT_EQ(lines.back(), "暂存附件投递结束: 已投递 0 个，仍暂存 2 个");
    fs::remove_all(backup());
    fs::remove_all(target.host);
  }
}

TEST_F(ParkedDeliveryTest, DamagedJournalLineIsReportedSkippedAndKept) {
  const Target target = local_target();
  write_file(backup() / std::string(kParkedJournalFile), "{\"target\": 5}\n");
  park(target.text, kInvoice, kBytes);

  test_support::LogCapture log;
  const ParkedDelivery result = deliver_parked_attachments({target.text});
  EXPECT_EQ(result.delivered, 1u);
  EXPECT_EQ(result.damaged_lines, 1u);
  EXPECT_EQ(read_file(target.host / kInvoice), kBytes);
  EXPECT_EQ(journal(), Lines{"{\"target\": 5}"});
  EXPECT_THAT(log.lines(), Contains("暂存记录 attachments_backup\\parked.jsonl 第 1 行无法读取，已跳过并保留: 缺少 "
                                    "\"file\""));
}

// Nothing parked, no line: a pass with the switch on logs as one without.
TEST_F(ParkedDeliveryTest, NothingParkedLogsNothing) {
  fs::create_directory(backup());
  test_support::LogCapture log;
  const ParkedDelivery result = deliver_parked_attachments({});
  EXPECT_EQ(result.delivered + result.left_parked + result.damaged_lines, 0u);
  EXPECT_EQ(log.lines(), Lines{});
}

// A crash after the file reached its target, before or after its parked
// copy went, leaves it in at least one place; the next delivery finishes the
// job without a second copy.
TEST_F(ParkedDeliveryTest, CrashAfterPublishingDeliversOnceAndLosesNothing) {
  struct Case {
    DeliveryStep step;
    Lines parked_after_crash;
    const char* finishing_line;
  };
  const Case cases[] = {
      {DeliveryStep::published, {kInvoice, "parked.jsonl"}, "（目标位置已有相同内容的文件，删除暂存副本）"},
      {DeliveryStep::parked_removed, {"parked.jsonl"}, "（此前已投递，现更新暂存记录）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.step));
    const Target target = local_target();
    park(target.text, kInvoice, kBytes);
    {
      const DeliveryFault previous = set_delivery_fault([&](DeliveryStep step, const std::string&) {
        if (step == c.step) throw Crash{};
      });
      EXPECT_THROW(deliver_parked_attachments({target.text}), Crash);
      set_delivery_fault(previous);
    }
    EXPECT_EQ(read_file(target.host / kInvoice), kBytes);
    EXPECT_EQ(files_under(backup()), c.parked_after_crash);
    EXPECT_EQ(journal().size(), 1u);

    test_support::LogCapture log;
    EXPECT_EQ(deliver_parked_attachments({target.text}).delivered, 1u);
    EXPECT_EQ(files_under(target.host), Lines{kInvoice});
    EXPECT_EQ(files_under(backup()), Lines{});
    EXPECT_THAT(log.lines(), Contains(HasSubstr(c.finishing_line)));
    fs::remove_all(target.host);
  }
}

// One attachment of the same bytes and name parked for two targets is one
// file: it stays until the second is delivered too.
TEST_F(ParkedDeliveryTest, FileParkedForTwoTargetsGoesToBoth) {
  const Target first = local_target();
  park(first.text, kInvoice, kBytes);
  park("filed\\other", kInvoice, kBytes);
  EXPECT_EQ(deliver_parked_attachments({first.text, "filed\\other"}).delivered, 2u);
  EXPECT_EQ(read_file(first.host / kInvoice), kBytes);
  EXPECT_EQ(read_file(cwd / "filed" / "other" / kInvoice), kBytes);
  EXPECT_EQ(files_under(backup()), Lines{});
}

// The journal is a file anyone with access to the fallback folder can edit:
// it may say where a parked file goes only within the folders the
// configuration files into, and never into the fallback folder itself.
TEST_F(ParkedDeliveryTest, HostileJournalTargetsAreRefused) {
  struct Case {
    const char* name;
    std::string target;      // as the journal line names it
    Lines configured;        // the configuration's folders
    fs::path delivered_to;   // empty: stays parked
    std::string refusal;     // the log line that tells, up to the target
  };
  const Case cases[] = {
      {"a folder the configuration does not name", "elsewhere", {"filed\\in"}, {}, "暂存记录中的目标目录 elsewhere 不在"},
      {"a folder climbing out of a configured one", "filed\\in\\..\\..\\elsewhere", {"filed\\in"}, {},
       "暂存记录中的目标目录 filed\\in\\..\\..\\elsewhere 不在"},
      {"the fallback folder itself, though configured", "attachments_backup", {"attachments_backup"}, {},
       "目标目录 attachments_backup 就是暂存目录"},
      {"the fallback folder by another name", "attachments_backup\\.", {"attachments_backup\\."}, {},
       "目标目录 attachments_backup\\. 就是暂存目录"},
      {"a subfolder of a configured folder", "Filed/In\\2024", {"filed\\in"}, fs::path("Filed") / "In" / "2024", ""},
      {"a mapping folder as written", "./mapped", {"./mapped"}, fs::path("mapped"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    park(c.target, kInvoice, kBytes);
    test_support::LogCapture log;
    const ParkedDelivery result = deliver_parked_attachments(c.configured);
    if (c.delivered_to.empty()) {
      EXPECT_EQ(result.delivered, 0u);
      EXPECT_EQ(result.left_parked, 1u);
      EXPECT_EQ(read_file(backup() / kInvoice), kBytes);
      EXPECT_EQ(journal().size(), 1u);
      EXPECT_FALSE(fs::exists(cwd / "elsewhere"));
      EXPECT_THAT(log.lines(), Contains(::testing::StartsWith(c.refusal)));
    } else {
      EXPECT_EQ(result.delivered, 1u);
      EXPECT_EQ(read_file(cwd.path() / c.delivered_to / kInvoice), kBytes);
      EXPECT_EQ(files_under(backup()), Lines{});
    }
    fs::remove_all(backup());
  }
}

// A backlog's journal is rewritten once, not once per delivered file.
TEST_F(ParkedDeliveryTest, JournalIsRewrittenOnceForAllDeliveredFiles) {
  const Target target = local_target();
  for (int i = 0; i < 20; ++i) {
    park(target.text, fmt::format("20240115_1030{:02}_invoice.pdf", i), kBytes + std::to_string(i));
  }
  park("elsewhere", kOrder, kOrderBytes);
  std::size_t rewrites = 0;
  const test_support::ScopedFileStepFault count([&](FileStep step, const fs::path& path) {
    if (step == FileStep::stage && path.parent_path().filename() == "attachments_backup") ++rewrites;
    return std::error_code();
  });
  EXPECT_EQ(deliver_parked_attachments({target.text}).delivered, 20u);
  EXPECT_EQ(rewrites, 1u);
  EXPECT_EQ(journal(), Lines{journal_text({"elsewhere", kOrder, kOrderBytes.size(), sha256_hex(kOrderBytes), {}})});
}

}  // namespace
}  // namespace orvane
