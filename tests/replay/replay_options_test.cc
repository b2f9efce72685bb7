/*
 * Checks how the command line of the replay tool becomes a ReplayOptions or a UsageError. The
 * arguments are passed as a plain list without the program's name. The first two tests read back
 * the fields that accepted lines set; the last goes through refused lines and compares the whole
 * message, since that is what the user sees. Modes that stand alone are refused together with
 * other options or with inputs they do not take.
 */
#include "tools/replay/replay_options.h"

#include <gtest/gtest.h>

namespace orvane {
namespace {

using Args = std::vector<std::string>;

TEST(ParseReplayOptions, ReadsOptionsInBothFormsAndInputsInOrder) {
  const ReplayOptions options =
      parse_replay_options({"a.eml", "--config", "c.json", "--save", "--log=r.log", "mail", "--", "--odd.eml", "-"});
  // --config took the argument after it, while --log below took the text after its equals sign.
  EXPECT_EQ(options.config_path, "c.json");
  EXPECT_TRUE(options.save);
  EXPECT_EQ(options.log_path, "r.log");
  EXPECT_FALSE(options.check_config);
  // The -- itself is dropped and ends the options, so --odd.eml after it is an input. Inputs keep
  // their order even with options between them.
  EXPECT_EQ(options.inputs, (Args{"a.eml", "mail", "--odd.eml", "-"}));
}

// These modes work without mail, so the error for a missing input must not be raised for them.
TEST(ParseReplayOptions, CheckConfigHelpAndVersionNeedNoInput) {
  EXPECT_TRUE(parse_replay_options({"--check-config", "--config=x.json"}).check_config);
  EXPECT_TRUE(parse_replay_options({"--help"}).help);
  EXPECT_TRUE(parse_replay_options({"-h"}).help);
  EXPECT_TRUE(parse_replay_options({"--version"}).version);
  EXPECT_TRUE(parse_replay_options({"--protect-password"}).protect_password);
  EXPECT_TRUE(parse_replay_options({"--protect-client-secret"}).protect_client_secret);
  EXPECT_TRUE(parse_replay_options({"--protect-alert-secret"}).protect_alert_secret);
  const ReplayOptions connection = parse_replay_options({"--check-connection", "--config", "x.json"});
  EXPECT_TRUE(connection.check_connection);
  EXPECT_EQ(connection.config_path, "x.json");
  const ReplayOptions fix = parse_replay_options({"--check-config", "--fix-encoding"});
  // --fix-encoding does not imply --check-config; both have to be given, and both are set.
  EXPECT_TRUE(fix.check_config);
  EXPECT_TRUE(fix.fix_encoding);
  EXPECT_TRUE(parse_replay_options({"--list-parked"}).list_parked);
  // The working folder arrives through inputs, the same field that otherwise holds mail paths. It
  // may be left out, as in the line before, and then inputs does not name one.
  EXPECT_EQ(parse_replay_options({"--list-parked", "D:\\work"}).inputs, Args{"D:\\work"});
  EXPECT_TRUE(parse_replay_options({"--status"}).status);
  EXPECT_EQ(parse_replay_options({"--status", "D:\\work"}).inputs, Args{"D:\\work"});
}

TEST(ParseReplayOptions, RefusesWhatItCannotFollow) {
  struct Case {
    Args args;
    const char* error;
  };
  // A missing value and an empty one are told apart: --config at the end of the line has no value,
  // --config= has an empty one. A second --config is refused instead of replacing the first. Where
  // two modes clash, the message does not simply follow the order typed: --protect-client-secret
  // followed by --protect-password is answered with the text for --protect-password, and
  // --list-parked followed by --register-event-source with the text for the latter. A change to
  // the order of those checks shows up here.
  const Case cases[] = {
      {{}, "缺少输入：请给出 .eml 文件、文件夹或 Maildir"},
      {{"--save"}, "缺少输入：请给出 .eml 文件、文件夹或 Maildir"},
      {{"--dry-run", "a.eml"}, "未知选项 --dry-run"},
      {{"-s", "a.eml"}, "未知选项 -s"},
      {{"a.eml", "--config"}, "选项 --config 缺少文件名"},
      {{"a.eml", "--config="}, "选项 --config 的值为空"},
      {{"--config", "a", "--config", "b", "x.eml"}, "选项 --config 只能给一次"},
      {{"--save=yes", "a.eml"}, "选项 --save 不带值"},
      {{"--check-config", "a.eml"}, "--check-config 只检查配置文件，不接受邮件输入"},
      {{"--check-config", "--save"}, "--check-config 不能与 --save 一起使用"},
      {{"--protect-password", "a.eml"}, "--protect-password 只读入密码并输出加密后的一行，不与其他选项或输入一起使用"},
      {{"--protect-password", "--config=x.json"},
       "--protect-password 只读入密码并输出加密后的一行，不与其他选项或输入一起使用"},
      {{"--protect-client-secret", "--protect-password"},
       "--protect-password 只读入密码并输出加密后的一行，不与其他选项或输入一起使用"},
      {{"--protect-client-secret", "a.eml"},
       "--protect-client-secret 只读入客户端密钥并输出加密后的一行，不与其他选项或输入一起使用"},
      {{"--protect-alert-secret", "--protect-client-secret"},
       "--protect-client-secret 只读入客户端密钥并输出加密后的一行，不与其他选项或输入一起使用"},
      {{"--protect-alert-secret", "--save"},
       "--protect-alert-secret 只读入机器人的签名密钥并输出加密后的一行，不与其他选项或输入一起使用"},
      {{"--check-connection", "--check-config"},
       "--check-connection 只检查邮箱和目录，不与 --check-config、--save 或邮件输入一起使用"},
      {{"--check-connection", "a.eml"},
       "--check-connection 只检查邮箱和目录，不与 --check-config、--save 或邮件输入一起使用"},
      {{"--status", "a", "b"}, "--status 只显示一个工作文件夹中上次运行的状态，不与其他选项一起使用"},
      {{"--status", "--list-parked"}, "--status 只显示一个工作文件夹中上次运行的状态，不与其他选项一起使用"},
      {{"--status", "--config", "x.json"}, "--status 只显示一个工作文件夹中上次运行的状态，不与其他选项一起使用"},
      {{"--list-parked", "a", "b"}, "--list-parked 只列出一个工作文件夹中暂存的附件，不与其他选项一起使用"},
      {{"--list-parked", "--save"}, "--list-parked 只列出一个工作文件夹中暂存的附件，不与其他选项一起使用"},
      {{"--list-parked", "--check-connection"}, "--list-parked 只列出一个工作文件夹中暂存的附件，不与其他选项一起使用"},
      {{"--list-parked", "--register-event-source"},
       "--register-event-source 只注册 Windows 事件源，不与其他选项或输入一起使用"},
      {{"--fix-encoding"}, "--fix-encoding 只与 --check-config 一起使用：去掉配置文件开头的字节顺序标记，再检查它"},
      {{"--fix-encoding", "a.eml"},
       "--fix-encoding 只与 --check-config 一起使用：去掉配置文件开头的字节顺序标记，再检查它"},
      {{"--protect-password", "--list-parked"},
       "--protect-password 只读入密码并输出加密后的一行，不与其他选项或输入一起使用"},
  };
  for (const Case& c : cases) {
    // The cases have no names, so a failure is labelled with the arguments themselves.
    SCOPED_TRACE(::testing::PrintToString(c.args));
    try {
      parse_replay_options(c.args);
      // Reached only when the line was accepted. The loop goes on, so one run shows each case that
      // fails this way.
      ADD_FAILURE() << "accepted";
    } catch (const UsageError& e) {
      EXPECT_STREQ(e.what(), c.error);
    }
  }
}

}  // namespace
}  // namespace orvane
