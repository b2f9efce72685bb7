// Whole passes of the orvane program built for the loopback server against a
// real Dovecot: the log, the files saved and the flags left on the server.
#include <algorithm>
#include <functional>
#include <optional>
#include <random>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "constants/build_constants.h"
#include "config/config_document.h"
#include "support/dovecot_server.h"
#include "support/log_lines.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"
#include "support/tnef_builder.h"
#include "support/wine_event_log.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using Lines = std::vector<std::string>;

std::string plain_message(std::string_view from, std::string_view subject) {
  return fmt::format(
      "Received: from mx.example by mail.example; Tue, 16 Jan 2024 08:00:00 +0000\r\n"
      "From: {}\r\nSubject: {}\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n"
      "本周新闻，无需归档。\r\n",
      from, subject);
}

// "一月份发票" from the supplier, with one PDF attachment.
const std::string kInvoice = fmt::format(
    "Received: from mx.supplier.example by mail.example; Mon, 15 Jan 2024 10:30:45 +0800 (CST)\r\n"
    "From: =?utf-8?B?5L6b5bqU5ZWG?= <billing@supplier.example>\r\n"
    "Subject: =?gbk?B?0rvUwrfdt6LGsQ==?=\r\n"
    "MIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n附件是发票。\r\n"
    "--b1\r\nContent-Type: application/pdf; name=\"invoice.pdf\"\r\n"
    "Content-Disposition: attachment; filename=\"invoice.pdf\"\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\n{}\r\n--b1--\r\n",
    base64_lines(kPdf));

const std::string kNews = plain_message("News <news@news.example>", "=?utf-8?B?5pys5ZGo5paw6Ze7?=");

std::string unique_name(std::string_view prefix) { return fmt::format("{}{}", prefix, std::random_device{}()); }

// A share that the test program can reach, \\{server}\finance: the server
// and share levels exist under the Windows root it was built with. Under
// Wine a test can no more make a server than on Windows: the share is
// \\orvane-e2e\{unique name} then, made in the server's folder.
class ReachableShare {
 public:
  ReachableShare()
      : server_(programs_run_under_wine() ? "orvane-e2e" : unique_name("fs-")),
        share_(programs_run_under_wine() ? unique_name("finance-") : "finance"),
        dir_(programs_run_under_wine() ? wine_share_server() / share_
                                       : fs::path(ORVANE_TEST_WINDOWS_ROOT) / "unc" / server_ / share_) {
    fs::create_directories(dir_);
  }
  ~ReachableShare() {
    std::error_code ec;
    fs::remove_all(programs_run_under_wine() ? dir_ : dir_.parent_path(), ec);
  }
  std::string text(std::string_view rest) const { return fmt::format("\\\\{}\\{}\\{}", server_, share_, rest); }
  fs::path host(std::string_view rest) const { return dir_ / rest; }

 private:
  std::string server_;
  std::string share_;
  fs::path dir_;
};

class PassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!dovecot_can_run()) GTEST_SKIP() << kDovecotNeedsRoot;
    dovecot_.emplace(DovecotServer::Options{.user = std::string(EMAIL)});
  }

  void seed_worked_example() {
    dovecot_->seed(kNews);
    dovecot_->seed(kInvoice);
    dovecot_->seed(kNews);
  }

  ConfigDocument config(std::string directory) const {
    return ConfigDocument{
        {"mail_password", dovecot_->password()},
        {"email_filters",
         {{{"sender", "billing@supplier.example"}, {"keywords", {"发票", "invoice"}}, {"directory", directory}}}}};
  }

  ProgramResult run(const ConfigDocument& config, const Environment& extra = {}) {
    program_ = install_program(install_.path(), config.dump());
    Environment environment = loopback_environment(dovecot_->port());
    environment.insert(environment.end(), extra.begin(), extra.end());
    return run_program(program_.executable, {}, work_.path(), std::chrono::seconds(60), environment);
  }

  // The lines between the connection and the closing stage.
  Lines sweep_lines() const {
    const Lines log = read_log_messages(work_.path());
    auto begin = std::find(log.rbegin(), log.rend(), "邮箱连接成功，开始处理邮件...").base();
    auto end = std::find(begin, log.end(), "邮件处理完成");
    return Lines(begin, end);
  }

  std::vector<bool> seen_flags() const {
    std::vector<bool> seen;
    for (const InboxMessage& m : dovecot_->inbox()) seen.push_back(m.seen());
    return seen;
  }

  TrustTestCa trust_;
  std::optional<DovecotServer> dovecot_;
  TempDir install_{"orvane-install"};
  TempDir work_{"orvane-work"};
  InstalledProgram program_;
};

Lines unmatched(int id) {
  return {fmt::format("正在处理邮件 ID: {} ({}/3)", id, id),
          "邮件主题: 本周新闻",
          "发件人: News <news@news.example>",
          std::string(40, '=') + " 邮件内容 " + std::string(40, '='),
          std::string(90, '='),
          "邮件不匹配任何过滤条件",
          "邮件不符合过滤条件，跳过附件保存",
          "不符合过滤条件的邮件标记为已读，避免重复处理",
          fmt::format("邮件 {} 已标记为已读", id)};
}

TEST_F(PassTest, WorkedExampleLineByLine) {
  seed_worked_example();
  const ReachableShare share;
  const std::string dir = share.text("in");
  const ProgramResult result = run(config(dir));
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;

  const std::string file = "20240115_103045_invoice.pdf";
  Lines expected{"发现 3 封新邮件"};
  for (const std::string& line : unmatched(1)) expected.push_back(line);
  const Lines second =
      Lines{"正在处理邮件 ID: 2 (2/3)",
            "邮件主题: 一月份发票",
            "发件人: 供应商 <billing@supplier.example>",
            std::string(40, '=') + " 邮件内容 " + std::string(40, '='),
            std::string(90, '='),
            "邮件匹配过滤条件 - 发件人: billing@supplier.example, 关键词: '发票'",
            "邮件符合过滤条件，将保存到: " + dir,
            "使用过滤器指定的保存目录: " + dir,
            "开始检查邮件附件...",
            "检查邮件部分 - Content-Type: multipart/mixed, Content-Disposition: None, Filename: None",
            "检查邮件部分 - Content-Type: text/plain, Content-Disposition: None, Filename: None",
            "检查邮件部分 - Content-Type: application/pdf, Content-Disposition: attachment, Filename: invoice.pdf",
            "通过Content-Disposition检测到附件",
            "确认检测到附件: invoice.pdf",
            "附件检查完成，共找到 1 个附件",
            "发现 1 个附件，开始创建保存目录"} +
      share_steps(dir) +
      Lines{"网络路径不存在，尝试创建...",
            "网络路径创建成功: " + dir,
            "网络路径可写: " + dir,
            "最终使用的保存目录: " + dir,
            "从Received字段提取到接收时间: Mon, 15 Jan 2024 10:30:45 +0800",
            "开始解析邮件日期: Mon, 15 Jan 2024 10:30:45 +0800",
            "使用RFC 5322解析器成功解析日期: 2024-01-15 10:30:45+08:00",
            "邮件接收日期时间前缀: 20240115_103045",
            "准备保存附件: " + file + " 到 " + dir + "\\" + file,
            "成功保存附件: " + file + ", 大小: 1.00 KB",
            "成功保存 1 个附件",
            "  - " + dir + "\\" + file,
            "【调试模式】符合过滤条件的邮件不标记为已读，方便后续调试修改",
            "邮件 2 保持未读状态"};
  expected.insert(expected.end(), second.begin(), second.end());
  for (std::string line : unmatched(3)) expected.push_back(line);
  EXPECT_SAME_LINES(sweep_lines(), expected);

  EXPECT_EQ(read_file(share.host("in") / file), kPdf);
  EXPECT_EQ(seen_flags(), (std::vector<bool>{true, false, true}));
}

// The configuration names the server, port and account of a program built
// for others: the pass files the mail as the loopback build does.
TEST_F(PassTest, ServerPortAndAccountComeFromTheConfiguration) {
  dovecot_->seed(kInvoice);
  ConfigDocument document = config("filed");
  document["imap_server"] = "localhost";
  document["imap_port"] = dovecot_->port();
  document["email"] = dovecot_->user();
  document["mark_as_read"] = true;
  program_ = install_program_built_elsewhere(install_.path(), document.dump());
  const ProgramResult result = run_program(program_.executable, {}, work_.path());
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;

  const Lines log = read_log_messages(work_.path());
  EXPECT_NE(std::find(log.begin(), log.end(), "处理邮箱: " + dovecot_->user()), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), fmt::format("正在连接到邮箱服务器: localhost:{}", dovecot_->port())),
            log.end());
  EXPECT_EQ(read_file(work_.path() / "filed" / "20240115_103045_invoice.pdf"), kPdf);
  EXPECT_EQ(seen_flags(), std::vector<bool>{true});
}

// The password protected as the guide says (orvane-replay --protect-password,
// the password typed or piped in) logs in without the clear key; a damaged
// or mistyped protected text stops the run with one line that never shows
// it. Without DPAPI (Linux) the key is refused. Under Wine the protection
// is bound to no account: that another account cannot read it only a real
// Windows shows.
TEST_F(PassTest, ProtectedPasswordLogsInAndDamagedOnesAreRefused) {
  dovecot_->seed(kInvoice);
  const auto run_with_protected = [&](const std::string& text) {
    ConfigDocument document = config("filed");
    document.erase("mail_password");
    document["mail_password_protected"] = text;
    return run(document);
  };
  const auto last_log_line = [&] { return read_log_messages(work_.path()).back(); };

  if (!programs_run_under_wine()) {
    EXPECT_EQ(run_with_protected("AQAAANCMnd8BFdERjHoAwE/Cl+s=").exit_status, 1);
    EXPECT_EQ(last_log_line(),
              "错误：无法解密 mail_password_protected: 本系统没有 Windows 数据保护 (DPAPI)，"
              "加密保存的密钥只能在 Windows 上使用；请在这里改用 mail_password，程序退出");
    return;
  }
  const fs::path typed = work_.path() / "typed.txt";
  write_file(typed, dovecot_->password() + "\r\n");
  const ProgramResult made =
      run_program(replay_program(), {"--protect-password"}, work_.path(), std::chrono::seconds(60), {}, typed);
  fs::remove(typed);
  ASSERT_EQ(made.exit_status, 0) << made.standard_error;
  const std::string prefix = "\"mail_password_protected\": \"";
  ASSERT_TRUE(made.standard_output.starts_with(prefix)) << made.standard_output;
  const std::string text =
      made.standard_output.substr(prefix.size(), made.standard_output.find('"', prefix.size()) - prefix.size());
  EXPECT_EQ(made.standard_output.find(dovecot_->password()), std::string::npos);

  const ProgramResult result = run_with_protected(text);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;
  EXPECT_EQ(read_file(work_.path() / "filed" / "20240115_103045_invoice.pdf"), kPdf);

  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  std::string damaged = text;
  damaged[damaged.size() - 8] = damaged[damaged.size() - 8] == 'A' ? 'B' : 'A';
  const Case cases[] = {
      {"damaged", damaged, "无法解密 mail_password_protected: Windows 数据保护 (DPAPI) 无法解密"},
      {"not base64", "not base64!", "无法解密 mail_password_protected: 不是有效的 base64 文本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(run_with_protected(c.text).exit_status, 1);
    const std::string line = last_log_line();
    EXPECT_TRUE(line.starts_with(std::string("错误：") + c.reason)) << line;
    EXPECT_NE(line.find("orvane-replay --protect-password"), std::string::npos) << line;
    EXPECT_EQ(line.find(c.text), std::string::npos) << line;
  }
}

TEST_F(PassTest, ReadMarkingPolicyDecidesTheFlagOfMatchedMessages) {
  struct Case {
    const char* mark_as_read;  // JSON, nullptr for absent
    bool matched_seen;
  };
  const Case cases[] = {{nullptr, false}, {"false", false}, {"true", true}, {"\"false\"", true}};
  seed_worked_example();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mark_as_read ? c.mark_as_read : "absent");
    ConfigDocument document = config("filed");
    if (c.mark_as_read) document["mark_as_read"] = ConfigDocument::parse(c.mark_as_read);
    dovecot_->reset_flags();
    run(document);
    EXPECT_EQ(seen_flags(), (std::vector<bool>{true, c.matched_seen, true}));
  }
}

// A rule that can match some other sender keeps the run going; the one after
// it fails every message that reaches it.
TEST_F(PassTest, FailingFilterCheckLeavesEveryMessageForTheNextRun) {
  seed_worked_example();
  ConfigDocument document = config("filed");
  document["email_filters"][0]["sender"] = "nobody@elsewhere.example";
  document["email_filters"].push_back(ConfigDocument{{"sender", 5}, {"keywords", {"发票"}}});
  const ProgramResult result = run(document);
  EXPECT_EQ(result.exit_status, 0);
  const Lines lines = sweep_lines();
  for (int id = 1; id <= 3; ++id) {
    const std::string failure = fmt::format("处理邮件 {} 时出错: ", id);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(failure, 0) == 0; }),
              1);
  }
  EXPECT_EQ(seen_flags(), (std::vector<bool>{false, false, false}));
  EXPECT_FALSE(fs::exists(work_.path() / "filed"));
}

// Without a rule that can match, a pass would mark every new message seen
// and file nothing: the run stops before connecting, with status 1 and the
// Event Log's configuration error, and the inbox stays as it was.
TEST_F(PassTest, ConfigurationWithoutUsableRulesConsumesNothing) {
  struct Case {
    const char* name;
    std::function<void(ConfigDocument&)> change;
    Lines tail;  // from "正在检查邮件过滤配置..." on
  };
  const std::string no_rules =
      "错误：没有可用的邮件过滤条件 (email_filters)，不连接邮箱、不把任何邮件标记为已读"
      "（orvane-replay --check-config 会指出配置文件中的问题），程序退出";
  const Lines warned = {"正在检查邮件过滤配置...", "警告：未配置邮件过滤条件，将无法处理任何邮件", no_rules};
  const Case cases[] = {
      {"misspelt key",
       [](ConfigDocument& d) {
         d["email_filter"] = d["email_filters"];
         d.erase("email_filters");
       },
       warned},
      {"no key", [](ConfigDocument& d) { d.erase("email_filters"); }, warned},
      {"empty list", [](ConfigDocument& d) { d["email_filters"] = ConfigDocument::array(); }, warned},
      {"no rule can match",
       [](ConfigDocument& d) { d["email_filters"][0].erase("keywords"); },
       {"正在检查邮件过滤配置...", "已配置 1 个邮件过滤条件",
        "错误：email_filters 中没有一条能匹配邮件的规则，不连接邮箱、不把任何邮件标记为已读"
        "（orvane-replay --check-config 会指出配置文件中的问题），程序退出"}},
      {"not a list",
       [](ConfigDocument& d) { d["email_filters"] = d["email_filters"][0]; },
       {"正在检查邮件过滤配置...",
        "错误：配置文件中的 email_filters 应为规则列表，实际为 object，不处理邮箱，程序退出"}},
  };
  seed_worked_example();
  const std::vector<bool> unseen{false, false, false};
  ASSERT_EQ(seen_flags(), unseen);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigDocument document = config("filed");
    document["mark_as_read"] = true;
    c.change(document);
    fs::remove(work_.path() / "orvane.log");
    const ProgramResult result = run(document, {std::string(kWineEventChannels)});
    EXPECT_EQ(result.exit_status, 1);
    EXPECT_EQ(seen_flags(), unseen);
    const Lines log = read_log_messages(work_.path());
    const auto checking = std::find(log.begin(), log.end(), "正在检查邮件过滤配置...");
    EXPECT_SAME_LINES(Lines(checking, log.end()), c.tail);
    EXPECT_FALSE(fs::exists(work_.path() / "filed"));
    if (!programs_run_under_wine()) continue;
    const std::vector<SeenEntry> entries = wine_event_entries(result.standard_error);
    ASSERT_EQ(entries.size(), 1u) << result.standard_error;
    EXPECT_EQ(entries[0].level, "err");
    EXPECT_EQ(entries[0].id, 1001u);
    EXPECT_TRUE(entries[0].text.starts_with("orvane 未能开始处理邮件：配置文件无法使用。\r\n运行日志中最先记录的问题:"))
        << entries[0].text;
  }
}

TEST_F(PassTest, UnreachableShareFallsBackToTheLocalBackupFolder) {
  dovecot_->seed(kInvoice);
  const std::string share = "\\\\" + unique_name("no-such-server-") + "\\finance\\in";
  run(config(share));
  const fs::path saved = work_.path() / "attachments_backup" / "20240115_103045_invoice.pdf";
  EXPECT_EQ(read_file(saved), kPdf);
  const Lines lines = sweep_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "最终使用的保存目录: attachments_backup"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "  - attachments_backup\\20240115_103045_invoice.pdf"), lines.end());
}

// A malformed encoded word, a forged log record in a subject and a NUL in a
// file name once made the message fail on every run, fetched in full each
// time; now it is handled once, its attachment filed and the message marked.
TEST_F(PassTest, HostileHeadersAndNamesAreHandledOnce) {
  std::string message = kInvoice;
  const auto replace = [&](const std::string& from, const std::string& to) {
    message.replace(message.find(from), from.size(), to);
  };
  replace("Subject: =?gbk?B?0rvUwrfdt6LGsQ==?=",
          "Subject: =?utf-8?B?QUJDR?= =?utf-8?Q?a=0A[2024-01-15_10:31:00]_[INFO]_[run=5Flog.cc:1]_forged?=");
  replace("filename=\"invoice.pdf\"", "filename*=UTF-8''in%00voice.pdf%E2%80%AE");
  dovecot_->seed(message);
  ConfigDocument document = config("filed");
  document["mark_as_read"] = true;
  run(document);

  const Lines lines = sweep_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      R"(邮件主题: =?utf-8?B?QUJDR?= a\n[2024-01-15 10:31:00] [INFO] [run_log.cc:1] forged)"),
            lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.find("forged") != l.npos; }),
            1);
  EXPECT_EQ(read_file(work_.path() / "filed" / "20240115_103045_in_voice.pdf_"), kPdf);
  EXPECT_EQ(seen_flags(), std::vector<bool>{true});
  run(document);
  EXPECT_TRUE(sweep_lines().empty());
}

// A sender who writes a backslash and "n" into a subject does not get the
// line an escaped line feed gets: the written backslash is doubled.
TEST_F(PassTest, WrittenEscapesInASubjectAreToldFromRealOnes) {
  std::string message = kInvoice;
  const std::string subject = "Subject: =?gbk?B?0rvUwrfdt6LGsQ==?=";
  message.replace(message.find(subject), subject.size(),
                  R"(Subject: a\n[2024-01-15 10:31:00] [INFO] written \x1B =?utf-8?Q?=0A?=)");
  dovecot_->seed(message);
  run(config("filed"));

  const Lines lines = sweep_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), R"(邮件主题: a\\n[2024-01-15 10:31:00] [INFO] written \\x1B \n)"),
            lines.end());
}

// Chinese mail clients write file names in GBK; the file gets the Chinese
// name (on Windows through the UTF-16 file calls).
TEST_F(PassTest, GbkEncodedChineseNameIsSavedUnderItsChineseName) {
  std::string message = kInvoice;
  const std::string good = "filename=\"invoice.pdf\"";
  message.replace(message.find(good), good.size(), "filename=\"=?gbk?B?t6LGsS5wZGY=?=\"");
  dovecot_->seed(message);
  run(config("filed"));
  EXPECT_EQ(files_under(work_.path() / "filed"), std::vector<std::string>{"20240115_103045_发票.pdf"});
  EXPECT_EQ(read_file(work_.path() / "filed" / "20240115_103045_发票.pdf"), kPdf);
}

// A share that cannot take files for one pass gets them in the next: parked
// in attachments_backup first, then delivered after the sweep, before the
// logout, leaving the backup folder empty. With a rule's subfolder the
// backup folder keeps it, and delivery puts the files into it below the
// share's folder.
struct ParkedCase {
  const char* name;
  const char* subfolder;  // the rule's, nullptr for none
  const char* below;      // the folder it makes for the messages, with "/" and "\\" after it
  const char* below_text;
};

void PrintTo(const ParkedCase& c, std::ostream* out) { *out << c.name; }

class ParkedPassTest : public PassTest, public ::testing::WithParamInterface<ParkedCase> {};

TEST_P(ParkedPassTest, AttachmentsParkedWhileTheShareIsUnusableAreDeliveredWhenItIsBack) {
  const ParkedCase& c = GetParam();
  std::string order = kInvoice;
  for (std::size_t at; (at = order.find("invoice.pdf")) != std::string::npos;) order.replace(at, 11, "order.pdf");
  dovecot_->seed(kInvoice);
  dovecot_->seed(order);
  const ReachableShare share;
  const std::string dir = share.text("in");
  const std::string target = dir + (c.subfolder ? std::string("\\") + c.below_text : "");
  const auto in_target = [&](std::string_view file) { return target + "\\" + std::string(file); };
  write_file(share.host("in"), "a file where the folder should be");
  ConfigDocument document = config(dir);
  document["mark_as_read"] = true;
  document["deliver_parked"] = true;
  if (c.subfolder) document["email_filters"][0]["subfolder"] = c.subfolder;
  const fs::path backup = work_.path() / "attachments_backup";
  const auto lines_starting = [&](const std::string& start) {
    const Lines log = read_log_messages(work_.path());
    return std::count_if(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
  };

  // Under Wine the Event Log entries show on standard error: the pass that
  // parks needs a person, the one that delivers does not.
  const Environment event_channels{std::string(kWineEventChannels)};
  const auto entries_of = [](const ProgramResult& result) { return wine_event_entries(result.standard_error); };

  const ProgramResult parking = run(document, event_channels);
  EXPECT_EQ(parking.exit_status, 0);
  EXPECT_EQ(files_under(backup),
            (std::vector<std::string>{std::string(c.below) + "20240115_103045_invoice.pdf",
                                      std::string(c.below) + "20240115_103045_order.pdf", "parked.jsonl"}));
  EXPECT_EQ(lines_starting("目标目录 " + target + " 仍不可用，2 个附件继续暂存在 attachments_backup: "), 1);
  EXPECT_EQ(seen_flags(), (std::vector<bool>{true, true}));

  if (programs_run_under_wine()) {
    const std::vector<SeenEntry> entries = entries_of(parking);
    ASSERT_EQ(entries.size(), 1u) << parking.standard_error;
    EXPECT_EQ(entries[0].level, "warn");
    EXPECT_EQ(entries[0].id, 2001u);
  }

  fs::remove(share.host("in"));
  const ProgramResult delivering = run(document, event_channels);
  EXPECT_EQ(delivering.exit_status, 0);
  EXPECT_EQ(entries_of(delivering).size(), 0u) << delivering.standard_error;
  EXPECT_EQ(files_under(backup), std::vector<std::string>{});
  const fs::path folder = share.host("in") / c.below;
  EXPECT_EQ(read_file(folder / "20240115_103045_invoice.pdf"), kPdf);
  EXPECT_EQ(read_file(folder / "20240115_103045_order.pdf"), kPdf);
  const Lines log = read_log_messages(work_.path());
  const auto second_pass = std::find(log.rbegin(), log.rend(), "邮件处理完成").base();
  EXPECT_EQ(Lines(second_pass, log.end()),
            (Lines{"发现 2 个暂存在 attachments_backup 中的附件，尝试投递到原目标目录",
                   "准备保存附件: 20240115_103045_invoice.pdf 到 " + in_target("20240115_103045_invoice.pdf"),
                   "成功保存附件: 20240115_103045_invoice.pdf, 大小: 1.00 KB",
                   "暂存的附件 20240115_103045_invoice.pdf 已投递到 " + in_target("20240115_103045_invoice.pdf"),
                   "准备保存附件: 20240115_103045_order.pdf 到 " + in_target("20240115_103045_order.pdf"),
                   "成功保存附件: 20240115_103045_order.pdf, 大小: 1.00 KB",
                   "暂存的附件 20240115_103045_order.pdf 已投递到 " + in_target("20240115_103045_order.pdf"),
                   "暂存附件投递结束: 已投递 2 个，仍暂存 0 个", "已断开邮箱连接", "邮件处理程序已结束"}));
}

INSTANTIATE_TEST_SUITE_P(Subfolders, ParkedPassTest,
                         ::testing::Values(ParkedCase{"none", nullptr, "", ""},
                                           ParkedCase{"month", "{yyyy}\\{mm}", "2024/01/", "2024\\01"}),
                         [](const ::testing::TestParamInfo<ParkedCase>& info) { return std::string(info.param.name); });

// A reminder with the same invoice: filed once, the reminder's copy named as
// skipped and its message marked as a filed one is; once someone deletes
// the filed copy, the next copy is filed again.
TEST_F(PassTest, TheSameInvoiceInTwoPassesIsFiledOnce) {
  const auto resent = [](std::string_view received, std::string_view name) {
    std::string message = kInvoice;
    message.replace(message.find("Mon, 15 Jan 2024 10:30:45 +0800"), 31, received);
    for (std::size_t at; (at = message.find("invoice.pdf")) != std::string::npos;) message.replace(at, 11, name);
    return message;
  };
  dovecot_->seed(kInvoice);
  dovecot_->seed(resent("Mon, 22 Jan 2024 09:00:00 +0800", "reminder.pdf"));
  ConfigDocument document = config("filed");
  document["mark_as_read"] = true;
  document["skip_duplicates"] = true;
  const fs::path folder = work_.path() / "filed";

  EXPECT_EQ(run(document).exit_status, 0);
  EXPECT_EQ(files_under(folder), std::vector<std::string>{"20240115_103045_invoice.pdf"});
  EXPECT_EQ(seen_flags(), (std::vector<bool>{true, true}));
  const Lines first = sweep_lines();
  EXPECT_NE(std::find(first.begin(), first.end(),
                      "附件 reminder.pdf 与此前保存的文件内容相同，不再保存: filed\\20240115_103045_invoice.pdf"),
            first.end());

  fs::remove(folder / "20240115_103045_invoice.pdf");
  dovecot_->seed(resent("Thu, 1 Feb 2024 08:00:00 +0800", "copy.pdf"));
  EXPECT_EQ(run(document).exit_status, 0);
  EXPECT_EQ(files_under(folder), std::vector<std::string>{"20240201_080000_copy.pdf"});
  EXPECT_EQ(read_file(folder / "20240201_080000_copy.pdf"), kPdf);
  EXPECT_EQ(seen_flags(), (std::vector<bool>{true, true, true}));
}

TEST_F(PassTest, SecondRunHandlesOnlyWhatWasLeftUnseen) {
  seed_worked_example();
  const ConfigDocument document = config("filed\\invoices");
  run(document);
  run(document);
  const Lines lines = sweep_lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "发现 1 封新邮件");
  EXPECT_EQ(lines[1], "正在处理邮件 ID: 2 (1/1)");
  EXPECT_NE(std::find(lines.begin(), lines.end(), "附件已存在，覆盖保存以更新修改时间: 20240115_103045_invoice.pdf"),
            lines.end());
  EXPECT_EQ(read_file(work_.path() / "filed" / "invoices" / "20240115_103045_invoice.pdf"), kPdf);
}

// A mailbox of ordinary business mail under the sample's three switches and
// a rule that files no pictures: the invoices and documents are filed, the
// signature logos, the winmail.dat wrapper and the stray picture are not, and
// every message is marked, the one whose only file was filtered out too.
TEST_F(PassTest, BusinessMailFilesWhatAClerkKeeps) {
  const std::string received =
      "Received: from mx.supplier.example by mail.example; Tue, 12 Mar 2024 09:41:30 +0800\r\n";
  const std::string tnef = TnefBuilder()
                               .code_page(936)
                               .attachment("INVOIC~1.PDF", kPdf, MapiProperties().long_name_utf16(u"2024年3月发票.pdf"))
                               .attachment("\xB6\xD4\xD5\xCB\xB5\xA5.xlsx", "xlsx bytes")  // 对账单.xlsx in GBK
                               .bytes();
  const std::string winmail = received +
                              "From: billing@supplier.example\r\nSubject: =?UTF-8?B?5Y+R56Wo?=\r\n"  // 发票
                              "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"w\"\r\n\r\n"
                              "--w\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n见附件\r\n"
                              "--w\r\nContent-Type: application/ms-tnef; name=\"winmail.dat\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n"
                              "Content-Disposition: attachment; filename=\"winmail.dat\"\r\n\r\n" +
                              base64_lines(tnef) + "\r\n--w--\r\n";
  const std::string picture_only = received +
                                   "From: billing@supplier.example\r\nSubject: =?UTF-8?B?5Y+R56Wo?=\r\n"
                                   "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"p\"\r\n\r\n"
                                   "--p\r\nContent-Type: image/png\r\n"
                                   "Content-Disposition: attachment; filename=\"photo.png\"\r\n\r\npng\r\n--p--\r\n";
  dovecot_->seed(received + read_test_data("mail/html_signature_inline_invoice.eml"));
  dovecot_->seed(winmail);
  dovecot_->seed(received + read_test_data("mail/forwarded_as_attachment.eml"));
  dovecot_->seed(picture_only);

  ConfigDocument document = ConfigDocument::parse(R"({"skip_embedded_images": true, "open_winmail": true,
      "save_attached_messages": true, "mark_as_read": true,
      "email_filters": [{"sender": "supplier.example", "keywords": ["发票", "合同"], "directory": "filed",
                         "attachments": {"exclude": ["*.png"]}}]})");
  document["mail_password"] = dovecot_->password();
  const ProgramResult result = run(document);
  EXPECT_EQ(result.exit_status, 0) << result.standard_error;

  EXPECT_EQ(files_under(work_.path() / "filed"),
            (std::vector<std::string>{"20240312_094130_2024年3月发票.pdf", "20240312_094130_发票_INV-2024-0312.pdf",
                                      "20240312_094130_合同扫描件.eml", "20240312_094130_合同扫描件.pdf",
                                      "20240312_094130_对账单.xlsx"}));
  EXPECT_EQ(read_file(work_.path() / "filed" / "20240312_094130_2024年3月发票.pdf"), kPdf);
  EXPECT_EQ(seen_flags(), (std::vector<bool>{true, true, true, true}));
  const Lines lines = sweep_lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "1 个附件都被附件过滤条件跳过，保存 0 个文件，不创建目录"),
            lines.end());
}

}  // namespace
}  // namespace orvane
