// The orvane program built for the loopback server, run against a real
// Dovecot.
#include <algorithm>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "constants/build_constants.h"
#include "config/config_document.h"
#include "run/run_driver.h"
#include "log/run_status.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using Lines = std::vector<std::string>;

// The log from the connection stage on.
Lines connection_stage(const Lines& log) {
  // If the line is missing, `start` is `log.end()` and the result is empty, so the comparison in
  // the test fails instead of reading past the end.
  const auto start = std::find(log.begin(), log.end(), "正在连接邮箱...");
  return Lines(start, log.end());
}

// Both cases share one server and differ only in the configured password; the log, the exit status
// and the status file of each run must then tell the same story.
TEST(LoopbackRun, ConnectsLogsInAndOutAndKeepsThePasswordOutOfTheLog) {
  if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
  TrustTestCa trust;
  DovecotServer dovecot(DovecotServer::Options{.user = std::string(EMAIL)});
  // Built after the server is up, because the port is known only then.
  const std::string server_line = fmt::format("正在连接到邮箱服务器: localhost:{}", dovecot.port());
  struct Case {
    std::string password;
    PassResult pass;
    Lines connection_stage;
    // The status file: result, outcome, Event Log id (0 for none), and
    // whether the run counts as the last success.
    const char* result;
    const char* outcome;
    int event_id;
    bool success;
  };
  const Case cases[] = {
      {dovecot.password(),
       PassResult::completed,
       {"正在连接邮箱...", server_line, "邮箱登录成功！", "邮箱连接成功，开始处理邮件...", "邮件处理完成",
        "已断开邮箱连接", "邮件处理程序已结束"},
       "ok",
       "completed",
       0,
       true},
      {"not-the-password",
       PassResult::failed,
       {"正在连接邮箱...", server_line, "连接邮箱失败: 登录失败: NO [AUTHENTICATIONFAILED] Authentication failed.",
        "邮箱连接失败，程序退出", "邮件处理程序已结束"},
       "error",
       "no_connection",
       1002,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.password);
    // New folders for each case, so the failed login, which expects no last success, cannot meet
    // the log or status file of the completed run.
    TempDir install("orvane-install");
    TempDir work("orvane-work");
    const InstalledProgram program = install_program(
        install.path(),
        ConfigDocument{{"mail_password", c.password}, {"email_filters", {{{"sender", "a"}, {"keywords", {"k"}}}}}}
            .dump());
    const ProgramResult result = run_program(program.executable, {}, work.path(), std::chrono::seconds(60),
                                             loopback_environment(dovecot.port()));
    EXPECT_EQ(result.exit_status, exit_status_for(c.pass)) << result.standard_error;
    // Compares whole lists: an extra, missing or reordered line fails too.
    EXPECT_EQ(connection_stage(read_log_messages(work.path())), c.connection_stage) << dovecot.server_log();
    // Searches the raw file, so lines before the connection stage count as well.
    EXPECT_EQ(read_file(work / "orvane.log").find(c.password), std::string::npos);
    EXPECT_EQ(result.standard_error.find(c.password), std::string::npos);

    const std::string status_text = read_file(work / std::string(kStatusFile));
    // Checked on the text before parsing, which also covers anything the parser would not hand
    // back.
    EXPECT_EQ(status_text.find(c.password), std::string::npos);
    const StatusFileRead read = read_status_text(status_text);
    // Without a parsed status the checks below mean nothing, so a failure here ends the test,
    // later cases included.
    ASSERT_EQ(read.state, StatusFileRead::State::read) << read.damage;
    const RunStatus& status = read.status;
    EXPECT_EQ(status.result, c.result);
    EXPECT_EQ(status.outcome, c.outcome);
    EXPECT_EQ(status.exit_status, result.exit_status);
    // Equal times are allowed, as a short run can start and end on the same stamp.
    EXPECT_LE(status.start, status.end);
    // An absent id becomes 0, the table's value for none; the refused login must give 1002.
    EXPECT_EQ(status.event_id.value_or(0), static_cast<std::uint32_t>(c.event_id));
    EXPECT_EQ(status.last_success.has_value(), c.success);
    EXPECT_EQ(status.failures.empty(), c.success);
    // Only the refused login may leave a backoff time.
    EXPECT_EQ(status.login_backoff_until.has_value(), !c.success);
    // Must hold before the optional is dereferenced below.
    ASSERT_TRUE(status.log_file.has_value());
    EXPECT_TRUE(status.log_file->ends_with("orvane.log")) << *status.log_file;
  }
}

}  // namespace
}  // namespace orvane
