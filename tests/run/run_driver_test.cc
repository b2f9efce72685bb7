/*
 * Runs start_monitoring with scripted steps in place of a mail server and checks the log lines,
 * the result, the PassSummary and the login pause. steps_for turns a Script into the callbacks,
 * which a full pass runs in the order connect, sweep, logout, and act makes each succeed, refuse,
 * throw or interrupt. Tests that need counts or an answer that changes between starts replace
 * single callbacks afterwards.
 */
#include "run/run_driver.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "mailbox/login_backoff.h"
#include "platform/console.h"
#include "storage/storage_fixture.h"
#include "support/log_capture.h"

namespace orvane {
namespace {

using ::orvane::test_support::LogCapture;
namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

const ConfigDocument kConfig = ConfigDocument::parse(R"({"mail_password": "x", "mark_as_read": true})");

enum class Step { ok, refuse, fail, interrupt };

// Scripted mailbox steps: what connect, sweep and logout do.
struct Script {
  Step connect = Step::ok;
  Step sweep = Step::ok;
  Step logout = Step::ok;
};

bool act(Step step, const char* what) {
  switch (step) {
    case Step::ok:
      return true;
    case Step::refuse:
      return false;
    case Step::fail:
      throw std::runtime_error(std::string(what) + " broke");
    case Step::interrupt:
      // Asks for an interrupt and then runs the check that throws for it, so the step ends as it
      // would when Ctrl+C is noticed halfway through.
      request_interrupt();
      throw_if_interrupted();
  }
  return false;
}

// [=] copies the script itself into each callback although the parameter is a reference, so the
// steps may outlive a temporary such as the {} that several tests pass. The logout callback drops
// what act returns, so Step::refuse would count there as success.
MailboxSteps steps_for(const Script& script) {
  return MailboxSteps{
      [=](const Settings&) { return act(script.connect, "connect"); },
      [=](const Settings&, SweepTally&) { return act(script.sweep, "sweep"); },
      [=] { act(script.logout, "logout"); },
      {},  // no other pass to wait for
      {},  // no failure is a refused login
  };
}

// The lines after "正在连接邮箱..." for each way a pass can end.
TEST(StartMonitoring, EndsEveryOutcomeWithTheClosingStage) {
  struct Case {
    const char* name;
    Script script;
    Lines tail;
    PassResult result;
  };
  // The disconnect line appears only when connect returned true and logout went through, and it
  // does so even after a sweep that threw or was interrupted. A logout that throws or is
  // interrupted costs that line but not the result, which stays completed.
  const Case cases[] = {
      {"sweep true",
       {},
       {"邮箱连接成功，开始处理邮件...", "邮件处理完成", "已断开邮箱连接", "邮件处理程序已结束"},
       PassResult::completed},
      {"sweep false",
       {Step::ok, Step::refuse},
       {"邮箱连接成功，开始处理邮件...", "邮件处理失败或无新邮件", "已断开邮箱连接", "邮件处理程序已结束"},
       PassResult::failed},
      {"no connection", {Step::refuse}, {"邮箱连接失败，程序退出", "邮件处理程序已结束"}, PassResult::failed},
      {"connect throws", {Step::fail}, {"邮件处理过程中出错: connect broke", "邮件处理程序已结束"}, PassResult::failed},
      {"sweep throws",
       {Step::ok, Step::fail},
       {"邮箱连接成功，开始处理邮件...", "邮件处理过程中出错: sweep broke", "已断开邮箱连接", "邮件处理程序已结束"},
       PassResult::failed},
      {"interrupt while connecting",
       {Step::interrupt},
       {"收到中断信号，停止处理...", "邮件处理程序已结束"},
       PassResult::interrupted},
      {"interrupt in the sweep",
       {Step::ok, Step::interrupt},
       {"邮箱连接成功，开始处理邮件...", "收到中断信号，停止处理...", "已断开邮箱连接", "邮件处理程序已结束"},
       PassResult::interrupted},
      {"logout fails",
       {Step::ok, Step::ok, Step::fail},
       {"邮箱连接成功，开始处理邮件...", "邮件处理完成", "邮件处理程序已结束"},
       PassResult::completed},
      {"logout interrupted",
       {Step::ok, Step::ok, Step::interrupt},
       {"邮箱连接成功，开始处理邮件...", "邮件处理完成", "邮件处理程序已结束"},
       PassResult::completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A request left over from an interrupting row could otherwise end this one as interrupted
    // too.
    clear_interrupt_request();
    LogCapture log;
    EXPECT_EQ(start_monitoring(kConfig, steps_for(c.script)), c.result);
    Lines lines = log.lines();
    const auto connecting = std::find(lines.begin(), lines.end(), "正在连接邮箱...");
    // ASSERT, because connecting + 1 below would step past the end if the line were missing.
    ASSERT_NE(connecting, lines.end());
    EXPECT_EQ(Lines(connecting + 1, lines.end()), c.tail);
  }
}

TEST(StartMonitoring, WritesTheBannerBeforeConnecting) {
  LogCapture log;
  start_monitoring(kConfig, steps_for({}));
  const Lines lines = log.lines();
  // The range below takes nine lines, so they must be there before the iterator moves.
  ASSERT_GE(lines.size(), 9u);
  const std::string rule(60, '=');
  EXPECT_EQ(Lines(lines.begin(), lines.begin() + 9),
            (Lines{"配置文件加载成功", rule, "邮件处理程序启动", "处理邮箱: archive@example.test",
                   "附件保存目录: 通过过滤条件动态匹配", "自动标记已读: 是", "只处理有附件邮件: 是", rule,
                   "正在连接邮箱..."}));
}

TEST(ExitStatusFor, OnlyAFailedPassIsNonZero) {
  EXPECT_EQ(exit_status_for(PassResult::completed), 0);
  EXPECT_EQ(exit_status_for(PassResult::interrupted), 0);
  // Only a value other than zero is asked for, so the failing status can change without touching
  // this test.
  EXPECT_NE(exit_status_for(PassResult::failed), 0);
}

// How each pass ended, for its Event Log entry; what the sweep counted
// before it ended is kept, also when it broke off.
TEST(StartMonitoring, TellsHowThePassEnded) {
  struct Case {
    const char* name;
    Script script;
    PassEnd end;
  };
  const Case cases[] = {
      {"sweep true", {}, PassEnd::completed},
      {"sweep false", {Step::ok, Step::refuse}, PassEnd::inbox_unsearchable},
      {"no connection", {Step::refuse}, PassEnd::no_connection},
      {"connect throws", {Step::fail}, PassEnd::broke_off},
      {"sweep throws", {Step::ok, Step::fail}, PassEnd::broke_off},
      {"interrupt in the sweep", {Step::ok, Step::interrupt}, PassEnd::interrupted},
      {"logout fails", {Step::ok, Step::ok, Step::fail}, PassEnd::completed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_interrupt_request();
    LogCapture log;
    MailboxSteps steps = steps_for(c.script);
    // Counts first and acts afterwards, so the numbers are already in the tally when the step
    // throws. They differ, 2 and 1, so that swapped fields would show.
    steps.sweep = [&](const Settings&, SweepTally& tally) {
      tally.listed = 2;
      tally.left_unseen_after_failure = 1;
      return act(c.script.sweep, "sweep");
    };
    PassSummary summary;
    // The last argument receives the summary; other calls leave it out or pass null.
    start_monitoring(kConfig, steps, &summary);
    EXPECT_EQ(summary.end, c.end);
    // A connect that refuses or throws keeps the sweep from running, so both counts stay at zero.
    const bool swept = c.script.connect == Step::ok;
    EXPECT_EQ(summary.sweep.listed, swept ? 2u : 0u);
    EXPECT_EQ(summary.sweep.left_unseen_after_failure, swept ? 1u : 0u);
  }
}

// Compares the beginning only, because the rest of the line depends on when the pause ends.
bool starts_with_pause_line(const std::string& line) { return line.starts_with("上次登录被邮箱服务器拒绝"); }

// After the server refused the credentials, the next starts leave it alone:
// no connection, one line saying until when, a failed pass, and no Event Log
// entry of their own. A login that goes through ends the pause.
TEST(StartMonitoring, ARefusedLoginPausesTheNextStarts) {
  // The record of the refusal is kept in the working directory. A directory of its own keeps an
  // older record from stopping the first login, and this one from pausing other tests.
  test_support::ScopedWorkingDirectory cwd;
  int connects = 0;
  // Both callbacks read this by reference, so setting it to false later turns the refusing server
  // into an accepting one.
  bool refuse = true;
  MailboxSteps steps = steps_for({});
  steps.connect = [&](const Settings&) {
    ++connects;
    return !refuse;
  };
  steps.login_refused = [&] { return refuse; };

  PassSummary refused;
  {
    LogCapture log;
    EXPECT_EQ(start_monitoring(kConfig, steps, &refused), PassResult::failed);
  }
  EXPECT_EQ(refused.end, PassEnd::no_connection);
  ASSERT_TRUE(refused.login_backoff_until);
  EXPECT_TRUE(fs::exists(cwd / std::string(kLoginBackoffFile)));

  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    LogCapture log;
    PassSummary paused;
    EXPECT_EQ(start_monitoring(kConfig, steps, &paused), PassResult::failed);
    // Still 1 from the first start, as a paused start does not call connect. The end of the pause
    // also stays where the refusal put it, so starts made meanwhile do not prolong it.
    EXPECT_EQ(connects, 1);
    EXPECT_EQ(paused.end, PassEnd::login_backoff);
    EXPECT_EQ(paused.login_backoff_until, refused.login_backoff_until);
    EXPECT_FALSE(pass_event(paused).has_value());
    const Lines lines = log.lines();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), starts_with_pause_line), 1);
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "正在连接邮箱..."), lines.end());
    EXPECT_EQ(lines.back(), "邮件处理程序已结束");
  }

  // The pause over (simulated by an older refusal), the next start logs in
  // and ends it.
  LoginBackoff record = *read_login_backoff(cwd / std::string(kLoginBackoffFile));
  // Moving the refusal back fifteen minutes is enough to end the pause after a single refusal,
  // without the test having to wait.
  record.last_refused -= std::chrono::minutes(15);
  write_login_backoff(cwd / std::string(kLoginBackoffFile), record);
  refuse = false;
  LogCapture log;
  EXPECT_EQ(start_monitoring(kConfig, steps, nullptr), PassResult::completed);
  EXPECT_EQ(connects, 2);
  // The successful login removes the record, so nothing is left to pause the start after it.
  EXPECT_FALSE(fs::exists(cwd / std::string(kLoginBackoffFile)));
}

// Only a refusal of the credentials pauses, and only with pausing on.
TEST(StartMonitoring, OnlyARefusedLoginPausesLogins) {
  struct Case {
    const char* name;
    const char* config;
    bool refused;  // what the connect step says of its failure
    bool paused;
  };
  // Two starts tell the rows apart. With a pause, connect is called once and the second start ends
  // as login_backoff; without one it is called twice and ends as no_connection. A maximum of 0
  // minutes turns pausing off even for a real refusal.
  const Case cases[] = {
      {"refused", R"({"mail_password": "x"})", true, true},
      {"a network fault", R"({"mail_password": "x"})", false, false},
      {"refused with pausing off", R"({"mail_password": "x", "login_backoff_max_minutes": 0})", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh directory for each row, so the record left by the first cannot pause the next two.
    test_support::ScopedWorkingDirectory cwd;
    const Settings settings(ConfigDocument::parse(c.config));
    int connects = 0;
    MailboxSteps steps = steps_for({});
    steps.connect = [&](const Settings&) {
      ++connects;
      // Connect fails alike in every row; only the answer of login_refused and the configuration
      // differ.
      return false;
    };
    steps.login_refused = [&] { return c.refused; };
    LogCapture log;
    start_monitoring(settings, steps);
    PassSummary second;
    start_monitoring(settings, steps, &second);
    EXPECT_EQ(connects, c.paused ? 1 : 2);
    EXPECT_EQ(second.end, c.paused ? PassEnd::login_backoff : PassEnd::no_connection);
  }
}

}  // namespace
}  // namespace orvane
