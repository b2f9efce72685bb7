/*
 * Files the attachments of whole messages into temporary folders, a test share and the fallback
 * folders, and checks the returned paths, the bytes on disk and the log. Messages are raw MIME
 * text under a fixed Received header, so the time stamp in front of each file name is known. The
 * helpers build the expected log from blocks in the order a run writes them: target folder, walk
 * over the parts, folder preparation, stamp, one group of lines per file, closing report. The
 * stamp's lines are recorded once and have to be fetched before a test starts its own log capture.
 */
#include "handling/file_attachments.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "message/body_text.h"
#include "message/header_words.h"
#include "message/receive_stamp.h"
#include "platform/file_system.h"
#include "platform/path.h"
#include "storage/save_directory.h"
#include "storage/storage_fixture.h"
#include "support/file_step_fault.h"
#include "support/log_capture.h"
#include "support/log_lines.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using test_support::Lines;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using test_support::operator+;
using test_support::ScopedWorkingDirectory;
using test_support::share_steps;
using test_support::TestShare;
// Each test with a fresh working directory and a fresh local folder,
// local_dir.
using FileAttachments = test_support::FilingTest;

const ConfigDocument config = {{"mail_password", "secret"}};

// The date and time of kReceived as they appear in front of each file name: 12 Mar 2024 09:41:30
// gives 20240312_094130.
constexpr std::string_view kStamp = "20240312_094130";
// Put before the headers of each message here, fixtures included, so that the receive time and
// with it the file names are fixed.
const std::string kReceived =
    "Received: from mx.supplier.example by mail.example.com with ESMTPS;\r\n"
    "\tTue, 12 Mar 2024 09:41:30 +0800\r\n";

// The two attachment names of the client message in decoded form. The walk logs them like this,
// and the files get them behind the stamp.
const std::string kInvoice = "2024年3月发票_华东区.pdf";
const std::string kStatement = "3月对账单.xlsx";

// The client message with two attachments in a multipart/mixed around a
// multipart/alternative body, received at a known time.
ParsedMessage client_message() {
  return ParsedMessage::parse(kReceived + test_support::read_test_data("mail/client_mixed_rfc2231.eml"));
}

// A multipart/mixed message of the given parts (each its header lines, a
// blank line and its body).
ParsedMessage message_of(const std::vector<std::string>& parts) {
  // The CRLF after each part belongs to the boundary line that follows it, so the bytes saved are
  // exactly the body given, and an empty body stays empty.
  std::string bytes = kReceived + "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (const std::string& part : parts) bytes += "--b\r\n" + part + "\r\n";
  bytes += "--b--\r\n";
  return ParsedMessage::parse(bytes);
}

const std::string kTextPart = "Content-Type: text/plain; charset=utf-8\r\n\r\n请查收附件。";

// The content type is application/pdf whatever the file name says, so the parts built here differ
// only in disposition, name and body, and the walk logs this type for them.
std::string file_part(std::string_view disposition_value, std::string_view body) {
  return fmt::format("Content-Type: application/pdf\r\nContent-Disposition: {}\r\n\r\n{}", disposition_value, body);
}

// A value that is absent is logged as None, while a name that is present but blank is logged as an
// empty string. Tests rely on that difference to tell a part without a name from one with name="".
std::string check_line(std::string_view type, std::string_view disposition, std::string_view filename) {
  return fmt::format("检查邮件部分 - Content-Type: {}, Content-Disposition: {}, Filename: {}", type, disposition,
                     filename);
}

// Lines of the walk over the client message, up to the count.
std::vector<std::string> client_walk_lines() {
  // The walk goes depth first and logs containers too: the outer multipart, the alternative with
  // its two texts, then the two files. A part that looks like an attachment gets a line saying how
  // it was detected, and one more only once it is confirmed with a name.
  return {
      "开始检查邮件附件...",
      check_line("multipart/mixed", "None", "None"),
      check_line("multipart/alternative", "None", "None"),
      check_line("text/plain", "None", "None"),
      check_line("text/html", "None", "None"),
      check_line("application/pdf", "attachment", kInvoice),
      "通过Content-Disposition检测到附件",
      "确认检测到附件: " + kInvoice,
      check_line("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "attachment", kStatement),
      "通过Content-Disposition检测到附件",
      "确认检测到附件: " + kStatement,
      "附件检查完成，共找到 2 个附件",
      "发现 2 个附件，开始创建保存目录",
  };
}

// What the receive stamp logs for the client message. Its wording is the
// stamp's own (message/receive_stamp_test.cc); here only where the filing
// logs it counts. Taken once, before a test captures its own log, which
// would otherwise catch these lines as well.
const Lines& client_stamp_lines() {
  // Filled on the first call and kept, so client_save_lines can use it in the middle of a test
  // without logging anything new.
  static const Lines lines = [] {
    test_support::LogCapture log;
    // Only the log lines matter; the returned prefix is dropped.
    receive_datetime_prefix(client_message());
    return log.lines();
  }();
  return lines;
}

// The lines from the stamp on, for both attachments saved in `directory`.
std::vector<std::string> client_save_lines(const std::string& directory, bool overwriting = false) {
  std::vector<std::string> lines = client_stamp_lines();
  // The sizes are those of the fixture files, 347 and 449 bytes, in the form the log prints them.
  // The order is that of the parts in the message, which is also the order of saving.
  const std::pair<std::string, const char*> files[] = {{kInvoice, "347.00 B"}, {kStatement, "449.00 B"}};
  for (const auto& [name, size] : files) {
    const std::string file_name = fmt::format("{}_{}", kStamp, name);
    // Comes before the line announcing the save, because whether the name is taken by the same
    // bytes is settled before the file is written.
    if (overwriting) lines.push_back("附件已存在，覆盖保存以更新修改时间: " + file_name);
    lines.push_back(fmt::format("准备保存附件: {} 到 {}\\{}", file_name, directory, file_name));
    lines.push_back(fmt::format("成功保存附件: {}, 大小: {}", file_name, size));
  }
  return lines;
}

// The text form of a file in a local folder: canonical Windows form.
std::string in(const test_support::TempDir& dir, std::string_view file_name) {
  return LocalPath(path_to_utf8(dir.path())).join(file_name).text();
}

// A run's filing of a matched message's attachments, the body text given
// (it is read once, before the filing, and only the content mapping looks
// at it).
struct Saved {
  std::vector<std::string> paths;
  std::size_t failed;
};
// Reduces a filing to what most tests compare: the paths written and the number of attachments
// that failed. The parameter config hides the constant of the same name, so a test can pass its
// own mapping. The body defaults to empty, which is enough whenever a filter directory is given.
Saved file_for_run(const ParsedMessage& message, const ConfigDocument& config,
                   const std::optional<std::string>& filter_directory, std::string_view body = {}) {
  const AttachmentFiling filing = file_attachments(message, body, config, filter_directory, AttachmentAction::save);
  return {saved_paths(filing.files), unsaved_count(filing.files)};
}

// The closing lines of a run that saved `paths`.
std::vector<std::string> report_lines(const std::vector<std::string>& paths) {
  // The paths are listed in the order they were saved, each indented below the count.
  std::vector<std::string> lines = {fmt::format("成功保存 {} 个附件", paths.size())};
  for (const std::string& path : paths) lines.push_back("  - " + path);
  return lines;
}

// The plain case: the target folder is already there, so the log holds no line about creating it.
// The whole log is compared, not just single lines, so an extra, missing or moved line fails the
// test.
TEST_F(FileAttachments, WorkedExampleOnAWorkingShare) {
  client_stamp_lines();  // before the log capture
  TestShare share;
  fs::create_directories(share.folder() / path_from_utf8("发票"));
  const std::string dir = share.unc("发票");
  const ParsedMessage message = client_message();
  test_support::LogCapture log;

  const std::vector<std::string> saved = file_for_run(message, config, dir).paths;

  const std::string invoice_path = fmt::format("{}\\{}_{}", dir, kStamp, kInvoice);
  const std::string statement_path = fmt::format("{}\\{}_{}", dir, kStamp, kStatement);
  EXPECT_THAT(saved, ElementsAre(invoice_path, statement_path));
  EXPECT_THAT(log.lines(),
              ElementsAreArray(Lines{"使用过滤器指定的保存目录: " + dir} + client_walk_lines() + share_steps(dir) +
                               Lines{"网络路径可写: " + dir} + Lines{"最终使用的保存目录: " + dir} +
                               client_save_lines(dir) + report_lines(saved)));
  const fs::path folder = share.folder() / path_from_utf8("发票");
  // The names contain Chinese characters, so they go through path_from_utf8. Building a path
  // straight from a narrow string would use the code page on Windows and look for another name.
  EXPECT_EQ(test_support::read_file(folder / path_from_utf8(fmt::format("{}_{}", kStamp, kInvoice))),
            test_support::read_test_data("mail/files/invoice-2024-03.pdf"));
  EXPECT_EQ(test_support::read_file(folder / path_from_utf8(fmt::format("{}_{}", kStamp, kStatement))),
            test_support::read_test_data("mail/files/statement-2024-03.xlsx"));
  // The probe left nothing beside them.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

// Two levels are missing below the share, and the first run creates both. The second run finds
// folder and files in place, so its log has no creation lines but one overwrite line per file.
TEST_F(FileAttachments, WorkedExampleCreatesAMissingShareDirectoryThenOverwrites) {
  client_stamp_lines();  // before the log capture
  TestShare share;
  const std::string dir = share.unc("华东\\2024");
  const ParsedMessage message = client_message();
  {
    // The inner block ends this capture before the second run starts, so each log holds the lines
    // of one run only.
    test_support::LogCapture log;
    const std::vector<std::string> saved = file_for_run(message, config, dir).paths;
    EXPECT_THAT(
        log.lines(),
        ElementsAreArray(Lines{"使用过滤器指定的保存目录: " + dir} + client_walk_lines() + share_steps(dir) +
                         Lines{"网络路径不存在，尝试创建...", "网络路径创建成功: " + dir, "网络路径可写: " + dir} +
                         Lines{"最终使用的保存目录: " + dir} + client_save_lines(dir) + report_lines(saved)));
  }
  // The same message again: both files are there with the same bytes and
  // are written over, so a retry stays idempotent.
  test_support::LogCapture log;
  const std::vector<std::string> saved = file_for_run(message, config, dir).paths;
  // Both attachments are reported as saved again although nothing on disk had to change, so a
  // retried message counts as filed.
  EXPECT_EQ(saved.size(), 2u);
  EXPECT_THAT(log.lines(),
              ElementsAreArray(Lines{"使用过滤器指定的保存目录: " + dir} + client_walk_lines() + share_steps(dir) +
                               Lines{"网络路径可写: " + dir} + Lines{"最终使用的保存目录: " + dir} +
                               client_save_lines(dir, true) + report_lines(saved)));
  EXPECT_EQ(test_support::read_file(share.folder() / path_from_utf8(fmt::format("华东/2024/{}_{}", kStamp, kInvoice))),
            test_support::read_test_data("mail/files/invoice-2024-03.pdf"));
}

// Covers two ways a share can fail: it cannot be reached at all, or its folder exists but refuses
// a new file. Both must end in attachments_backup under the working directory with both
// attachments written; only the log lines about the network differ.
TEST_F(FileAttachments, UnusableShareSavesIntoTheBackupDirectory) {
  client_stamp_lines();  // before the log capture
  struct Case {
    const char* what;
    TestShare::State state;
    bool probe_blocked;
    // Builds the lines between the walk and the final directory, the only part of the log that
    // depends on the case. A plain function pointer is enough because the lambdas capture nothing
    // and get both paths as arguments.
    std::vector<std::string> (*network_lines)(const std::string& dir, const std::string& backup);
  };
  const Case cases[] = {
      {"share missing", TestShare::State::missing, false,
       [](const std::string& dir, const std::string& backup) -> std::vector<std::string> {
         // The message names the share and not the folder below it. The path ends in \dir, so
         // cutting at the last backslash leaves the root of the share.
         return share_steps(dir) + Lines{"网络路径不存在，尝试创建...",
                                         "创建网络路径失败: 无法访问网络共享 " + dir.substr(0, dir.rfind('\\')),
                                         "回退到本地备份目录: " + backup};
       }},
      {"probe cannot be written", TestShare::State::reachable, true,
       [](const std::string& dir, const std::string& backup) -> std::vector<std::string> {
         return share_steps(dir) + Lines{"网络路径写入测试失败: (error)", "回退到本地备份目录: " + backup};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // With a shared working directory, the second case would find the first one's files with the
    // same bytes in the backup folder and log overwrite lines that are not expected here.
    ScopedWorkingDirectory case_cwd;  // each case its own fallback folders
    TestShare share(c.state);
    const std::string dir = share.unc("dir");
    // The folder has to exist already, so that the write probe is the step that fails and not the
    // creation of the folder.
    if (c.probe_blocked) fs::create_directories(share.folder() / "dir");
    // The share refuses every new file; the backup folder does not.
    const test_support::ScopedFileStepFault probe_refused([&](FileStep step, const fs::path& path) {
      // Told apart by the parent folder: the share's files lie in dir, the fallback's in
      // attachments_backup. Failing the stage step everywhere would also stop the attachments from
      // reaching the backup folder.
      const bool on_share = path.parent_path().filename() == "dir";
      return c.probe_blocked && step == FileStep::stage && on_share
                 ? std::make_error_code(std::errc::read_only_file_system)
                 : std::error_code();
    });
    test_support::LogCapture log;

    const std::vector<std::string> saved = file_for_run(client_message(), config, dir).paths;

    EXPECT_THAT(saved, ElementsAre(fmt::format("attachments_backup\\{}_{}", kStamp, kInvoice),
                                   fmt::format("attachments_backup\\{}_{}", kStamp, kStatement)));
    std::vector<std::string> lines = log.lines();
    // The wording of a file-system error is the host's.
    for (std::string& line : lines) {
      if (line.starts_with("网络路径写入测试失败: ")) line = "网络路径写入测试失败: (error)";
    }
    // The fallback line gives the backup folder as an absolute path, while the final directory and
    // the saved paths keep it relative.
    EXPECT_THAT(lines, ElementsAreArray(Lines{"使用过滤器指定的保存目录: " + dir} + client_walk_lines() +
                                        c.network_lines(dir, case_cwd.absolute("attachments_backup")) +
                                        Lines{"最终使用的保存目录: attachments_backup"} +
                                        client_save_lines("attachments_backup") + report_lines(saved)));
    EXPECT_EQ(test_support::read_file(case_cwd / ("attachments_backup/" + fmt::format("{}_{}", kStamp, kStatement))),
              test_support::read_test_data("mail/files/statement-2024-03.xlsx"));
  }
}

// A message that is not multipart is walked as a single part. The target is still logged, but the
// run stops at a count of zero before any folder is made, so the missing folder new must still be
// missing afterwards.
TEST_F(FileAttachments, MessageWithoutAttachmentsTouchesNothing) {
  test_support::TempDir elsewhere;
  const std::string dir = path_to_utf8(elsewhere / "new");
  test_support::LogCapture log;
  const ParsedMessage message = ParsedMessage::parse(kReceived + "Content-Type: text/plain\r\n\r\n没有附件");
  EXPECT_THAT(file_for_run(message, config, dir).paths, IsEmpty());
  EXPECT_THAT(log.lines(), ElementsAre("使用过滤器指定的保存目录: " + dir, "开始检查邮件附件...",
                                       check_line("text/plain", "None", "None"), "附件检查完成，共找到 0 个附件",
                                       "邮件没有附件，不创建目录", "该邮件没有附件"));
  EXPECT_FALSE(fs::exists(elsewhere / "new"));
}

// Without a filter directory the folder comes from the first matching keyword in the body. The
// client message contains x@华东供应链有限公司 but not the shop address, so the second entry decides.
TEST_F(FileAttachments, TargetFromTheContentMapping) {
  TestShare share;
  const ConfigDocument mapping_config = {
      {"mail_password", "secret"},
      {"content_mapping", {{"orders@shop.example", share.unc("01商城")}, {"x@华东供应链有限公司", share.unc("华东")}}}};
  const ParsedMessage message = client_message();
  // Read before the log capture starts, so that nothing logged while extracting the text can move
  // the lines checked by index below.
  const std::string body = get_email_content(message);
  // An empty filter directory has to count as none given; taken as a path it would keep the
  // mapping from being used. The second round meets the first round's files with the same bytes
  // and so returns the same folder again.
  for (const std::optional<std::string>& filter_directory :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    SCOPED_TRACE(filter_directory ? "empty" : "none");
    test_support::LogCapture log;
    const std::vector<std::string> saved = file_for_run(message, mapping_config, filter_directory, body).paths;
    EXPECT_THAT(saved, ElementsAre(StartsWith(share.unc("华东\\")), StartsWith(share.unc("华东\\"))));
    const std::vector<std::string> lines = log.lines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "邮件内容匹配到关键词 'x@华东供应链有限公司'，使用目录: " + share.unc("华东"));
    EXPECT_EQ(lines[1], "使用内容匹配的保存目录: " + share.unc("华东"));
  }
}

// With neither a filter directory nor a mapping there is no target to try, so the attachments go
// to attachments_emergency. That folder is distinct from attachments_backup, which stands in for a
// known share that cannot be used.
TEST_F(FileAttachments, NoTargetAtAllSavesIntoTheEmergencyDirectory) {
  const ParsedMessage message = client_message();
  const std::string body = get_email_content(message);
  test_support::LogCapture log;
  const std::vector<std::string> saved = file_for_run(message, config, std::nullopt, body).paths;
  EXPECT_THAT(saved, ElementsAre(fmt::format("attachments_emergency\\{}_{}", kStamp, kInvoice),
                                 fmt::format("attachments_emergency\\{}_{}", kStamp, kStatement)));
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 2u);
  // The missing target is logged as None, then as a failed directory creation, and only after that
  // is the emergency folder chosen. The filing does not give up on the message.
  EXPECT_EQ(lines[0], "没有配置内容匹配规则，无法确定保存目录");
  EXPECT_EQ(lines[1], "使用内容匹配的保存目录: None");
  EXPECT_THAT(lines, Contains("创建目录失败: 未指定保存目录"));
  EXPECT_THAT(lines, Contains("最终使用的保存目录: attachments_emergency"));
}

// Being detected and being collected are two steps. Disposition attachment or type
// application/octet-stream is enough to be detected, but only a name that is not blank gets a part
// saved. Of the six parts just the image passes, although it has no disposition and its name
// stands in Content-Type.
TEST_F(FileAttachments, OnlyPartsWithAFileNameAreCollected) {
  const ParsedMessage message = message_of({
      kTextPart,
      file_part("attachment", "no name"),
      "Content-Type: application/octet-stream; name=\"\"\r\n\r\nempty name",
      "Content-Type: application/octet-stream; x-name=\"a\"\r\n\r\nname= inside another parameter",
      "Content-Type: image/png; name=\"image001.png\"\r\nContent-ID: <x>\r\n\r\npng",
      file_part("inline; filename=\"  \"", "blank name"),
  });
  test_support::LogCapture log;
  const std::vector<std::string> saved = file_for_run(message, config, path_to_utf8(local_dir.path())).paths;
  EXPECT_THAT(saved, ElementsAre(in(local_dir, "20240312_094130_image001.png")));
  const std::vector<std::string> lines = log.lines();
  ASSERT_GE(lines.size(), 16u);
  // Skips the target line and the opening line of the walk. The 14 lines at indexes 2 to 15 run
  // from the multipart container to the line announcing the directory, and the size check above
  // keeps the iterators in range.
  const std::vector<std::string> walk(lines.begin() + 2, lines.begin() + 16);
  EXPECT_THAT(walk,
              ElementsAre(check_line("multipart/mixed", "None", "None"), check_line("text/plain", "None", "None"),
                          check_line("application/pdf", "attachment", "None"), "通过Content-Disposition检测到附件",
                          check_line("application/octet-stream", "None", ""), "通过Content-Type检测到可能的附件",
                          check_line("application/octet-stream", "None", "None"), "通过Content-Type检测到可能的附件",
                          check_line("image/png", "None", "image001.png"), "通过filename参数检测到附件",
                          "确认检测到附件: image001.png", check_line("application/pdf", "inline", ""),
                          "附件检查完成，共找到 1 个附件", "发现 1 个附件，开始创建保存目录"));
}

// Such a part is detected and logged, yet without a name it does not count as an attachment. The
// folder d must therefore not appear, just as for a message with text only.
TEST_F(FileAttachments, DispositionWithoutANameSavesNothing) {
  test_support::LogCapture log;
  EXPECT_THAT(
      file_for_run(message_of({kTextPart, file_part("attachment", "x")}), config, path_to_utf8(local_dir / "d")).paths,
      IsEmpty());
  EXPECT_THAT(log.lines(), Contains("通过Content-Disposition检测到附件"));
  EXPECT_THAT(log.lines(), Contains("邮件没有附件，不创建目录"));
  EXPECT_FALSE(fs::exists(local_dir / "d"));
}

// The walk logs the name as it stands in the header and decoding happens when the file name is
// made. The date inside the decoded name is part of it and stays, so the file carries two dates.
TEST_F(FileAttachments, EncodedNamesAreLoggedEncodedAndSavedDecoded) {
  const std::string raw = "=?GB2312?B?yNWxqF8yMDI0MDMxNC5wZGY=?=";  // 日报_20240314.pdf
  test_support::LogCapture log;
  const std::vector<std::string> saved =
      file_for_run(message_of({file_part("attachment; filename=\"" + raw + "\"", "%PDF")}), config,
                   path_to_utf8(local_dir.path()))
          .paths;
  EXPECT_THAT(saved, ElementsAre(in(local_dir, "20240312_094130_日报_20240314.pdf")));
  EXPECT_THAT(log.lines(), Contains(check_line("application/pdf", "attachment", raw)));
  EXPECT_THAT(log.lines(), Contains("确认检测到附件: " + raw));
}

// The characters / : and ? each become one underscore and the space stays, so 05/06 a:b?.pdf turns
// into 05_06 a_b_.pdf. A slash left in place would be read as a folder 05.
TEST_F(FileAttachments, NamesAreMadeSafe) {
  const std::vector<std::string> saved =
      file_for_run(message_of({file_part("attachment; filename=\"05/06 a:b?.pdf\"", "x")}), config,
                   path_to_utf8(local_dir.path()))
          .paths;
  EXPECT_THAT(saved, ElementsAre(in(local_dir, "20240312_094130_05_06 a_b_.pdf")));
  EXPECT_TRUE(fs::exists(local_dir / "20240312_094130_05_06 a_b_.pdf"));
}

// A lone x is not valid Base64, so the encoded word cannot be decoded and its text is used as the
// name. Its four question marks become underscores, and the attachment is still saved and not
// counted as failed.
TEST_F(FileAttachments, MalformedEncodedNameIsSavedAsWritten) {
  const ParsedMessage message = message_of({file_part("attachment; filename=\"=?utf-8?B?x?=.pdf\"", "x")});
  const Saved saved = file_for_run(message, config, path_to_utf8(local_dir.path()));
  EXPECT_THAT(saved.paths, ElementsAre(in(local_dir, "20240312_094130_=_utf-8_B_x_=.pdf")));
  EXPECT_EQ(saved.failed, 0u);
}

// Stamps have one-second resolution and come from a header the sender
// controls: two invoices of one name filed in the same second, or a forged
// message, must not replace a file filed earlier.
TEST_F(FileAttachments, AFileOfAnotherMessageIsNeverReplaced) {
  const std::string a = fmt::format("{}_a.pdf", kStamp);
  const std::string a2 = fmt::format("{}_a (2).pdf", kStamp);
  const std::string a3 = fmt::format("{}_a (3).pdf", kStamp);
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // file name, bytes; "/" for a folder
    std::string saved_as;
    std::vector<std::string> notes;  // the lines before "准备保存附件"
  };
  // The second case has old and new contents of nine bytes each, so size alone cannot settle it
  // and the bytes must be compared. A folder counts as a taken name. In the last case number 2
  // already holds the new bytes, so it is reused and not passed over for number 3, which explains
  // its two notes: one for leaving a, one for overwriting a2.
  const Case cases[] = {
      {"the same bytes: a retry", {{a, "new bytes"}}, a, {"附件已存在，覆盖保存以更新修改时间: " + a}},
      {"other bytes of the same size",
       {{a, "old bytes"}},
       a2,
       {fmt::format("附件已存在且内容不同，保留原文件 {}，附件另存为: {}", a, a2)}},
      {"other bytes",
       {{a, "the first invoice"}},
       a2,
       {fmt::format("附件已存在且内容不同，保留原文件 {}，附件另存为: {}", a, a2)}},
      {"a folder at the name",
       {{a, "/"}},
       a2,
       {fmt::format("附件已存在且内容不同，保留原文件 {}，附件另存为: {}", a, a2)}},
      {"the next number taken too",
       {{a, "first"}, {a2, "second"}},
       a3,
       {fmt::format("附件已存在且内容不同，保留原文件 {}，附件另存为: {}", a, a3)}},
      {"the next number holds these bytes",
       {{a, "first"}, {a2, "new bytes"}},
       a2,
       {fmt::format("附件已存在且内容不同，保留原文件 {}，附件另存为: {}", a, a2),
        "附件已存在，覆盖保存以更新修改时间: " + a2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedWorkingDirectory case_cwd;  // each case its own fallback folders
    test_support::TempDir dir;
    for (const auto& [name, bytes] : c.before) {
      // No case uses a single slash as file content, so it can mark a folder without a further
      // field.
      if (bytes == "/") {
        fs::create_directory(dir / name);
      } else {
        test_support::write_file(dir / name, bytes);
      }
    }
    test_support::LogCapture log;
    const Saved saved = file_for_run(message_of({file_part("attachment; filename=\"a.pdf\"", "new bytes")}), config,
                                     path_to_utf8(dir.path()));
    EXPECT_THAT(saved.paths, ElementsAre(in(dir, c.saved_as)));
    EXPECT_EQ(test_support::read_file(dir / c.saved_as), "new bytes");
    for (const auto& [name, bytes] : c.before) {
      // The file at saved_as holds the new bytes and was checked above, and a folder has no bytes
      // to read. Every other entry must be exactly as it was before the run.
      if (name != c.saved_as && bytes != "/") {
        EXPECT_EQ(test_support::read_file(dir / name), bytes) << name;
      }
    }
    const std::vector<std::string> lines = log.lines();
    const auto preparing = std::find_if(lines.begin(), lines.end(),
                                        [](const std::string& line) { return line.starts_with("准备保存附件: "); });
    ASSERT_NE(preparing, lines.end());
    // Makes sure there are enough lines before the announcement; otherwise the subtraction below
    // would step in front of begin().
    ASSERT_GE(preparing - lines.begin(), static_cast<std::ptrdiff_t>(c.notes.size()));
    // Compares the lines directly before the announcement, as many as there are notes, so the
    // notes must come in order with nothing between them and the save.
    EXPECT_EQ(std::vector<std::string>(preparing - static_cast<std::ptrdiff_t>(c.notes.size()), preparing), c.notes);
  }
}

// Names taken on disk and names taken by the same message count together: old keeps the plain
// name, one gets number 2, two gets number 3. All three contents are three bytes long, so only
// their bytes tell them apart.
TEST_F(FileAttachments, SameNamesInOneMessageBesideAnEarlierFile) {
  test_support::write_file(local_dir / fmt::format("{}_a.pdf", kStamp), "old");
  const ParsedMessage message = message_of(
      {file_part("attachment; filename=\"a.pdf\"", "one"), file_part("attachment; filename=\"a.pdf\"", "two")});
  const Saved saved = file_for_run(message, config, path_to_utf8(local_dir.path()));
  EXPECT_THAT(saved.paths, ElementsAre(in(local_dir, fmt::format("{}_a (2).pdf", kStamp)),
                                       in(local_dir, fmt::format("{}_a (3).pdf", kStamp))));
  EXPECT_EQ(test_support::read_file(local_dir / fmt::format("{}_a.pdf", kStamp)), "old");
}

// A forwarded message's own text may be the invoice: the attached message
// is filed as .eml, its bytes as attached, beside the attachments inside it.
TEST_F(FileAttachments, AttachedMessageIsFiledBesideItsAttachments) {
  const std::string fixture = test_support::read_test_data("mail/forwarded_as_attachment.eml");
  const ParsedMessage message = ParsedMessage::parse(kReceived + fixture);
  test_support::LogCapture log;
  const Saved saved = file_for_run(message, config, path_to_utf8(local_dir.path()));
  // The attached message comes before the file inside it, as the walk reaches a container before
  // its content.
  EXPECT_THAT(saved.paths, ElementsAre(in(local_dir, "20240312_094130_合同扫描件.eml"),
                                       in(local_dir, "20240312_094130_合同扫描件.pdf")));
  EXPECT_EQ(saved.failed, 0u);
  // The expected bytes are cut out of the fixture itself: from the first header of the attached
  // message up to the closing boundary of the outer one. The CRLF before that boundary belongs to
  // the boundary, so it is left out.
  const std::size_t begin = fixture.find("Return-Path:");
  const std::size_t end = fixture.rfind("\r\n--=_fwd_7Kq2Lm9Xz--");
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_合同扫描件.eml"), fixture.substr(begin, end - begin));
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_合同扫描件.pdf"),
            test_support::read_test_data("mail/files/contract-scan.pdf"));
}

// The name is written in two ways, percent-encoded after RFC 2231 and as a Base64 encoded word,
// and both decode to 发票.pdf. Numbers are given by the decoded name, so the second part gets (2)
// even though its header text differs.
TEST_F(FileAttachments, SameNameTwiceInOneMessageKeepsBoth) {
  const ParsedMessage message = message_of({
      file_part("attachment; filename*=UTF-8''%E5%8F%91%E7%A5%A8.pdf", "first"),
      file_part("attachment; filename=\"=?UTF-8?B?5Y+R56WoLnBkZg==?=\"", "second"),
      file_part("attachment; filename*=UTF-8''%E5%8F%91%E7%A5%A8.pdf", "third"),
  });
  test_support::LogCapture log;
  const std::vector<std::string> saved = file_for_run(message, config, path_to_utf8(local_dir.path())).paths;
  EXPECT_THAT(saved,
              ElementsAre(in(local_dir, "20240312_094130_发票.pdf"), in(local_dir, "20240312_094130_发票 (2).pdf"),
                          in(local_dir, "20240312_094130_发票 (3).pdf")));
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_发票.pdf"), "first");
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_发票 (2).pdf"), "second");
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_发票 (3).pdf"), "third");
  EXPECT_THAT(log.lines(), Contains("成功保存附件: 20240312_094130_发票 (2).pdf, 大小: 6.00 B"));
  // The name was taken by this very message, not by an earlier file, so the numbers are given
  // without a notice about existing files.
  for (const std::string& line : log.lines()) EXPECT_FALSE(line.starts_with("附件已存在")) << line;

  // A later message with the same stamp and other bytes keeps all three.
  test_support::LogCapture again;
  // Numbers 1 to 3 are taken by other bytes, so this one becomes (4). The text later is as long as
  // first and third, so those two can be ruled out only by content. The notice names the file at
  // the plain name, not each one passed over.
  file_for_run(message_of({file_part("attachment; filename*=UTF-8''%E5%8F%91%E7%A5%A8.pdf", "later")}), config,
               path_to_utf8(local_dir.path()));
  EXPECT_THAT(again.lines(), Contains("附件已存在且内容不同，保留原文件 20240312_094130_发票.pdf，附件另存为: "
                                      "20240312_094130_发票 (4).pdf"));
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_发票.pdf"), "first");
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_发票 (4).pdf"), "later");
}

// A part without bytes is not written and must not use up its name. If it did, the second
// attachment would be filed as a (2).pdf with no a.pdf beside it.
TEST_F(FileAttachments, EmptyAttachmentDoesNotTakeItsName) {
  const ParsedMessage message = message_of({
      file_part("attachment; filename=\"a.pdf\"", ""),
      file_part("attachment; filename=\"a.pdf\"", "content"),
  });
  const std::vector<std::string> saved = file_for_run(message, config, path_to_utf8(local_dir.path())).paths;
  EXPECT_THAT(saved, ElementsAre(in(local_dir, "20240312_094130_a.pdf")));
}

// Windows refuses every control character in a name: such an attachment
// could never be written there, and its message would fail on every run.
TEST_F(FileAttachments, ControlCharactersInANameBecomeUnderscores) {
  const ParsedMessage message = message_of({
      file_part("attachment; filename*=UTF-8''invoice.pdf%00.exe", "evil"),
      file_part("attachment; filename*=UTF-8''a%0D%0Ab%1B.pdf", "lines"),
      file_part("attachment; filename=\"ok.pdf\"", "fine"),
  });
  const Saved saved = file_for_run(message, config, path_to_utf8(local_dir.path()));
  // Each control character becomes one underscore: the NUL gives invoice.pdf_.exe, and CR, LF and
  // ESC give a__b_.pdf. The name must not end at the NUL, which would hide the real extension .exe
  // behind .pdf.
  EXPECT_THAT(saved.paths,
              ElementsAre(in(local_dir, "20240312_094130_invoice.pdf_.exe"), in(local_dir, "20240312_094130_a__b_.pdf"),
                          in(local_dir, "20240312_094130_ok.pdf")));
  EXPECT_EQ(saved.failed, 0u);
  EXPECT_EQ(test_support::read_file(local_dir / "20240312_094130_invoice.pdf_.exe"), "evil");
}

// The full name would be 16 characters of stamp and underscore, 196 times 票 and .pdf: 216 UTF-16
// units but 608 bytes in UTF-8. Whether it must be cut depends on how the host counts, so the test
// takes the limit from file_name_limit and skips where such long names cannot be used.
TEST_F(FileAttachments, LongNameIsShortenedToFitTheHost) {
  if (!test_support::host_takes_longest_names(local_dir.path())) GTEST_SKIP() << test_support::kNoLongNamesHere;
  std::string encoded;  // 196 times 票 (E7 A5 A8), then .pdf
  for (int i = 0; i < 196; ++i) encoded += "%E7%A5%A8";
  test_support::LogCapture log;
  const std::vector<std::string> saved =
      file_for_run(message_of({file_part("attachment; filename*=UTF-8''" + encoded + ".pdf", "pdf")}), config,
                   path_to_utf8(local_dir.path()))
          .paths;
  ASSERT_EQ(saved.size(), 1u);
  // The saved path is in Windows form on every host, so the file name starts after the last
  // backslash.
  const std::string written = saved[0].substr(saved[0].rfind('\\') + 1);
  EXPECT_LE(file_name_units(written), file_name_limit(local_dir.path()));
  EXPECT_TRUE(written.starts_with("20240312_094130_票"));
  // A cut in the middle of the three bytes of 票, or one that took the extension, would fail here.
  EXPECT_TRUE(written.ends_with("票.pdf"));
  EXPECT_EQ(test_support::read_file(local_dir / written), "pdf");
  EXPECT_THAT(log.lines(), Contains("成功保存附件: " + written + ", 大小: 3.00 B"));
}

// Each raw byte above 0x7F becomes its own U+FFFD, which is EF BF BD in UTF-8, so two bytes give
// two of them. The pair is not read as UTF-8, although CB B5 would be well formed there. The
// attachment is still saved under the resulting name.
TEST_F(FileAttachments, RawNonAsciiNameBytesBecomeReplacementCharacters) {
  const ParsedMessage message = message_of({file_part("attachment; filename=\"\xCB\xB5.txt\"", "x")});
  const std::vector<std::string> saved = file_for_run(message, config, path_to_utf8(local_dir.path())).paths;
  EXPECT_THAT(saved, ElementsAre(in(local_dir, "20240312_094130_\xEF\xBF\xBD\xEF\xBF\xBD.txt")));
}

}  // namespace
}  // namespace orvane
