// A pass over an inbox shared with people, against a private Dovecot: COUNT
// unseen messages of theirs that no rule matches, with "unmatched_mail":
// "leave". The first pass fetches and judges each one and remembers it; the
// passes after it must fetch none of them. Prints the time of the first
// pass, the mean time of the later ones, and how many messages the later
// passes fetched (from their logs: one "正在处理邮件 ID" line per fetch).
//
//   orvane_remembered_pass_bench [COUNT [ROUNDS]]     (1000 and 5 when absent)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "config/config_document.h"
#include "constants/build_constants.h"
#include "support/dovecot_server.h"
#include "support/loopback_run.h"
#include "support/program_run.h"
#include "support/temp_dir.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

using namespace ::orvane::test_support;
using Clock = std::chrono::steady_clock;

std::string person_message(int i) {
  return fmt::format(
      "Received: from mx.example by mail.example; Tue, 16 Jan 2024 08:00:00 +0000\r\n"
      "From: Colleague {} <person{}@office.example>\r\nSubject: meeting {}\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=utf-8\r\n\r\n下午三点开会，第 {} 号会议室。\r\n",
      i, i, i, i);
}

std::size_t fetched(const std::vector<std::string>& log) {
  const auto first = std::find(log.rbegin(), log.rend(), "邮箱连接成功，开始处理邮件...").base();
  return static_cast<std::size_t>(
      std::count_if(first, log.end(), [](const std::string& line) { return line.starts_with("正在处理邮件 ID: "); }));
}

int run(int count, int rounds) {
  if (!dovecot_can_run()) {
    std::fprintf(stderr, "%s\n", kDovecotNeedsRoot);
    return 1;
  }
  TrustTestCa trust;
  DovecotServer dovecot(DovecotServer::Options{.user = std::string(EMAIL)});
  for (int i = 0; i < count; ++i) dovecot.seed(person_message(i));
  const ConfigDocument config{
      {"mail_password", dovecot.password()},
      {"unmatched_mail", "leave"},
      {"email_filters", {{{"sender", "billing@supplier.example"}, {"keywords", {"invoice"}}, {"directory", "filed"}}}}};
  TempDir install("orvane-bench-install");
  TempDir work("orvane-bench-work");
  const InstalledProgram program = install_program(install.path(), config.dump());
  const auto pass = [&] {
    const Clock::time_point start = Clock::now();
    const ProgramResult result = run_program(program.executable, {}, work.path(), std::chrono::minutes(10),
                                             loopback_environment(dovecot.port()));
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result.exit_status != 0) throw std::runtime_error("pass failed: " + result.standard_error);
    return std::pair{seconds, fetched(read_log_messages(work.path()))};
  };
  const auto [first_seconds, first_fetched] = pass();
  double later_seconds = 0;
  std::size_t later_fetched = 0;
  for (int round = 0; round < rounds; ++round) {
    const auto [seconds, fetches] = pass();
    later_seconds += seconds;
    later_fetched += fetches;
  }
  std::printf("%d unseen messages of people, unmatched_mail \"leave\"\n", count);
  std::printf("first pass:  %.3f s, %zu messages fetched\n", first_seconds, first_fetched);
  std::printf("later passes: %.3f s each (mean of %d), %zu messages fetched in all\n", later_seconds / rounds, rounds,
              later_fetched);
  return later_fetched == 0 ? 0 : 1;
}

}  // namespace
}  // namespace orvane

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  try {
    return orvane::run(count, std::max(rounds, 1));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
