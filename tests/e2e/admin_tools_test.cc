// What an administrator meets while setting the program up: the lines
// orvane-replay prints to paste into the configuration, and the one step
// that mends a configuration saved with a byte-order mark.
#include <algorithm>
#include <regex>

#include <gtest/gtest.h>

#include "config/config_document.h"
#include "support/program_run.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;

std::string replay_name() { return programs_run_under_wine() ? "orvane-replay.exe" : "orvane-replay"; }

// The protected secret comes as key and value alone: pasted as the last key
// of its object, as the guide's example has it, the file is still JSON. The
// advice says where it goes. Only Windows has DPAPI; elsewhere the options
// say so and print nothing.
TEST(AdminTools, ProtectOptionsPrintKeyAndValueOnly) {
  struct Case {
    const char* option;
    const char* key;
    const char* advice;
    std::string document;  // with {line} where the printed line goes
  };
  const Case cases[] = {
      {"--protect-password", "mail_password_protected",
       "把上面一行粘贴到 email_config.json 中，替换 \"mail_password\" 那一行", "{\"email_filters\": [], {line}}"},
      {"--protect-client-secret", "client_secret_protected",
       "把上面一行粘贴到 email_config.json 的 \"oauth2\" 对象中，替换 \"client_secret\" 那一行",
       "{\"oauth2\": {\"provider\": \"microsoft\", \"client_id\": \"c\", {line}}}"},
      {"--protect-alert-secret", "secret_protected",
       "把上面一行粘贴到 email_config.json 的 \"alerts\" 对象中，替换 \"secret\" 那一行",
       "{\"alerts\": {\"kind\": \"dingtalk\", {line}}}"},
  };
  TempDir work("orvane-work");
  const fs::path typed = work / "typed.txt";
  write_file(typed, "Secret~1234\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    const ProgramResult made =
        run_program(replay_program(), {c.option}, work.path(), std::chrono::seconds(60), {}, typed);
    if (!programs_run_under_wine()) {
      EXPECT_EQ(made.exit_status, 2);
      EXPECT_TRUE(made.standard_output.empty()) << made.standard_output;
      EXPECT_NE(made.standard_error.find("本系统没有 Windows 数据保护 (DPAPI)"), std::string::npos)
          << made.standard_error;
      continue;
    }
    ASSERT_EQ(made.exit_status, 0) << made.standard_error;
    std::smatch line;
    ASSERT_TRUE(std::regex_match(made.standard_output, line,
                                 std::regex(std::string("(\"") + c.key + "\": \"[A-Za-z0-9+/=]+\")\r?\n")))
        << made.standard_output;
    EXPECT_NE(made.standard_error.find(c.advice), std::string::npos) << made.standard_error;
    EXPECT_NE(made.standard_error.find("那一行末尾有逗号时，粘贴的一行末尾也加上逗号"), std::string::npos);
    std::string document = c.document;
    document.replace(document.find("{line}"), 6, line[1].str());
    EXPECT_NO_THROW(ConfigDocument::parse(document)) << document;
  }
}

// A configuration saved by Notepad as "UTF-8" on Windows Server 2016 or 2019
// starts with a byte-order mark: the run refuses it and names the fix, the
// fix keeps the file as it was and writes it back without the mark, and the
// run then loads it.
TEST(AdminTools, ByteOrderMarkIsRefusedAndFixedInOneStep) {
  TempDir install("orvane-install");
  TempDir work("orvane-work");
  const std::string text =
      R"({"mail_password": "x", "email_filters": [{"sender": "a", "keywords": ["k"], "directory": "filed"}]})";
  const InstalledProgram program = install_program(install.path(), "\xEF\xBB\xBF" + text);
  const InstalledProgram replay =
      install_program(install.path(), "\xEF\xBB\xBF" + text, replay_program(), replay_name());
  const fs::path config = install / "email_config.json";

  const ProgramResult refused = run_program(program.executable, {}, work.path());
  EXPECT_EQ(refused.exit_status, 3);
  EXPECT_NE(refused.standard_error.find("文件以字节顺序标记 (BOM, U+FEFF) 开头"), std::string::npos)
      << refused.standard_error;
  EXPECT_NE(refused.standard_error.find("运行 orvane-replay --check-config --fix-encoding 可去掉它"), std::string::npos)
      << refused.standard_error;

  const ProgramResult checked = run_program(replay.executable, {"--check-config"}, work.path());
  EXPECT_EQ(checked.exit_status, 2);
  EXPECT_EQ(read_file(config), "\xEF\xBB\xBF" + text);

  const ProgramResult fixed = run_program(replay.executable, {"--check-config", "--fix-encoding"}, work.path());
  EXPECT_EQ(fixed.exit_status, 0) << fixed.standard_output << fixed.standard_error;
  const std::string backup = shown_path(install / "email_config.json.bom.bak");
  EXPECT_NE(
      fixed.standard_output.find("已去掉 " + shown_path(config) + " 开头的字节顺序标记 (BOM)。原文件另存为 " + backup),
      std::string::npos)
      << fixed.standard_output;
  // Windows adds a warning of its own (the password is not protected): no
  // errors is what counts.
  const std::string& report = fixed.standard_output;
  EXPECT_TRUE(report.find("没有发现问题") != std::string::npos || report.find("共 0 个错误") != std::string::npos)
      << report;
  EXPECT_EQ(read_file(config), text);
  EXPECT_EQ(read_file(install / "email_config.json.bom.bak"), "\xEF\xBB\xBF" + text);

  const ProgramResult again = run_program(replay.executable, {"--check-config", "--fix-encoding"}, work.path());
  EXPECT_EQ(again.exit_status, 0);
  EXPECT_NE(again.standard_output.find(shown_path(config) + " 开头没有字节顺序标记 (BOM)，未修改"), std::string::npos)
      << again.standard_output;
  EXPECT_FALSE(fs::exists(install / "email_config.json.bom-2.bak"));

  run_program(program.executable, {}, work.path());
  const std::vector<std::string> log = read_log_messages(work.path());
  EXPECT_NE(std::find(log.begin(), log.end(), "加载配置文件成功: " + shown_path(config)), log.end());
}

}  // namespace
}  // namespace orvane
