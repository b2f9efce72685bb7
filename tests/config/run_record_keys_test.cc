#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/config_check.h"
#include "config/settings.h"

namespace orvane {
namespace {

using std::chrono::minutes;

// The two numbers of what a run leaves for monitoring: read as minutes,
// defaults when absent, and a wrong value refused by the run (status 1) and
// reported by the check with that promise, in the same words.
TEST(RunRecordKeys, ReadTheNumbersAndRefuseTheRest) {
  struct Case {
    const char* json;             // the keys' part of the document
    std::optional<int> reminder;  // minutes; nullopt: refused
    std::optional<int> cap;
  };
  const Case cases[] = {
      {"", 240, 240},
      {R"("parked_reminder_hours": 0, "login_backoff_max_minutes": 0)", 0, 0},
      {R"("parked_reminder_hours": 0.5, "login_backoff_max_minutes": 60)", 30, 60},
      {R"("parked_reminder_hours": 8760)", 8760 * 60, 240},
      {R"("parked_reminder_hours": -1)", std::nullopt, 240},
      {R"("parked_reminder_hours": "4")", std::nullopt, 240},
      {R"("parked_reminder_hours": null)", std::nullopt, 240},
      {R"("parked_reminder_hours": 9000)", std::nullopt, 240},
      {R"("login_backoff_max_minutes": 1.5)", 240, std::nullopt},
      {R"("login_backoff_max_minutes": 10081)", 240, std::nullopt},
      {R"("login_backoff_max_minutes": true)", 240, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    std::string text = R"({"mail_password": "p", "email_filters": [{"sender": "a", "keywords": ["k"]}])";
    if (*c.json) text += std::string(", ") + c.json;
    const ConfigDocument document = ConfigDocument::parse(text + "}");
    const Settings settings(document);
    const bool refused = !c.reminder || !c.cap;
    EXPECT_EQ(settings.run_record_refusal() != nullptr, refused);
    if (c.reminder) {
      EXPECT_EQ(settings.parked_reminder_threshold(), minutes(*c.reminder));
    } else {
      EXPECT_THROW(settings.parked_reminder_threshold(), std::runtime_error);
    }
    if (c.cap) {
      EXPECT_EQ(settings.login_backoff_cap(), minutes(*c.cap));
    } else {
      EXPECT_THROW(settings.login_backoff_cap(), std::runtime_error);
    }
    const std::vector<ConfigProblem> problems = check_config_document(document);
    // The check's report of the key names what the run's refusal names.
    const Refusal* refusal = settings.run_record_refusal();
    const bool promised = std::any_of(problems.begin(), problems.end(), [&](const ConfigProblem& p) {
      return p.severity == ConfigProblem::Severity::error && refusal != nullptr &&
             p.where == "\"" + refusal->where + "\"" && p.what == refusal->what + "：运行会以状态 1 结束";
    });
    EXPECT_EQ(promised, refused);
  }
}

}  // namespace
}  // namespace orvane
