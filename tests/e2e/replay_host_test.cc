// orvane-replay as a user runs it: installed beside its email_config.json,
// started from another working folder, on the mail fixtures.
// Host-only: these run the host's orvane-replay; the Windows stage does not
// start orvane-replay.exe in its place.
#include <algorithm>
#include <map>
#include <random>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "constants/build_constants.h"
#include "config/config_document.h"
#include "platform/path.h"
#include "storage/storage_fixture.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;  // relative path -> content

// A first Received header gives every message a known stamp, so that the
// names of a run and of a replay can be compared.
const std::string kReceived = "Received: from mx.example by mail.example; Tue, 12 Mar 2024 09:41:30 +0800\r\n";

struct Fixture {
  const char* saved_as;  // names sort in the order the server numbers them
  const char* data;
};
const Fixture kFixtures[] = {
    {"01-client.eml", "mail/client_mixed_rfc2231.eml"},
    {"02-digest.eml", "mail/digest.eml"},
    {"03-forwarded.eml", "mail/forwarded_as_attachment.eml"},
    {"04-inline.eml", "mail/inline_images.eml"},
    {"05-raw-lf.eml", "mail/raw_8bit_headers.eml"},
    {"06-single.eml", "mail/single_part_named_file.eml"},
    {"07-truncated.eml", "mail/truncated.eml"},
};

// orvane-replay built like the loopback program (shares under the test
// Windows root), laid out beside its email_config.json.
InstalledProgram install_replay(const fs::path& dir, const std::string& config_json) {
  return install_program(dir, config_json, ORVANE_REPLAY_EXE, "orvane-replay");
}

std::string fixture_bytes(const Fixture& f) { return kReceived + read_test_data(f.data); }

// Every file below `root` but the run log, with its content.
Files files_under(const fs::path& root) {
  Files files;
  if (!fs::exists(root)) return files;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename() == "orvane.log") continue;
    files[path_to_utf8(fs::relative(entry.path(), root))] = read_file(entry.path());
  }
  return files;
}

std::string unique_server() { return fmt::format("no-such-server-{}", std::random_device{}()); }

// Rules that send the fixtures to a local folder, a working share, an
// unreachable share (the backup folder) and the content mapping.
ConfigDocument rules(const TestShare& share, const std::string& missing_server, const std::string& password) {
  return ConfigDocument::parse(fmt::format(
      R"({{"mail_password": {}, "email_filters": [
        {{"sender": "supplier.example", "keywords": ["发票", "合同", "报价"], "directory": "filed\\supplier"}},
        {{"sender": "erp-noreply", "keywords": ["日报"], "directory": {}}},
        {{"sender": "scanner@", "keywords": ["scan"], "directory": {}}},
        {{"sender": "orders-digest", "keywords": ["order"], "directory": ""}},
        {{"sender": "finance@", "keywords": ["结算", "说明"], "directory": "filed\\finance"}}],
       "content_mapping": {{"sales@supplier.example": "filed\\01mapped"}}}})",
      ConfigDocument(password).dump(), ConfigDocument(share.unc("daily")).dump(),
      ConfigDocument("\\\\" + missing_server + "\\scans\\in").dump()));
}

// The lines each message's handling wrote: after each line that begins
// with `start`, up to the next such line or a line of `stops`.
std::vector<Lines> per_message(const Lines& log, std::string_view start, const std::vector<std::string>& stops,
                               const std::string& work) {
  std::vector<Lines> blocks;
  bool open = false;
  for (std::string line : log) {
    if (line.starts_with(start)) {
      blocks.emplace_back();
      open = true;
    } else if (std::find(stops.begin(), stops.end(), line) != stops.end()) {
      open = false;
    } else if (open) {
      // The fallback lines show the working folder, which differs.
      for (std::size_t at; (at = line.find(work)) != std::string::npos;) line.replace(at, work.size(), "{work}");
      blocks.back().push_back(line);
    }
  }
  return blocks;
}

class ReplayTest : public ::testing::Test {
 protected:
  ProgramResult replay(const ConfigDocument& config, const std::vector<std::string>& args) {
    program_ = install_replay(install_.path(), config.dump());
    return run_program(program_.executable, args, work_.path());
  }

  std::string write_fixtures() {
    for (const Fixture& f : kFixtures) write_file(mail_ / f.saved_as, fixture_bytes(f));
    return path_to_utf8(mail_.path());
  }

  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  TempDir mail_{"orvane-mail"};
  InstalledProgram program_;
};

// The saved files and the handling lines of `orvane-replay --save` equal
// those of a real pass of the orvane program over the same messages.
TEST_F(ReplayTest, SaveFilesAndLogsExactlyAsARealRun) {
  if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
  TrustTestCa trust;
  DovecotServer dovecot(DovecotServer::Options{.user = std::string(EMAIL)});
  for (const Fixture& f : kFixtures) dovecot.seed(fixture_bytes(f));
  TestShare share;
  const ConfigDocument config = rules(share, unique_server(), dovecot.password());

  TempDir run_work("orvane-work");
  TempDir run_install("orvane-install");
  const InstalledProgram orvane = install_program(run_install.path(), config.dump());
  const ProgramResult run = run_program(orvane.executable, {}, run_work.path(), std::chrono::seconds(60),
                                        loopback_environment(dovecot.port()));
  ASSERT_EQ(run.exit_status, 0) << run.standard_error;
  // The status file is the scheduled run's own record, not a result of the
  // handling that the replay shares.
  fs::remove(run_work / "orvane-status.json");
  const Files run_files = files_under(run_work.path());
  const Files run_share = files_under(share.folder());
  fs::remove_all(share.folder() / "daily");  // so that the replay meets the share as the run did

  const ProgramResult replayed = replay(config, {"--save", write_fixtures()});
  ASSERT_EQ(replayed.exit_status, 0) << replayed.standard_error;
  EXPECT_EQ(files_under(work_.path()), run_files);
  EXPECT_EQ(files_under(share.folder()), run_share);

  const std::vector<std::string> marking = {"不符合过滤条件的邮件标记为已读，避免重复处理",
                                            "符合过滤条件的邮件将标记为已读",
                                            "【调试模式】符合过滤条件的邮件不标记为已读，方便后续调试修改"};
  const std::vector<Lines> run_blocks =
      per_message(read_log_messages(run_work.path()), "正在处理邮件 ID: ", marking, path_to_utf8(run_work.path()));
  const std::vector<Lines> replay_blocks =
      per_message(read_log_messages(work_.path()), "正在处理邮件文件: ", {}, path_to_utf8(work_.path()));
  ASSERT_EQ(run_blocks.size(), std::size(kFixtures));
  ASSERT_EQ(replay_blocks.size(), std::size(kFixtures));
  for (std::size_t i = 0; i < run_blocks.size(); ++i) {
    SCOPED_TRACE(kFixtures[i].data);
    EXPECT_FALSE(run_blocks[i].empty());
    EXPECT_EQ(replay_blocks[i], run_blocks[i]);
  }

  // Every kind of place was used, so the comparison covered them all.
  EXPECT_TRUE(run_files.count("filed/supplier/20240312_094130_2024年3月发票_华东区.pdf"));
  EXPECT_TRUE(run_files.count("attachments_backup/20240312_094130_scan-0315.pdf"));
  EXPECT_TRUE(run_share.count("daily/20240312_094130_日报_20240314.pdf"));
  // Saved from a file with bare LF line ends, which the server sends as CR LF.
  const std::string raw_name = "filed/finance/20240312_094130_\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD.txt";
  ASSERT_TRUE(run_files.count(raw_name));
  EXPECT_EQ(run_files.at(raw_name), "月度结算说明\r\n");
  EXPECT_THAT(replayed.standard_output, HasSubstr("已写入"));
}

// Without --save nothing is created anywhere, not even a log file, and the
// report names verdicts, rules, places and the file names a save writes.
// --check-connection logs in, counts the unseen messages read-only and
// tries every folder; it fetches, marks, files and creates nothing, and
// says 0 only when all of it works.
TEST_F(ReplayTest, CheckConnectionTriesEverythingAPassNeedsAndChangesNothing) {
  if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
  TrustTestCa trust;
  DovecotServer dovecot(DovecotServer::Options{.user = "office@elsewhere.test"});
  dovecot.seed(fixture_bytes(kFixtures[0]));
  dovecot.seed(fixture_bytes(kFixtures[1]));
  TestShare share;
  const std::string missing_server = unique_server();
  ConfigDocument config{{"imap_server", "localhost"},
                        {"imap_port", dovecot.port()},
                        {"email", dovecot.user()},
                        {"mail_password", dovecot.password()},
                        {"email_filters",
                         {{{"sender", "a"}, {"keywords", {"k"}}, {"directory", share.unc("in")}},
                          {{"sender", "b"}, {"keywords", {"k"}}, {"directory", "filed\\local"}},
                          {{"sender", "c"}, {"keywords", {"k"}}, {"directory", "filed\\\x1B[2J\nfaked"}}}},
                        {"content_mapping", {{"r@north.example", "\\\\" + missing_server + "\\share\\01North"}}}};
  fs::create_directories(share.folder() / "in");

  const ProgramResult failed = replay(config, {"--check-connection"});
  EXPECT_EQ(failed.exit_status, 1) << failed.standard_error;
  const std::string& out = failed.standard_output;
  EXPECT_THAT(out, HasSubstr("  正常  已登录，收件箱中有 2 封未读邮件（只读打开，未读取、未标记任何邮件）"));
  EXPECT_THAT(out, HasSubstr("  正常  邮箱中有 1 个邮件文件夹（层级之间用 \"/\" 分隔）\n          INBOX\n"));
  EXPECT_THAT(out, HasSubstr(fmt::format("  正常  email_filters 第 1 条规则: {}（共享可访问，写入测试通过）",
                                         share.unc("in"))));
  EXPECT_THAT(out, HasSubstr("  正常  email_filters 第 2 条规则: filed\\local（不存在，运行时会创建）"));
  // A control character of a path is shown, never sent to the console.
  EXPECT_THAT(out, HasSubstr("  正常  email_filters 第 3 条规则: filed\\\\x1B[2J\\nfaked（不存在，运行时会创建）"));
  EXPECT_EQ(out.find('\x1B'), std::string::npos);
  EXPECT_THAT(out,
              HasSubstr(fmt::format("  错误  content_mapping 的 \"r@north.example\": \\\\{}\\share\\01North 不可用（",
                                    missing_server)));
  EXPECT_THAT(out, HasSubstr("共 1 个问题"));

  config.erase("content_mapping");
  const ProgramResult passed = replay(config, {"--check-connection"});
  EXPECT_EQ(passed.exit_status, 0) << passed.standard_output << passed.standard_error;
  EXPECT_THAT(passed.standard_output, HasSubstr("一切正常"));

  config["mail_password"] = "wrong";
  const ProgramResult refused = replay(config, {"--check-connection"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_THAT(refused.standard_output, HasSubstr("  错误  无法连接或登录邮箱"));
  EXPECT_THAT(refused.standard_error, HasSubstr("连接邮箱失败: 登录失败: NO"));

  for (const InboxMessage& message : dovecot.inbox()) EXPECT_FALSE(message.seen());
  EXPECT_THAT(files_under(share.folder()), IsEmpty());
  EXPECT_THAT(files_under(work_.path()), IsEmpty());
  EXPECT_FALSE(fs::exists(work_.path() / "filed"));
}

TEST_F(ReplayTest, DryRunReportsAndWritesNothing) {
  TestShare share;
  const std::string missing = unique_server();
  const ConfigDocument config = rules(share, missing, "unused");
  const std::string mail = write_fixtures();

  const ProgramResult dry = replay(config, {mail});
  ASSERT_EQ(dry.exit_status, 0) << dry.standard_error;
  EXPECT_THAT(files_under(work_.path()), IsEmpty());
  EXPECT_TRUE(fs::is_empty(work_.path()));
  EXPECT_TRUE(fs::is_empty(share.folder()));

  const std::string& out = dry.standard_output;
  EXPECT_THAT(out, HasSubstr(fmt::format("[1/7] {}\n", path_to_utf8(mail_ / "01-client.eml"))));
  EXPECT_THAT(out, HasSubstr("  主题: 3月份发票及对账单\n  发件人: 张三 <zhangsan@supplier.example>\n"
                             "  结果: 符合过滤条件 — 第 1 条规则（sender \"supplier.example\"），关键词 \"发票\"\n"
                             "  目标目录: filed\\supplier（规则指定）\n"
                             "  保存到: filed\\supplier（本地目录，不存在，将创建）\n"
                             "  将写入 2 个文件:\n"
                             "    20240312_094130_2024年3月发票_华东区.pdf\n    20240312_094130_3月对账单.xlsx\n"));
  EXPECT_THAT(out, HasSubstr(fmt::format(
                       "  目标目录: {}（规则指定，共享 {} 可访问）\n  保存到: {}（网络共享，不存在，将创建）\n",
                       share.unc("daily"), share.unc(), share.unc("daily"))));
  EXPECT_THAT(out, HasSubstr(fmt::format("  目标目录: \\\\{0}\\scans\\in（规则指定，共享 \\\\{0}\\scans 无法访问）\n"
                                         "  保存到: attachments_backup（本地备份目录，不存在，将创建；原因: "
                                         "无法访问网络共享 \\\\{0}\\scans）\n",
                                         missing)));
  // The attached message is filed as .eml beside the scan it carries.
  EXPECT_THAT(out, HasSubstr("    20240312_094130_合同扫描件.eml\n"));
  EXPECT_THAT(out, HasSubstr("（试运行，未写入任何文件）\n"));

  // The names listed are the ones a save then writes.
  const ProgramResult saved = replay(config, {"--save", mail});
  ASSERT_EQ(saved.exit_status, 0) << saved.standard_error;
  Files written = files_under(work_.path());
  for (const auto& [path, content] : files_under(share.folder())) written[path] = content;
  // Beside the scan parked for its unreachable share: the record of where it
  // belongs, which is no attachment.
  EXPECT_EQ(written.erase("attachments_backup/parked.jsonl"), 1u);
  ASSERT_FALSE(written.empty());
  for (const auto& [path, content] : written) {
    EXPECT_THAT(out, HasSubstr("    " + path.substr(path.rfind('/') + 1) + "\n")) << path;
  }
}

TEST_F(ReplayTest, MaildirIsReadFromCurAndNew) {
  TestShare share;
  const ConfigDocument config = rules(share, unique_server(), "unused");
  TempDir maildir("orvane-maildir");
  write_file(maildir / "cur" / "1700000001.M1P1.host:2,S", fixture_bytes(kFixtures[0]));
  write_file(maildir / "new" / "1700000002.M2P1.host", fixture_bytes(kFixtures[6]));
  fs::create_directories(maildir / "tmp");

  const ProgramResult result = replay(config, {"--save", path_to_utf8(maildir.path())});
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_THAT(result.standard_output, HasSubstr("[1/2] " + path_to_utf8(maildir / "cur" / "1700000001.M1P1.host:2,S")));
  EXPECT_THAT(result.standard_output, HasSubstr("[2/2] " + path_to_utf8(maildir / "new" / "1700000002.M2P1.host")));
  const Files files = files_under(work_.path());
  EXPECT_TRUE(files.count("filed/supplier/20240312_094130_3月对账单.xlsx"));
  EXPECT_TRUE(files.count("attachments_backup/20240312_094130_scan-0315.pdf"));
  EXPECT_TRUE(fs::exists(work_ / "orvane.log"));
}

// Each input that cannot be read is named with its reason; the others are
// still replayed, and the status tells that something was left out.
TEST_F(ReplayTest, UnreadableInputsAreNamedAndTheRestReplayed) {
  TestShare share;
  const ConfigDocument config = rules(share, unique_server(), "unused");
  write_file(mail_ / "good.eml", fixture_bytes(kFixtures[0]));
  write_file(mail_ / "empty.eml", "");
  TempDir no_mail("orvane-nomail");
  write_file(no_mail / "readme.txt", "x");
  const std::string missing = path_to_utf8(mail_ / "missing.eml");

  const ProgramResult result = replay(config, {path_to_utf8(mail_.path()), missing, path_to_utf8(no_mail.path())});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_THAT(result.standard_error, HasSubstr(fmt::format("orvane-replay: 无法读取 {}: 不存在\n", missing)));
  EXPECT_THAT(result.standard_error, HasSubstr(fmt::format("orvane-replay: 无法读取 {}: 文件夹中没有 .eml 文件",
                                                           path_to_utf8(no_mail.path()))));
  EXPECT_THAT(result.standard_error,
              HasSubstr(fmt::format("orvane-replay: 无法读取 {}: 文件为空\n", path_to_utf8(mail_ / "empty.eml"))));
  EXPECT_THAT(result.standard_output, HasSubstr("[2/2] " + path_to_utf8(mail_ / "good.eml") + "\n  主题: "));
  EXPECT_THAT(result.standard_output, HasSubstr("共 1 封邮件: 1 封符合过滤条件，0 封不符合"));
  EXPECT_THAT(result.standard_output, HasSubstr("3 个输入无法读取\n"));
  EXPECT_TRUE(fs::is_empty(work_.path()));
}

TEST_F(ReplayTest, ConfigurationThatCannotBeLoadedEndsWithStatusTwo) {
  const ProgramResult result = run_program(install_replay(install_.path(), "{\"email_filters\": [}").executable,
                                           {write_fixtures()}, work_.path());
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_THAT(result.standard_error, HasSubstr("orvane-replay: 无法加载配置文件 "));
  EXPECT_THAT(result.standard_output, IsEmpty());
}

// --check-config reads email_config.json beside the program by default and
// reports by key and rule; its status tells errors from a file that could
// not be loaded. The log goes to a file only when asked.
TEST_F(ReplayTest, CheckConfigReportsByKeyAndRule) {
  struct Case {
    const char* config;
    int status;
    const char* report_line;
  };
  const Case cases[] = {
      {R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})", 0,
       "没有发现问题\n"},
      {R"({"mail_password": "p", "email_filters": [{"keywords": ["k"], "directory": "x"}]})", 1,
       "  错误  email_filters 第 1 条规则: 缺少 \"sender\"：这条规则永远不会匹配\n"
       "  错误  \"email_filters\": 没有一条规则能匹配邮件：运行会以状态 1 结束\n"},
      {R"({"mail_password": "p", "email_filter": [{"sender": "a", "keywords": ["k"], "directory": "x"}]})", 1,
       "  错误  \"email_filters\": 没有过滤规则（键缺少、拼错或为空）：运行会以状态 1 结束\n"},
      {R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "\\fs\in"}]})", 0,
       "  警告  email_filters 第 1 条规则的 \"directory\"（第 1 行）: 值 \"\\\\fs\\in\" 中有未转义的反斜杠"},
      {R"({"mail_password": "p", "content_mapping": {"a@b": "\\fs\in"}})", 2, "  错误  无法加载: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TempDir work("orvane-work");
    const InstalledProgram program = install_replay(install_.path(), c.config);
    const ProgramResult result = run_program(program.executable, {"--check-config"}, work.path());
    EXPECT_EQ(result.exit_status, c.status) << result.standard_error;
    EXPECT_THAT(result.standard_output,
                HasSubstr("检查配置文件: " + path_to_utf8(install_ / "email_config.json") + "\n"));
    EXPECT_THAT(result.standard_output, HasSubstr(c.report_line));
    EXPECT_TRUE(fs::is_empty(work.path()));
  }

  const ProgramResult logged = replay(ConfigDocument::parse(cases[0].config), {"--check-config", "--log", "check.log"});
  EXPECT_EQ(logged.exit_status, 0);
  EXPECT_THAT(read_log_messages(work_.path(), "check.log"), ::testing::Contains(HasSubstr("尝试加载配置文件: ")));
  EXPECT_EQ(std::distance(fs::directory_iterator(work_.path()), fs::directory_iterator()), 1);
}

TEST_F(ReplayTest, HelpAndCommandLineMistakes) {
  const InstalledProgram program = install_replay(install_.path(), "{}");
  const ProgramResult help = run_program(program.executable, {"--help"}, work_.path());
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.standard_output, HasSubstr("用法: orvane-replay [--config 文件] [--save] [--log 文件] 输入...\n"));
  const ProgramResult wrong = run_program(program.executable, {"--dry-run", "a.eml"}, work_.path());
  EXPECT_EQ(wrong.exit_status, 2);
  EXPECT_EQ(wrong.standard_error, "orvane-replay: 未知选项 --dry-run\n用法见 orvane-replay --help\n");
  EXPECT_TRUE(fs::is_empty(work_.path()));
}

// "Is this build affected by that advisory?" is answered by the program:
// it names the OpenSSL and ICU it runs with and the packages built from.
TEST_F(ReplayTest, VersionNamesTheLibrariesBuiltWith) {
  const InstalledProgram program = install_replay(install_.path(), "{}");
  const ProgramResult version = run_program(program.executable, {"--version"}, work_.path());
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_THAT(version.standard_output, StartsWith(fmt::format("orvane-replay {}\nOpenSSL 3.", VERSION)));
  EXPECT_THAT(version.standard_output, HasSubstr(", ICU "));
  EXPECT_THAT(version.standard_output, HasSubstr(std::string(LIBRARY_SOURCES)));
  EXPECT_TRUE(fs::is_empty(work_.path()));
}

}  // namespace
}  // namespace orvane
