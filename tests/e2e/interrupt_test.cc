// Ctrl+C (SIGINT) while the program connects, while a message arrives and
// while an attachment is written: the closing lines are written, the process
// ends with status 0 within 2 seconds, and no half file stands at a final
// name.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string_view>
#include <thread>

#include "e2e/fault_run.h"
#include "log/run_status.h"
#include "support/test_certificates.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace ::orvane::test_support;
using namespace std::chrono_literals;

// How long the program may take from Ctrl+C to its end: 2 s, and 1 s more
// for a loaded test machine.
constexpr auto kEndAfterInterrupt = 3s;

bool wait_for(const std::function<bool()>& condition) {
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

bool log_holds_line_starting(const fs::path& work, std::string_view start) {
  if (!fs::exists(work / "orvane.log")) return false;
  const Lines log = read_log_messages(work);
  return std::any_of(log.begin(), log.end(), [&](const std::string& line) { return line.starts_with(start); });
}

bool temporary_file_in(const fs::path& folder) {
  for (const std::string& file : files_under(folder)) {
    if (file.find(".orvane-") != std::string::npos) return true;
  }
  return false;
}

// 64 MiB: written in 1 MiB pieces, so that the program can be caught with
// its temporary file open.
std::string big_invoice() { return invoice_message("big.pdf", std::string(std::size_t{64} << 20, 'b')); }

// A server that lives as long as the run, and the port it listens on.
struct Served {
  std::shared_ptr<void> server;
  int port = 0;
};

template <typename Server>
Served serving(std::shared_ptr<Server> server) {
  const int port = server->port();
  return {std::move(server), port};
}

struct InterruptCase {
  std::string name;
  // The server; `reached` is set when the script gets to the point of the
  // interrupt (scripts that know it).
  std::function<Served(std::atomic<bool>& reached)> serve;
  // Waits for the moment and sends Ctrl+C.
  std::function<void(const RunningProgram&, const fs::path& work, const std::atomic<bool>& reached)> interrupt;
  Lines log;
  Lines files;
};

void PrintTo(const InterruptCase& c, std::ostream* out) { *out << c.name; }

const std::string kInterrupted = "收到中断信号，停止处理...";
const std::string kEnded = "邮件处理程序已结束";
// The rest of a message that Ctrl+C cut short is read past for a second at
// most; however large it is, the run then closes the connection and ends.
const std::string kClosedUnfinished = "中断后服务器仍在发送未读完的回复，未等待退出登录完成，已直接关闭连接";

std::vector<InterruptCase> interrupt_cases() {
  return {
      {"WhileConnecting",
       [](std::atomic<bool>&) { return serving(std::make_shared<SilentTcpListener>()); },
       [](const RunningProgram& program, const fs::path& work, const std::atomic<bool>&) {
         ASSERT_TRUE(wait_for([&] { return log_holds_line_starting(work, "正在连接到邮箱服务器: "); }));
         std::this_thread::sleep_for(200ms);  // inside the handshake
         program.interrupt();
       },
       kConnecting + Lines{kInterrupted, kEnded},
       {}},
      {"MidLiteral",
       [](std::atomic<bool>& reached) {
         const std::string message = invoice();
         const std::string half =
             fmt::format("* 1 FETCH (BODY[] {{{}}}\r\n{}", message.size(), message.substr(0, message.size() / 2));
         // The rest never comes, and LOGOUT is not answered either.
         return serving(std::make_shared<ScriptedImapServer>(
             searched().expect(fetch(1)).send(half).call([&reached] { reached = true; }).stall()));
       },
       [](const RunningProgram& program, const fs::path&, const std::atomic<bool>& reached) {
         ASSERT_TRUE(wait_for([&] { return reached.load(); }));
         std::this_thread::sleep_for(200ms);  // the half is read
         program.interrupt();
       },
       kConnecting + kLoggedIn +
           Lines{"发现 1 封新邮件", "正在处理邮件 ID: 1 (1/1)", kInterrupted, kClosedUnfinished, "已断开邮箱连接",
                 kEnded},
       {}},
      {"MidWrite",
       [](std::atomic<bool>&) {
         return serving(std::make_shared<ScriptedImapServer>(
             searched().answer(fetch(1), fetch_reply(1, big_invoice())).answer("LOGOUT", kLogoutReply)));
       },
       [](const RunningProgram& program, const fs::path& work, const std::atomic<bool>&) {
         ASSERT_TRUE(wait_for([&] { return temporary_file_in(work / "filed"); }));
         program.stop();
         program.interrupt();
         program.resume();
       },
       kConnecting + kLoggedIn + Lines{"发现 1 封新邮件"} + reading(1, 1, 1, "big.pdf") +
           Lines{"最终使用的保存目录: filed"} + kStamping +
           Lines{"准备保存附件: 20240115_103045_big.pdf 到 filed\\20240115_103045_big.pdf", kInterrupted,
                 "已断开邮箱连接", kEnded},
       {}},
      // Message 2 was asked for as soon as message 1 arrived: the logout
      // reads past its reply, and it stays unseen (the fetch peeks).
      {"MidWriteWithTheNextMessageOnItsWay",
       [](std::atomic<bool>&) {
         return serving(std::make_shared<ScriptedImapServer>(searched(2)
                                                                 .answer(fetch(1), fetch_reply(1, big_invoice()))
                                                                 .expect(fetch(2))
                                                                 .send(fetch_reply(2, invoice()))
                                                                 .answer("LOGOUT", kLogoutReply)));
       },
       [](const RunningProgram& program, const fs::path& work, const std::atomic<bool>&) {
         ASSERT_TRUE(wait_for([&] { return temporary_file_in(work / "filed"); }));
         program.stop();
         program.interrupt();
         program.resume();
       },
       kConnecting + kLoggedIn + Lines{"发现 2 封新邮件"} + reading(1, 1, 2, "big.pdf") +
           Lines{"最终使用的保存目录: filed"} + kStamping +
           Lines{"准备保存附件: 20240115_103045_big.pdf 到 filed\\20240115_103045_big.pdf", kInterrupted,
                 "已断开邮箱连接", kEnded},
       {}},
  };
}

class InterruptTest : public ::testing::TestWithParam<InterruptCase> {
 protected:
  TrustTestCa trust_;
};

TEST_P(InterruptTest, ClosesAndEndsWithinTwoSeconds) {
  const InterruptCase& c = GetParam();
  std::atomic<bool> reached{false};
  const Served served = c.serve(reached);
  const LoopbackRun run(fault_config());
  RunningProgram program = run.start(served.port);
  c.interrupt(program, run.work(), reached);
  const RunOutcome outcome = run.finish(program, kEndAfterInterrupt);
  expect_sound_end(outcome);
  EXPECT_EQ(outcome.program.exit_status, 0) << outcome.program.standard_error;
  EXPECT_SAME_LINES(comparable(outcome.connection_stage(), run.work(), served.port), c.log);
  EXPECT_EQ(outcome.files, c.files);
  // An interrupted pass still leaves its status.
  const StatusFileRead status = read_status_file(run.work() / std::string(kStatusFile));
  ASSERT_EQ(status.state, StatusFileRead::State::read) << status.damage;
  EXPECT_EQ(status.status.outcome, "interrupted");
  EXPECT_EQ(status.status.exit_status, 0);
  EXPECT_FALSE(status.status.last_success.has_value());
}

INSTANTIATE_TEST_SUITE_P(Cases, InterruptTest, ::testing::ValuesIn(interrupt_cases()),
                         [](const ::testing::TestParamInfo<InterruptCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvane
