#include "run/chat_alerts.h"

#include <algorithm>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/console.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace orvane {
namespace {

using ::orvane::test_support::LogCapture;
using ::orvane::test_support::TempDir;
using Clock = std::chrono::system_clock;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

const EventEntry kLoginFailed{EventLevel::error, EventId::no_connection, "orvane 无法连接或登录邮箱。"};
const EventEntry kFilesInBackup{EventLevel::warning, EventId::files_in_backup,
                                "orvane 已处理完收件箱，但有需要处理的问题。"};
constexpr const char* kUrl = "https://oapi.dingtalk.com/robot/send?access_token=0123456789abcdef";

// A robot that takes every message (or refuses it, or is not there), on a
// clock the test moves; each pass is a ChatAlerts of its own, as each run
// of the program is.
class ChatAlertsTest : public ::testing::Test {
 protected:
  struct Pass {
    std::vector<EventEntry> entries;
    bool completed = true;
  };

  // Runs one pass at `now`; returns the texts that reached the robot.
  Lines pass(const Pass& p, Clock::time_point now) {
    ChatAlerts alerts(settings_, "", seams(now));
    for (const EventEntry& entry : p.entries) alerts.tell(entry);
    alerts.finish(p.completed);
    Lines texts;
    texts.swap(sent_);
    return texts;
  }

  ChatAlerts::Seams seams(Clock::time_point now) {
    ChatAlerts::Seams seams;
    seams.post = [this](const std::string& url, const std::string& body) {
      if (robot_down_) throw std::runtime_error("无法访问 " + url + ": Could not connect");
      sent_.push_back(nlohmann::json::parse(body)["text"]["content"].get<std::string>());
      return HttpsResponse{200, R"({"errcode":0,"errmsg":"ok"})", "application/json"};
    };
    seams.now = [now] { return now; };
    seams.state_file = state_file();
    seams.host = "FINANCE-PC01";
    seams.folder = "C:\\orvane";
    seams.local_time = [] { return std::string("2026-12-18 16:00:00"); };
    return seams;
  }

  std::filesystem::path state_file() const { return work_ / "orvane-alerts.json"; }

  static AlertSettings dingtalk() {
    AlertSettings settings;
    settings.webhook_url = kUrl;
    settings.kind = AlertKind::dingtalk;
    return settings;
  }

  TempDir work_{"orvane-alerts"};
  AlertSettings settings_ = dingtalk();
  bool robot_down_ = false;
  Lines sent_;
  const Clock::time_point start_ = Clock::time_point(std::chrono::seconds(1797580800));
};

bool headed(const Lines& texts, std::string_view headline) {
  return texts.size() == 1 && texts[0].starts_with(headline);
}

// A login refused pass after pass is told once, again after the quiet
// period, and its end once: passes every 15 minutes, the default 4 hours.
TEST_F(ChatAlertsTest, AProblemThatStaysIsToldOnceAndItsEndOnce) {
  const Pass failing{{kLoginFailed}, false};
  EXPECT_TRUE(headed(pass(failing, start_), "orvane 错误（事件 1002）"));
  EXPECT_TRUE(pass(failing, start_ + 15min).empty());
  EXPECT_TRUE(pass(failing, start_ + 30min).empty());
  EXPECT_TRUE(headed(pass(failing, start_ + 4h), "orvane 错误（事件 1002）"));
  EXPECT_TRUE(pass(failing, start_ + 4h + 15min).empty());
  EXPECT_TRUE(headed(pass({}, start_ + 4h + 30min), "orvane 恢复正常\n此前报告的问题（事件 1002）"));
  EXPECT_TRUE(pass({}, start_ + 4h + 45min).empty());
  // Once recovered, the same problem is news again.
  EXPECT_TRUE(headed(pass(failing, start_ + 5h), "orvane 错误（事件 1002）"));
}

TEST_F(ChatAlertsTest, EachProblemHasItsOwnQuietPeriod) {
  EXPECT_EQ(pass({{kLoginFailed}, false}, start_).size(), 1u);
  EXPECT_EQ(pass({{kFilesInBackup}}, start_ + 15min).size(), 1u);
  EXPECT_TRUE(pass({{kLoginFailed}, false}, start_ + 30min).empty());
  const Lines recovery = pass({}, start_ + 45min);
  ASSERT_EQ(recovery.size(), 1u);
  EXPECT_NE(recovery[0].find("（事件 1002、2001）"), std::string::npos) << recovery[0];
}

// What is not a clean pass sends no recovery: an interrupted or busy start
// (not completed), or a pass with a problem below the level sent.
TEST_F(ChatAlertsTest, OnlyACleanCompletedPassIsARecovery) {
  settings_.level = EventLevel::error;
  EXPECT_TRUE(pass({{kFilesInBackup}}, start_).empty());  // below the level
  EXPECT_EQ(pass({{kLoginFailed}, false}, start_ + 15min).size(), 1u);
  EXPECT_TRUE(pass({{}, false}, start_ + 30min).empty());
  // A warning is not what was told: the error is over.
  EXPECT_EQ(pass({{kFilesInBackup}}, start_ + 45min).size(), 1u);
}

// A message that did not go is not remembered as told: the next pass tries
// again, and the recovery too. Each failure is one log line without the
// robot's key.
TEST_F(ChatAlertsTest, AMessageThatDidNotGoIsTriedAgain) {
  robot_down_ = true;
  {
    LogCapture log;
    EXPECT_TRUE(pass({{kLoginFailed}, false}, start_).empty());
    const Lines lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "钉钉机器人发送失败（事件 1002）: 无法访问 https://oapi.dingtalk.com/***: Could not connect");
  }
  robot_down_ = false;
  EXPECT_EQ(pass({{kLoginFailed}, false}, start_ + 15min).size(), 1u);
  robot_down_ = true;
  EXPECT_TRUE(pass({}, start_ + 30min).empty());
  robot_down_ = false;
  EXPECT_EQ(pass({}, start_ + 45min).size(), 1u);
}

// The state is a file in the working folder: a damaged one, or one that
// cannot be written, costs a line and at worst one message more, never the
// alert.
TEST_F(ChatAlertsTest, AStateFileThatCannotBeUsedCostsALine) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> spoil;
    const char* line;
  };
  const Case cases[] = {
      {"not json", [](const auto& file) { test_support::write_file(file, "{\"version\": 1, \"outst"); },
       "提醒状态文件 "},
      {"another shape",
       [](const auto& file) { test_support::write_file(file, R"({"version":1,"outstanding":[{"id":-1}]})"); },
       "提醒状态文件 "},
      {"too large", [](const auto& file) { test_support::write_file(file, std::string(64 * 1024, ' ')); },
       "提醒状态文件 "},
      // A folder in the way: nothing can be read or written there.
      {"a folder at its name", [](const auto& file) { std::filesystem::create_directories(file / "x"); },
       "无法保存提醒状态文件 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(state_file());
    c.spoil(state_file());
    LogCapture log;
    EXPECT_EQ(pass({{kLoginFailed}, false}, start_).size(), 1u);
    Lines failures;
    for (const std::string& line : log.lines()) {
      if (!line.starts_with("已发送到")) failures.push_back(line);
    }
    EXPECT_TRUE(std::any_of(failures.begin(), failures.end(), [&](const std::string& line) {
      return line.starts_with(c.line);
    })) << ::testing::PrintToString(failures);
  }
}

// Ctrl+C while a message goes ends that message only, with one line.
TEST_F(ChatAlertsTest, CtrlCWhileSendingEndsTheMessage) {
  ChatAlerts::Seams s = seams(start_);
  s.post = [](const std::string&, const std::string&) -> HttpsResponse {
    request_interrupt();
    throw_if_interrupted();
    return {};
  };
  LogCapture log;
  ChatAlerts alerts(settings_, "", std::move(s));
  alerts.tell(kLoginFailed);
  EXPECT_FALSE(interrupt_requested());
  EXPECT_EQ(log.lines(), Lines{"钉钉机器人发送失败（事件 1002）: 收到中断信号，未等待发送完成"});
}

}  // namespace
}  // namespace orvane
