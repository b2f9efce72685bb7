// Where a matched message's files go below the rule's directory (its
// subfolder) and which of them are not written again (skip_duplicates).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/settings.h"
#include "handling/file_attachments.h"
#include "platform/path.h"
#include "storage/filed_index.h"
#include "storage/parked_journal.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::TestShare;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
// A fresh working folder (fallback folders, indexes) and a folder to file into.
using SkipDuplicates = test_support::FilingTest;
using SubfolderFiling = test_support::FilingTest;

const std::string kPdf = "%PDF-1.4 发票 No. 0042 合计 1,280.00";

// A message received at `received` ("Tue, 12 Mar 2024 09:41:30 +0800") from
// `from`, with one attachment per (name, bytes).
ParsedMessage message(std::string_view received, const std::vector<std::pair<std::string, std::string>>& files,
                      std::string_view from = "Billing <billing@supplier.example>") {
  std::string bytes = fmt::format(
      "Received: from mx.supplier.example by mail.example.com;\r\n\t{}\r\nFrom: {}\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "请查收发票。\r\n",
      received, from);
  for (const auto& [name, body] : files) {
    bytes += fmt::format(
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"{}\"\r\n\r\n{}\r\n", name,
        body);
  }
  return ParsedMessage::parse(bytes + "--b--\r\n");
}

constexpr std::string_view kMarch12 = "Tue, 12 Mar 2024 09:41:30 +0800";
constexpr std::string_view kMarch20 = "Wed, 20 Mar 2024 16:05:00 +0800";

// The configuration of one rule filing into `directory`, with `extra` keys
// at the top level and in the rule.
ConfigDocument rule_config(const std::string& directory, const ConfigDocument& top = ConfigDocument::object(),
                           const ConfigDocument& rule_keys = ConfigDocument::object()) {
  ConfigDocument rule = {{"sender", "supplier.example"}, {"keywords", {"发票"}}, {"directory", directory}};
  for (const auto& [key, value] : rule_keys.items()) rule[key] = value;
  ConfigDocument document = {{"mail_password", "secret"}, {"email_filters", ConfigDocument::array({rule})}};
  for (const auto& [key, value] : top.items()) document[key] = value;
  return document;
}

AttachmentFiling file_with(const ParsedMessage& parsed, const Settings& settings,
                           AttachmentAction action = AttachmentAction::save) {
  const FilterRule& rule = settings.email_filters().get().front();
  rule.require(RuleStage::matched);
  return file_attachments(parsed, {}, settings, rule.directory(), action, {}, &rule);
}

// The text form of a file in a local folder, as the log shows it.
std::string in(const test_support::TempDir& dir, std::string_view file_name) {
  return LocalPath(path_to_utf8(dir.path())).join(file_name).text();
}

std::vector<SaveOutcome> outcomes(const AttachmentFiling& filing) {
  std::vector<SaveOutcome> result;
  for (const FiledAttachment& file : filing.files) result.push_back(file.outcome);
  return result;
}

TEST_F(SkipDuplicates, TheSameBytesAgainAreSkippedUntilTheFirstFileIsDeletedOrChanged) {
  const std::string dir = path_to_utf8(local_dir.path());
  const Settings settings(rule_config(dir, {{"skip_duplicates", true}}));
  const std::string first = in(local_dir, "20240312_094130_invoice.pdf");

  EXPECT_THAT(outcomes(file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings)), ElementsAre(SaveOutcome::saved));

  // A reminder a week later under another name: named, not written.
  {
    test_support::LogCapture log;
    const AttachmentFiling reminder = file_with(message(kMarch20, {{"reminder.pdf", kPdf}}), settings);
    EXPECT_THAT(outcomes(reminder), ElementsAre(SaveOutcome::duplicate));
    EXPECT_EQ(unsaved_count(reminder.files), 0u);  // the message counts as filed
    EXPECT_THAT(log.lines(), Contains("附件 reminder.pdf 与此前保存的文件内容相同，不再保存: " + first));
    EXPECT_THAT(log.lines(), Contains("没有保存新的附件: 1 个附件与此前保存的文件内容相同"));
    EXPECT_FALSE(fs::exists(local_dir / "20240320_160500_reminder.pdf"));
  }

  // Someone moved the first file away: the next copy is filed again.
  fs::remove(local_dir / "20240312_094130_invoice.pdf");
  EXPECT_THAT(outcomes(file_with(message(kMarch20, {{"reminder.pdf", kPdf}}), settings)),
              ElementsAre(SaveOutcome::saved));
  EXPECT_EQ(test_support::read_file(local_dir / "20240320_160500_reminder.pdf"), kPdf);

  // ... and edited by hand: it no longer holds these bytes.
  test_support::write_file(local_dir / "20240320_160500_reminder.pdf", "annotated");
  EXPECT_THAT(outcomes(file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings)), ElementsAre(SaveOutcome::saved));
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_invoice.pdf"), kPdf);
}

TEST_F(SkipDuplicates, TwoCopiesInOneMessageAreFiledOnce) {
  const Settings settings(rule_config(path_to_utf8(local_dir.path()), {{"skip_duplicates", true}}));
  test_support::LogCapture log;
  const AttachmentFiling filing =
      file_with(message(kMarch12, {{"invoice.pdf", kPdf}, {"list.pdf", "another"}, {"copy.pdf", kPdf}}), settings);
  EXPECT_THAT(outcomes(filing), ElementsAre(SaveOutcome::saved, SaveOutcome::saved, SaveOutcome::duplicate));
  EXPECT_THAT(log.lines(), Contains("另有 1 个附件与此前保存的文件内容相同，未再保存"));
}

TEST_F(SkipDuplicates, TheRulesValueWinsOverTheTopLevel) {
  struct Case {
    const char* what;
    ConfigDocument top;
    ConfigDocument rule;
    bool skips;
  };
  const Case cases[] = {
      {"neither", ConfigDocument::object(), ConfigDocument::object(), false},
      {"top level", {{"skip_duplicates", true}}, ConfigDocument::object(), true},
      {"rule", ConfigDocument::object(), {{"skip_duplicates", true}}, true},
      {"rule turns it off", {{"skip_duplicates", true}}, {{"skip_duplicates", false}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::ScopedWorkingDirectory case_cwd;
    test_support::TempDir dir;
    const Settings settings(rule_config(path_to_utf8(dir.path()), c.top, c.rule));
    file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings);
    const AttachmentFiling again = file_with(message(kMarch20, {{"invoice.pdf", kPdf}}), settings);
    EXPECT_THAT(outcomes(again), ElementsAre(c.skips ? SaveOutcome::duplicate : SaveOutcome::saved));
    // Without the key nothing new appears in the working folder.
    EXPECT_EQ(fs::exists(case_cwd / std::string(kFiledIndexFolder)), c.skips);
  }
}

TEST_F(SkipDuplicates, ADryRunSaysWhatWouldBeSkippedAndWritesNothing) {
  const Settings settings(rule_config(path_to_utf8(local_dir.path()), {{"skip_duplicates", true}}));
  file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings);
  const std::string index =
      test_support::read_file(cwd.path() / FiledIndex::file_for(LocalPath(path_to_utf8(local_dir.path())).text()));

  test_support::LogCapture log;
  const AttachmentFiling plan = file_with(message(kMarch20, {{"reminder.pdf", kPdf}}), settings, AttachmentAction::plan);
  EXPECT_THAT(outcomes(plan), ElementsAre(SaveOutcome::duplicate));
  EXPECT_THAT(log.lines(), Contains("【试运行】附件 reminder.pdf 与此前保存的文件内容相同，不会保存: " +
                                    in(local_dir, "20240312_094130_invoice.pdf")));
  EXPECT_FALSE(fs::exists(local_dir / "20240320_160500_reminder.pdf"));
  EXPECT_EQ(
      test_support::read_file(cwd.path() / FiledIndex::file_for(LocalPath(path_to_utf8(local_dir.path())).text())),
      index);
}

// Bytes that went to a fallback folder are not in their folder: a later
// copy, once the folder can be used, is filed rather than skipped.
TEST_F(SkipDuplicates, AFileParkedInAFallbackFolderDoesNotCount) {
  TestShare share(TestShare::State::missing);
  const Settings settings(rule_config(share.unc("发票"), {{"skip_duplicates", true}}));
  EXPECT_THAT(outcomes(file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings)), ElementsAre(SaveOutcome::saved));
  EXPECT_THAT(outcomes(file_with(message(kMarch20, {{"invoice.pdf", kPdf}}), settings)), ElementsAre(SaveOutcome::saved));
  EXPECT_TRUE(fs::exists(cwd / "attachments_backup/20240312_094130_invoice.pdf"));
  EXPECT_TRUE(fs::exists(cwd / "attachments_backup/20240320_160500_invoice.pdf"));
}

// The index is only a memory: one that cannot be written costs a line, and
// the attachment is filed all the same.
TEST_F(SkipDuplicates, AnIndexThatCannotBeWrittenLosesNothing) {
  test_support::write_file(cwd / std::string(kFiledIndexFolder), "a file where the folder should be");
  const Settings settings(rule_config(path_to_utf8(local_dir.path()), {{"skip_duplicates", true}}));
  test_support::LogCapture log;
  const AttachmentFiling filing = file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings);
  EXPECT_THAT(outcomes(filing), ElementsAre(SaveOutcome::saved));
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_invoice.pdf"), kPdf);
  EXPECT_THAT(log.lines(), Contains(StartsWith("无法更新查重记录 ")));
}

TEST_F(SubfolderFiling, EachMonthGetsItsFolderBelowTheRulesDirectory) {
  const std::string dir = path_to_utf8(local_dir.path());
  const Settings settings(rule_config(dir, ConfigDocument::object(), {{"subfolder", "{yyyy}\\{mm}"}}));
  test_support::LogCapture log;
  file_with(message("Thu, 29 Feb 2024 23:59:59 +0800", {{"feb.pdf", "february"}}), settings);
  file_with(message("Fri, 1 Mar 2024 00:00:01 +0800", {{"mar.pdf", "march"}}), settings);
  EXPECT_EQ(test_support::read_file(local_dir / "2024/02/20240229_235959_feb.pdf"), "february");
  EXPECT_EQ(test_support::read_file(local_dir / "2024/03/20240301_000001_mar.pdf"), "march");
  EXPECT_THAT(log.lines(), Contains("按子目录模板 {yyyy}\\{mm} 保存到子目录: 2024\\02"));
  EXPECT_THAT(log.lines(), Contains("最终使用的保存目录: " + LocalPath(dir).join("2024\\03").text()));
}

TEST_F(SubfolderFiling, SenderDomainAndDayFolders) {
  const Settings settings(rule_config(path_to_utf8(local_dir.path()), ConfigDocument::object(),
                                      {{"subfolder", "{sender_domain}/{yyyy}{mm}{dd}"}}));
  file_with(message(kMarch12, {{"invoice.pdf", kPdf}}, "=?utf-8?B?5L6b5bqU5ZWG?= <Billing@Supplier.Example>"), settings);
  EXPECT_EQ(test_support::read_file(local_dir / "supplier.example/20240312/20240312_094130_invoice.pdf"), kPdf);
}

// A share that cannot be reached: the backup folder keeps the subfolder,
// and the journal says where the file lies and where it belongs.
TEST_F(SubfolderFiling, AFallbackFolderKeepsTheSubfolder) {
  TestShare share(TestShare::State::missing);
  const Settings settings(rule_config(share.unc("发票"), ConfigDocument::object(), {{"subfolder", "{yyyy}\\{mm}"}}));
  const AttachmentFiling filing = file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings);
  EXPECT_EQ(filing.directory->directory.text(), "attachments_backup\\2024\\03");
  EXPECT_EQ(test_support::read_file(cwd / "attachments_backup/2024/03/20240312_094130_invoice.pdf"), kPdf);
  const std::vector<JournalLine> journal = read_parked_journal(cwd / "attachments_backup");
  ASSERT_EQ(journal.size(), 1u);
  ASSERT_TRUE(journal[0].entry.has_value()) << journal[0].damage;
  EXPECT_EQ(journal[0].entry->target, share.unc("发票\\2024\\03"));
  EXPECT_EQ(journal[0].entry->subfolder, "2024\\03");
  EXPECT_EQ(journal[0].entry->file, "20240312_094130_invoice.pdf");
}

TEST_F(SubfolderFiling, ARefusedTemplateFailsTheMatchedMessageAndWritesNothing) {
  for (const char* subfolder : {"..\\{yyyy}", "C:\\{yyyy}", "{year}"}) {
    SCOPED_TRACE(subfolder);
    const Settings settings(
        rule_config(path_to_utf8(local_dir.path()), ConfigDocument::object(), {{"subfolder", subfolder}}));
    try {
      file_with(message(kMarch12, {{"invoice.pdf", kPdf}}), settings);
      ADD_FAILURE() << "filed";
    } catch (const std::runtime_error& e) {
      EXPECT_THAT(e.what(), StartsWith("email_filters 第 1 条规则的 \"subfolder\" "));
    }
    EXPECT_TRUE(fs::is_empty(local_dir.path()));
  }
}

}  // namespace
}  // namespace orvane
