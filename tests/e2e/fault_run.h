#pragma once

// Shared by the fault tests of the whole program: the configuration they run
// with, the log lines of the steps they share, and the checks every run must
// pass whatever went wrong.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "support/log_lines.h"
#include "support/loopback_run.h"
#include "support/scripted_imap_server.h"

namespace orvane::test_support {

// One rule: invoices from the supplier go to "filed" under the working
// folder (or `directory`); matched messages are marked once filed.
inline ConfigDocument fault_config(std::string directory = "filed", std::string password = "secret") {
  return ConfigDocument{
      {"mail_password", std::move(password)},
      {"email_filters",
       {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", directory}}}},
      {"mark_as_read", true}};
}

// An invoice that carries kPdf as `name`.
inline std::string invoice(std::string_view name = "invoice.pdf") { return invoice_message(name, kPdf); }

inline const std::string kSelected = "* 1 EXISTS\r\n{tag} OK [READ-WRITE] Select completed\r\n";
inline const std::string kLogoutReply = "* BYE Logging out\r\n{tag} OK Logout completed\r\n";
// The scripts give each message its sequence number as its UID.
inline std::string store(int uid) { return fmt::format("UID STORE {} +FLAGS (\\Seen)", uid); }
inline std::string fetch(int uid) { return fmt::format("UID FETCH {} (BODY.PEEK[])", uid); }

// Logged in, inbox selected, SEARCH UNSEEN answered with `count` messages
// from 1 up, and their UIDs asked for and given.
inline ImapScript searched(int count = 1) {
  std::string numbers;
  std::vector<int> listed;
  for (int number = 1; number <= count; ++number) {
    numbers += fmt::format(" {}", number);
    listed.push_back(number);
  }
  return logged_in_script()
      .answer("SELECT inbox", kSelected)
      .answer("SEARCH UNSEEN", fmt::format("* SEARCH{}\r\n{{tag}} OK Search completed\r\n", numbers))
      .answer(count == 1 ? "FETCH 1 (UID)" : fmt::format("FETCH 1:{} (UID)", count), uids_reply(listed));
}

// Each run dials its own server's port, written "{port}" (see comparable()).
inline const Lines kConnecting = {"正在连接邮箱...", "正在连接到邮箱服务器: localhost:{port}"};
inline const Lines kLoggedIn = {"邮箱登录成功！", "邮箱连接成功，开始处理邮件..."};

// A connection that failed: the driver's lines after it.
inline Lines connect_failed(const std::string& error) {
  return kConnecting + Lines{"连接邮箱失败: " + error, "邮箱连接失败，程序退出", "邮件处理程序已结束"};
}

// An invoice read, judged and found to carry one attachment, up to the
// preparation of its directory.
inline Lines reading(int number, int index, int total, std::string_view name, std::string_view directory = "filed") {
  return {
      fmt::format("正在处理邮件 ID: {} ({}/{})", number, index, total),
      "邮件主题: invoice 2024-01",
      "发件人: Billing <billing@supplier.example>",
      "======================================== 邮件内容 ========================================",
      "==========================================================================================",
      "邮件匹配过滤条件 - 发件人: billing@supplier.example, 关键词: 'invoice'",
      fmt::format("邮件符合过滤条件，将保存到: {}", directory),
      fmt::format("使用过滤器指定的保存目录: {}", directory),
      "开始检查邮件附件...",
      "检查邮件部分 - Content-Type: multipart/mixed, Content-Disposition: None, Filename: None",
      "检查邮件部分 - Content-Type: text/plain, Content-Disposition: None, Filename: None",
      fmt::format("检查邮件部分 - Content-Type: application/pdf, Content-Disposition: attachment, Filename: {}", name),
      "通过Content-Disposition检测到附件",
      fmt::format("确认检测到附件: {}", name),
      "附件检查完成，共找到 1 个附件",
      "发现 1 个附件，开始创建保存目录"};
}

// The receive-time stamp of every invoice here.
inline const Lines kStamping = {"从Received字段提取到接收时间: Mon, 15 Jan 2024 10:30:45 +0800",
                                "开始解析邮件日期: Mon, 15 Jan 2024 10:30:45 +0800",
                                "使用RFC 5322解析器成功解析日期: 2024-01-15 10:30:45+08:00",
                                "邮件接收日期时间前缀: 20240115_103045"};

// The attachment `name` of `size` written into `directory` (as the log shows
// it), and the message marked.
inline Lines saved(int number, std::string_view name, std::string_view directory = "filed",
                   std::string_view size = "1.00 KB") {
  const std::string file = fmt::format("20240115_103045_{}", name);
  const std::string path = fmt::format("{}\\{}", directory, file);
  return {fmt::format("准备保存附件: {} 到 {}", file, path),
          fmt::format("成功保存附件: {}, 大小: {}", file, size),
          "成功保存 1 个附件",
          "  - " + path,
          "符合过滤条件的邮件将标记为已读",
          fmt::format("邮件 {} 已标记为已读", number)};
}

// A whole invoice filed into "filed" and marked.
inline Lines filed(int number, int index, int total, std::string_view name = "invoice.pdf") {
  return reading(number, index, total, name) + Lines{"最终使用的保存目录: filed"} + kStamping + saved(number, name);
}

// The closing lines of a sweep that ended normally and logged out.
inline const Lines kFinished = {"邮件处理完成", "已断开邮箱连接", "邮件处理程序已结束"};

// An expected log that starts at the fault: "…", then the lines from the
// first one that the fault changed. What comes before is a run going well,
// which the cases that expect a whole log pin once per path.
inline Lines from_fault(const Lines& lines) { return Lines{"…"} + lines; }

// `log` cut as `expected` reads: from the first line equal to expected's
// first after "…", when expected starts so; otherwise the whole log.
inline Lines as_expected(const Lines& log, const Lines& expected) {
  if (expected.size() < 2 || expected.front() != "…") return log;
  const auto fault = std::find(log.begin(), log.end(), expected[1]);
  if (fault == log.end()) return log;
  return Lines{"…"} + Lines(fault, log.end());
}

// Log lines with what differs from run to run written as "…" or named: the
// working folder ("{work}"), the server's port ("{port}"), temporary file
// names and byte counts of a slow server.
inline Lines comparable(const Lines& lines, const std::filesystem::path& work, int port) {
  static const std::regex temporary(R"(\.orvane-[0-9a-f]+\.tmp)");
  static const std::regex trickle(R"(只收到 \d+ 字节)");
  const std::string server = fmt::format("localhost:{}", port);
  Lines out;
  const std::string shown_work = shown_path(work);
  for (std::string line : lines) {
    if (const std::size_t at = line.find(server); at != std::string::npos) {
      line.replace(at, server.size(), "localhost:{port}");
    }
    for (std::size_t at; (at = line.find(shown_work)) != std::string::npos;)
      line.replace(at, shown_work.size(), "{work}");
    line = std::regex_replace(line, temporary, ".orvane-….tmp");
    out.push_back(std::regex_replace(line, trickle, "只收到 … 字节"));
  }
  return out;
}

// What holds after every run, whatever went wrong: the program ended by
// itself (no crash, no hang) and wrote nothing beside itself.
inline void expect_sound_end(const RunOutcome& outcome) {
  EXPECT_FALSE(outcome.program.timed_out);
  EXPECT_EQ(outcome.program.signal, 0) << outcome.program.standard_error;
  EXPECT_EQ(outcome.install_files, (Lines{"email_config.json", installed_program_name()}));
}

// The commands that marked messages seen.
inline Lines stores(const Lines& commands) {
  Lines out;
  for (const std::string& command : commands) {
    if (command.starts_with("UID STORE")) out.push_back(command);
  }
  return out;
}

}  // namespace orvane::test_support
