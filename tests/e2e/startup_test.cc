// Runs the built program as a user would: the executable and its
// email_config.json in one folder, started from another working folder.
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "log/run_status.h"
#include "support/log_lines.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/wine_event_log.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using Lines = std::vector<std::string>;

// The first log record is compared with this text exactly, and
// TwoRunsAppendToOneLogWithOneRecordLayout counts starts by it, so it has to change together with
// the program's version.
constexpr const char* kVersion = "v0.0.2 by kov";

// googletest builds a new fixture for each test, so no test sees another's files. Because the two
// folders differ, a log found under work_dir_ also shows that the program writes to its working
// folder while it reads the configuration beside the executable.
class StartupTest : public ::testing::Test {
 protected:
  // Calls within one test share work_dir_, so their records add up in one log. Tests that loop
  // over a table of cases take a fresh TempDir per case instead.
  ProgramResult run_with_config(const std::string& config) {
    program_ = install_program(install_dir_.path(), config);
    return run_program(program_.executable, {}, work_dir_.path());
  }
  Lines log() const { return read_log_messages(work_dir_.path()); }
  std::string config_path() const { return shown_path(install_dir_.path() / "email_config.json"); }

  TempDir install_dir_{"orvane-install"};
  TempDir work_dir_{"orvane-work"};
  InstalledProgram program_;
};

TEST_F(StartupTest, UnusableDocumentsEndWithStatusOne) {
  struct Case {
    const char* config;
    const char* last_line;
  };
  // All of these parse as JSON and are refused afterwards. The empty documents share one message
  // whatever their type, and an empty password counts as a missing one. The last three carry a
  // password so that the server or port is the only fault: "993" is refused as text rather than
  // converted, and 0 lies just below the range 1 to 65535.
  const Case cases[] = {
      {"{}", "错误：无法加载配置文件，程序退出"},
      {"null", "错误：无法加载配置文件，程序退出"},
      {"[]", "错误：无法加载配置文件，程序退出"},
      {R"({"email_filters": []})", "错误：配置文件中缺少邮箱密码 (mail_password)，程序退出"},
      {R"({"mail_password": ""})", "错误：配置文件中缺少邮箱密码 (mail_password)，程序退出"},
      {R"({"mail_password": "x", "imap_port": "993"})",
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为文本 \"993\"（去掉引号），"
       "程序退出"},
      {R"({"mail_password": "x", "imap_port": 0})",
       "错误：配置文件中的邮箱服务器端口 (imap_port) 无效: 应为 1 到 65535 的整数，实际为 0，程序退出"},
      {R"({"mail_password": "x", "imap_server": ""})",
       "错误：配置文件中的邮箱服务器 (imap_server) 无效: 为空，程序退出"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config);
    TempDir work("orvane-work");
    program_ = install_program(install_dir_.path(), c.config);
    const ProgramResult result = run_program(program_.executable, {}, work.path());
    EXPECT_EQ(result.exit_status, 1);
    const Lines lines = read_log_messages(work.path());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), c.last_line);
    EXPECT_EQ(lines.front(), kVersion);
    // An unusable configuration still leaves a status file, whose failures hold just the one line
    // that also ends the log.
    const StatusFileRead status = read_status_file(work / std::string(kStatusFile));
    ASSERT_EQ(status.state, StatusFileRead::State::read) << status.damage;
    EXPECT_EQ(status.status.outcome, "configuration_unusable");
    EXPECT_EQ(status.status.result, "error");
    EXPECT_EQ(status.status.exit_status, 1);
    EXPECT_EQ(status.status.event_id, std::optional<std::uint32_t>(1001));
    EXPECT_EQ(status.status.failures, Lines{c.last_line});
  }
}

// Started by hand with an argument, the program makes no pass: it says
// what it is and how it is used. A request for help leaves no log file; any
// other argument is refused in the log and, on Windows, the Event Log too,
// since a scheduled task started so would never file anything.
TEST_F(StartupTest, ArgumentsShowTheUsageAndMakeNoPass) {
  struct Case {
    const char* argument;
    int status;
  };
  const Case cases[] = {{"/?", 0}, {"-h", 0}, {"--help", 0}, {"--version", 0}, {"--run", 3}, {"x\x1B[2J", 3}};
  program_ = install_program(install_dir_.path(),
                             R"({"mail_password": "x", "imap_server": "imap.elsewhere.example", "imap_port": 10993,
                                 "email": "office@elsewhere.example"})");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.argument);
    TempDir work("orvane-work");
    const ProgramResult result = run_program(program_.executable, {c.argument}, work.path(), std::chrono::seconds(60),
                                             {std::string(kWineEventChannels)});
    EXPECT_EQ(result.exit_status, c.status);
    const std::string& out = result.standard_output;
    EXPECT_NE(out.find(kVersion), std::string::npos) << out;
    EXPECT_NE(out.find("邮箱服务器: imap.elsewhere.example:10993"), std::string::npos) << out;
    EXPECT_NE(out.find("邮箱账户: office@elsewhere.example"), std::string::npos) << out;
    EXPECT_NE(out.find("用法: orvane"), std::string::npos) << out;
    const std::vector<SeenEntry> entries = wine_event_entries(result.standard_error);
    if (c.status == 0) {
      EXPECT_FALSE(std::filesystem::exists(work.path() / "orvane.log"));
      EXPECT_EQ(result.standard_error.find("不接受参数"), std::string::npos) << result.standard_error;
      EXPECT_TRUE(entries.empty()) << result.standard_error;
      continue;
    }
    // The last argument holds a real ESC byte, which with "[2J" would clear a terminal. The
    // refusal has to spell it out as the four characters \x1B, so the expected text has an escaped
    // backslash.
    const std::string shown = c.argument == std::string("--run") ? "--run" : "x\\x1B[2J";
    EXPECT_NE(result.standard_error.find("不接受参数 \"" + shown + "\""), std::string::npos) << result.standard_error;
    const std::string refusal =
        "错误：不接受命令行参数 \"" + shown + "\"；本程序不带参数运行（计划任务操作的“添加参数”应为空），程序退出";
    // This is the whole log: the configuration is loaded before the argument is refused, and the
    // initialising line that MissingConfigurationGoesToStandardError expects second does not
    // appear.
    EXPECT_SAME_LINES(read_log_messages(work.path()), (Lines{kVersion, "尝试加载配置文件: " + config_path(),
                                                             "加载配置文件成功: " + config_path(), refusal}));
    if (!programs_run_under_wine()) continue;
    ASSERT_EQ(entries.size(), 1u) << result.standard_error;
    EXPECT_EQ(entries[0].level, "err");
    EXPECT_EQ(entries[0].id, 1006u);
    EXPECT_TRUE(
        entries[0].text.starts_with("orvane 未能开始处理邮件：启动时带有它不接受的命令行参数。\r\n"
                                    "运行日志中最先记录的问题:\r\n  错误：不接受命令行参数"))
        << entries[0].text;
  }
}

TEST_F(StartupTest, MissingConfigurationGoesToStandardError) {
  TempDir empty_install("orvane-install");
  program_ = install_program(empty_install.path(), "");
  std::filesystem::remove(empty_install.path() / "email_config.json");
  const ProgramResult result = run_program(program_.executable, {}, work_dir_.path());
  EXPECT_NE(result.exit_status, 0);
  EXPECT_EQ(result.signal, 0);
  const std::string path = shown_path(empty_install.path() / "email_config.json");
  EXPECT_NE(result.standard_error.find("配置文件: [" + path + "] 不存在"), std::string::npos) << result.standard_error;
  EXPECT_EQ(log(), (Lines{kVersion, "正在初始化程序...", "尝试加载配置文件: " + path}));
}

TEST_F(StartupTest, TextsThatAreNotJsonEndTheRun) {
  // An empty text, a UTF-8 byte order mark before a valid object, and a comma after the last
  // member. Repairing path escapes cannot help these, so the last record reports the failed
  // repair.
  const char* const cases[] = {"", "\xEF\xBB\xBF{\"mail_password\": \"x\"}", "{\"mail_password\": \"x\",}"};
  for (const char* config : cases) {
    SCOPED_TRACE(config);
    TempDir work("orvane-work");
    program_ = install_program(install_dir_.path(), config);
    const ProgramResult result = run_program(program_.executable, {}, work.path());
    EXPECT_NE(result.exit_status, 0);
    EXPECT_EQ(result.signal, 0);
    const Lines lines = read_log_messages(work.path());
    ASSERT_FALSE(lines.empty());
    // With 0 as its position, rfind can match at the very start only, so this tests for a prefix.
    // The reason after the prefix must appear on standard error as well.
    EXPECT_EQ(lines.back().rfind("配置文件修复失败: ", 0), 0u) << lines.back();
    EXPECT_NE(result.standard_error.find(lines.back().substr(std::string("配置文件修复失败: ").size())),
              std::string::npos);
  }
}

TEST_F(StartupTest, DocumentThatIsNotAnObjectEndsWithADescription) {
  // Unlike the empty array in UnusableDocumentsEndWithStatusOne, an array with an element is
  // logged as loaded. The run fails after that, so the success line stays the last record.
  const ProgramResult result = run_with_config(R"(["mail_password"])");
  EXPECT_NE(result.exit_status, 0);
  EXPECT_EQ(result.signal, 0);
  EXPECT_FALSE(result.standard_error.empty());
  EXPECT_EQ(log().back(), "加载配置文件成功: " + config_path());
}

TEST_F(StartupTest, RepairedConfigurationRunsThePass) {
  const ProgramResult result = run_with_config(
      R"({"mail_password": "x", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "\\fs\in"}]})");
  const Lines lines = log();
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[3].rfind("JSON格式解析失败，尝试自动修复路径转义: ", 0), 0u);
  EXPECT_EQ(lines[4], "配置文件路径转义修复成功，加载完成: " + config_path());
  EXPECT_EQ(lines[6], "已配置 1 个邮件过滤条件");
  EXPECT_EQ(lines.back(), "邮件处理程序已结束");
}

TEST_F(StartupTest, BannerReportsWhatTheReadMarkingPolicyWillDo) {
  struct Case {
    const char* mark_as_read;  // JSON text, or nullptr for an absent key
    const char* banner_line;
  };
  // The truth of the value decides, not its type: null, 0 and an empty text mean no, while the
  // text "false" is not empty and so means yes.
  const Case cases[] = {
      {nullptr, "自动标记已读: 否"}, {"false", "自动标记已读: 否"}, {"null", "自动标记已读: 否"},
      {"0", "自动标记已读: 否"},     {"\"\"", "自动标记已读: 否"},  {"\"false\"", "自动标记已读: 是"},
      {"true", "自动标记已读: 是"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark_as_read ? c.mark_as_read : "absent");
    TempDir work("orvane-work");
    // The closing brace is left off so that the key can be appended first; for "true" the text
    // then ends in , "mark_as_read": true}.
    std::string config = R"({"mail_password": "x", "email_filters": [{"sender": "a", "keywords": ["k"]}])";
    if (c.mark_as_read) config += std::string(R"(, "mark_as_read": )") + c.mark_as_read;
    program_ = install_program(install_dir_.path(), config + "}");
    run_program(program_.executable, {}, work.path());
    const Lines lines = read_log_messages(work.path());
    ASSERT_GE(lines.size(), 14u);
    // This stands one place earlier than in RepairedConfigurationRunsThePass, where the failed
    // first parse takes a line of its own.
    EXPECT_EQ(lines[5], "已配置 1 个邮件过滤条件");
    EXPECT_EQ(lines[11], c.banner_line);
  }
}

TEST_F(StartupTest, TwoRunsAppendToOneLogWithOneRecordLayout) {
  run_with_config("{}");
  run_with_config("{}");
  const std::string text = read_file(work_dir_.path() / "orvane.log");
  // Group 1 is the source, a name and a line number, and group 2 the message. The sources of both
  // runs go into one set, which must end up with a single member.
  const std::regex record(R"(^\[\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\] \[INFO\] \[([^\]:]+:\d+)\] (.*)$)");
  std::set<std::string> sources;
  int versions = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // getline removes the LF only. The CR has to go before the match, since "." in an ECMAScript
    // expression does not match it and the record would be rejected.
    if (programs_run_under_wine()) {  // a Windows program ends its lines in CR LF
      ASSERT_TRUE(!line.empty() && line.back() == '\r') << line;
      line.pop_back();
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, record)) << line;
    sources.insert(m[1]);
    versions += m[2] == kVersion;
  }
  EXPECT_EQ(versions, 2);
  EXPECT_EQ(sources.size(), 1u);
}

}  // namespace
}  // namespace orvane
