// What whole runs leave for monitoring and for their next start: the status
// file, the pause of logins after a refused one, and the reminder while
// parked attachments wait.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e/fault_run.h"
#include "log/run_status.h"
#include "mailbox/login_backoff.h"
#include "storage/parked_journal.h"
#include "support/test_certificates.h"
#include "support/wine_event_log.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using namespace std::chrono_literals;

const std::string kRefusal = "{tag} NO [AUTHENTICATIONFAILED] Authentication failed.\r\n";

// A server that refuses every login.
ImapScript refusing() {
  return ImapScript()
      .send("* OK [CAPABILITY IMAP4rev1] scripted server ready\r\n")
      .answer("CAPABILITY", "* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n{tag} OK done\r\n")
      .expect()
      .send(kRefusal);
}

// A server with an empty inbox.
ImapScript empty_inbox() {
  return logged_in_script()
      .answer("SELECT inbox", "* 0 EXISTS\r\n{tag} OK [READ-WRITE] Select completed\r\n")
      .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK done\r\n")
      .answer("LOGOUT", kLogoutReply);
}

bool pause_line(const std::string& line) { return line.starts_with("上次登录被邮箱服务器拒绝"); }

// The program and its configuration in one folder, started again and again
// in one working folder, as the scheduler does.
class PassRecordTest : public ::testing::Test {
 protected:
  void SetUp() override { configure(fault_config()); }

  void configure(const ConfigDocument& config) { program_ = install_program(install_.path(), config.dump()); }

  ProgramResult run(int port, const std::vector<std::string>& args = {}) const {
    Environment environment = loopback_environment(port);
    environment.emplace_back(kWineEventChannels);
    return run_program(program_.executable, args, work_.path(), 60s, environment);
  }

  nlohmann::json status() const { return nlohmann::json::parse(read_file(work_ / std::string(kStatusFile))); }

  Lines log() const { return read_log_messages(work_.path()); }

  TrustTestCa trust_;
  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  InstalledProgram program_;
};

// A refused login, then two starts within the pause: they dial nothing,
// say once each until when, end as a failed login does, and write no Event
// Log entry. A changed configuration is tried at once.
TEST_F(PassRecordTest, ARefusedLoginPausesTheNextStartsUntilTheConfigurationChanges) {
  ScriptedImapServer server(refusing());
  const ProgramResult refused = run(server.port());
  EXPECT_EQ(refused.exit_status, 2) << refused.standard_error;
  EXPECT_EQ(status()["outcome"], "no_connection");
  EXPECT_FALSE(status()["login_backoff_until"].is_null());
  ASSERT_TRUE(server.wait_until_idle());
  EXPECT_EQ(server.connections(), 1);

  for (int start = 1; start <= 2; ++start) {
    SCOPED_TRACE(start);
    const ProgramResult paused = run(server.port());
    EXPECT_EQ(paused.exit_status, 2) << paused.standard_error;
    EXPECT_TRUE(wine_event_entries(paused.standard_error).empty()) << paused.standard_error;
    const Lines lines = log();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), pause_line), start);
    EXPECT_EQ(lines.back(), "邮件处理程序已结束");
    EXPECT_EQ(status()["outcome"], "login_backoff");
    EXPECT_EQ(status()["result"], "error");
    EXPECT_EQ(status()["exit_status"], 2);
  }
  ASSERT_TRUE(server.wait_until_idle());
  EXPECT_EQ(server.connections(), 1);

  // A new password in the file: tried at once. Refused again, the pause
  // starts over from its first period.
  configure(fault_config("filed", "another secret"));
  EXPECT_EQ(run(server.port()).exit_status, 2);
  ASSERT_TRUE(server.wait_until_idle());
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(read_login_backoff(work_ / std::string(kLoginBackoffFile))->refusals, 1);
}

// A successful login of --check-connection, run in the task's working
// folder, ends the pause; the next start logs in, and its success ends any
// record.
TEST_F(PassRecordTest, ASuccessfulConnectionCheckEndsThePause) {
  {
    ScriptedImapServer refusing_server(refusing());
    run(refusing_server.port());
  }
  ASSERT_TRUE(fs::exists(work_ / std::string(kLoginBackoffFile)));

  ScriptedImapServer server(logged_in_script()
                                .answer("EXAMINE inbox", "* 0 EXISTS\r\n{tag} OK [READ-ONLY] Examine completed\r\n")
                                .answer("SEARCH UNSEEN", "* SEARCH\r\n{tag} OK done\r\n")
                                .answer("LOGOUT", kLogoutReply));
  const std::string replay_name = programs_run_under_wine() ? "orvane-replay.exe" : "orvane-replay";
  const InstalledProgram replay =
      install_program(install_.path(), fault_config().dump(), replay_program(), replay_name);
  const ProgramResult check =
      run_program(replay.executable, {"--check-connection"}, work_.path(), 60s, loopback_environment(server.port()));
  EXPECT_NE(check.standard_output.find("已解除登录暂停"), std::string::npos) << check.standard_output;
  EXPECT_FALSE(fs::exists(work_ / std::string(kLoginBackoffFile)));

  ScriptedImapServer inbox(empty_inbox());
  EXPECT_EQ(run(inbox.port()).exit_status, 0);
  EXPECT_EQ(status()["outcome"], "completed");
  EXPECT_EQ(status()["result"], "ok");
}

// A parked attachment that has waited five hours (its file's time set back)
// brings one reminder: a log line, the Event Log warning 2006 and its time in
// the status file. The next start, minutes later, brings none.
TEST_F(PassRecordTest, AttachmentsWaitingLongerThanTheThresholdBringOneReminder) {
  const fs::path backup = work_ / "attachments_backup";
  const std::string file = "20240115_103045_invoice.pdf";
  write_file(backup / file, kPdf);
  add_parked_entries(backup, {{"\\\\fs\\finance\\in", file, kPdf.size(), sha256_hex(kPdf)}});
  fs::last_write_time(backup / file, fs::file_time_type::clock::now() - 5h);

  ScriptedImapServer server(empty_inbox());
  const ProgramResult reminded = run(server.port());
  EXPECT_EQ(reminded.exit_status, 0) << reminded.standard_error;
  const auto reminder_line = [](const std::string& line) { return line.starts_with("提醒：暂存的附件已等待超过"); };
  Lines lines = log();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), reminder_line), 1);
  const nlohmann::json first = status();
  EXPECT_EQ(first["result"], "warning");
  EXPECT_EQ(first["parked_total"], 1);
  EXPECT_EQ(first["parked"][0]["target"], "\\\\fs\\finance\\in");
  EXPECT_GE(first["parked_oldest_age_minutes"], 299);
  EXPECT_FALSE(first["parked_reminder_sent"].is_null());
  if (programs_run_under_wine()) {
    const std::vector<SeenEntry> entries = wine_event_entries(reminded.standard_error);
    ASSERT_EQ(entries.size(), 1u) << reminded.standard_error;
    EXPECT_EQ(entries[0].level, "warn");
    EXPECT_EQ(entries[0].id, 2006u);
    EXPECT_TRUE(entries[0].text.starts_with("orvane 提醒：1 个附件仍暂存在本地备份目录中等待投递，最早的已等待 5 小时"))
        << entries[0].text;
  }

  const ProgramResult quiet = run(server.port());
  EXPECT_EQ(quiet.exit_status, 0);
  EXPECT_TRUE(wine_event_entries(quiet.standard_error).empty()) << quiet.standard_error;
  lines = log();
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), reminder_line), 1);
  EXPECT_EQ(status()["parked_reminder_sent"], first["parked_reminder_sent"]);
  EXPECT_EQ(status()["result"], "warning");
}

// A status file that cannot be written costs one log line, never the exit
// status, and the last success is carried from run to run.
TEST_F(PassRecordTest, AStatusFileThatCannotBeWrittenCostsOneLine) {
  ScriptedImapServer server(empty_inbox());
  ASSERT_EQ(run(server.port()).exit_status, 0);
  const nlohmann::json clean = status();
  EXPECT_EQ(clean["last_success"], clean["end"]);

  // A failed start carries the last success over.
  ScriptedImapServer refusing_server(refusing());
  run(refusing_server.port());
  EXPECT_EQ(status()["last_success"], clean["end"]);

  fs::remove(work_ / std::string(kStatusFile));
  fs::remove(work_ / std::string(kLoginBackoffFile));
  fs::create_directories(work_ / std::string(kStatusFile) / "in the way");
  const ProgramResult blocked = run(server.port());
  EXPECT_EQ(blocked.exit_status, 0) << blocked.standard_error;
  const Lines lines = log();
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.back().starts_with("无法写入状态文件 orvane-status.json: ")) << lines.back();
  EXPECT_TRUE(fs::is_directory(work_ / std::string(kStatusFile) / "in the way"));
}

}  // namespace
}  // namespace orvane
