// The Windows Event Log entry at the end of a pass, and the registration of
// its source. Under Wine the Event Log calls are stubs that print each entry
// on Wine's debug channels, which is how these tests see them; on Linux
// there is no Event Log, and the registration says so.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "constants/build_constants.h"
#include "config/config_document.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/wine_event_log.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;

std::string unique_name(std::string_view prefix) { return fmt::format("{}{}", prefix, std::random_device{}()); }

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
    dovecot_.emplace(DovecotServer::Options{.user = std::string(EMAIL)});
  }

  ConfigDocument config(std::string directory) const {
    return ConfigDocument{
        {"mail_password", dovecot_->password()},
        {"email_filters",
         {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", directory}}}},
        {"mark_as_read", true}};
  }

  ProgramResult run(const ConfigDocument& config, const fs::path& work) {
    program_ = install_program(install_.path(), config.dump());
    Environment environment = loopback_environment(dovecot_->port());
    environment.emplace_back(kWineEventChannels);
    return run_program(program_.executable, {}, work, std::chrono::seconds(60), environment);
  }

  TrustTestCa trust_;
  std::optional<DovecotServer> dovecot_;
  TempDir install_{"orvane-install"};
  InstalledProgram program_;
};

// One entry for a pass that needs a person, none for a clean one; the exit
// status and the log are those of a run without an Event Log.
TEST_F(EventLogTest, EachPassWritesAtMostOneEntry) {
  if (!programs_run_under_wine()) GTEST_SKIP() << "only Windows has an Event Log; on Linux a run writes none";
  struct Case {
    const char* name;
    std::string directory;
    std::optional<std::string> password;  // in place of the right one
    bool seed;                            // one more unseen invoice before the pass
    bool usable_config;
    int exit_status;
    std::optional<SeenEntry> entry;  // its text: how the entry begins
  };
  const std::string share = "\\\\" + unique_name("no-such-server-") + "\\finance\\in";
  const Case cases[] = {
      {"refused login", "filed", "wrong password", false, true, 2,
       SeenEntry{"err", 1002,
                 "orvane 无法连接或登录邮箱，本次没有处理任何邮件。\r\n运行日志中最先记录的问题:\r\n  连接邮箱失败: "}},
      {"configuration without a password", "filed", "", false, false, 1,
       SeenEntry{"err", 1001,
                 "orvane 未能开始处理邮件：配置文件无法使用。\r\n运行日志中最先记录的问题:\r\n  "
                 "错误：配置文件中缺少邮箱密码"}},
      // Its invoice goes to attachments_backup and is marked as seen, so
      // the clean pass after it finds only its own.
      {"share unusable", share, std::nullopt, true, true, 0,
       SeenEntry{"warn", 2001,
                 fmt::format(
                     "orvane 已处理完收件箱，但有需要处理的问题。\r\n未读邮件: 1 封\r\n1 封邮件的 1 个附件无法存入 {}",
                     share)}},
      {"clean pass", "filed", std::nullopt, true, true, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.seed) dovecot_->seed(invoice_message("invoice.pdf", kPdf));
    ConfigDocument document = config(c.directory);
    if (c.password) document["mail_password"] = *c.password;
    TempDir work("orvane-work");
    const ProgramResult result = run(document, work.path());
    EXPECT_EQ(result.exit_status, c.exit_status);
    const std::vector<SeenEntry> entries = wine_event_entries(result.standard_error);
    ASSERT_EQ(entries.size(), c.entry ? 1u : 0u) << result.standard_error;
    const std::vector<std::string> log = read_log_messages(work.path());
    ASSERT_FALSE(log.empty());
    // Writing the entry added nothing to the log.
    EXPECT_EQ(log.back(),
              c.usable_config ? "邮件处理程序已结束" : "错误：配置文件中缺少邮箱密码 (mail_password)，程序退出");
    if (!c.entry) continue;
    EXPECT_EQ(entries[0].level, c.entry->level);
    EXPECT_EQ(entries[0].id, c.entry->id);
    EXPECT_TRUE(entries[0].text.starts_with(c.entry->text)) << entries[0].text;
  }
}

// Registered beside orvane.exe, the source names it as its message file.
// Wine runs everything as an administrator; on Linux there is nothing to
// register, and the tool says so.
TEST(EventSourceRegistration, RegistersOrvaneExeBesideTheTool) {
  TempDir install("orvane-install");
  TempDir work("orvane-work");
  const InstalledProgram program = install_program(install.path(), "{}");
  const std::string replay_name = programs_run_under_wine() ? "orvane-replay.exe" : "orvane-replay";
  const InstalledProgram replay = install_program(install.path(), "{}", replay_program(), replay_name);
  const ProgramResult result = run_program(replay.executable, {"--register-event-source"}, work.path());
  if (!programs_run_under_wine()) {
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_NE(result.standard_error.find("此系统没有 Windows 事件日志"), std::string::npos) << result.standard_error;
    return;
  }
  ASSERT_EQ(result.exit_status, 0) << result.standard_error;
  const std::string message_file = shown_path(install.path() / "orvane.exe");
  EXPECT_NE(result.standard_output.find(message_file), std::string::npos) << result.standard_output;

  const std::string key = "HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\orvane";
  const ProgramResult query = run_program("wine", {"reg", "query", key}, work.path());
  ASSERT_EQ(query.exit_status, 0) << query.standard_error;
  struct Value {
    const char* name;
    std::string type_and_data;
  };
  const Value values[] = {{"EventMessageFile", "REG_EXPAND_SZ    " + message_file},
                          {"TypesSupported", "REG_DWORD    0x7"}};
  for (const Value& v : values) {
    SCOPED_TRACE(v.name);
    EXPECT_NE(query.standard_output.find(fmt::format("{}    {}", v.name, v.type_and_data)), std::string::npos)
        << query.standard_output;
  }
  run_program("wine", {"reg", "delete", key, "/f"}, work.path());
}

}  // namespace
}  // namespace orvane
