/*
 * Checks the pause that follows refused logins, so that a wrong password is not tried again and
 * again. A refusal is turned into a record with a count, a time and a digest of the configuration;
 * from that record, the current time and the cap comes the moment until which logins wait. The
 * record lives in a file between runs, and a missing or damaged one means no pause. The clock is
 * passed in as an argument, so no test has to wait.
 */
#include "mailbox/login_backoff.h"

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using test_support::TempDir;
using test_support::write_file;

// The damaged records below write this same instant as 17:30 at +08:00.
const sys_seconds kMorning{seconds(1'705'311'000)};  // 2024-01-15 09:30 UTC
const std::string kConfig = "3b1f";                  // a digest, as the record keeps it

// 15 minutes, doubled with each refusal in a row, never past the cap; a cap
// of zero turns pausing off.
TEST(LoginBackoffPeriod, DoublesFromFifteenMinutesUpToTheCap) {
  struct Case {
    int refusals;
    int cap;
    int period;
  };
  // The period is 15 minutes times 2 to the power of refusals - 1: five refusals give 15 * 16 =
  // 240, and three under a cap of 45 give 45 instead of 60. The rows with 60 and 1000 refusals
  // need the doubling to stop at the cap, as it would overflow otherwise.
  const Case cases[] = {
      {1, 240, 15},  {2, 240, 30},   {3, 240, 60},     {4, 240, 120},  {5, 240, 240},
      {6, 240, 240}, {60, 240, 240}, {1000, 240, 240}, {1, 10, 10},    {3, 45, 45},
      {1, 0, 0},     {9, 0, 0},      {0, 240, 0},      {2, 10080, 30}, {30, 10080, 10080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.refusals << " refusals, cap " << c.cap);
    EXPECT_EQ(login_backoff_period(c.refusals, minutes(c.cap)), minutes(c.period));
  }
}

TEST(LoginBackoffUntil, PausesOnlyWhileTheSameConfigurationWaitsItsPeriod) {
  const LoginBackoff twice{2, kMorning, kConfig};
  struct Case {
    const char* name;
    std::optional<LoginBackoff> record;
    minutes after;
    std::string config;
    minutes cap;
    std::optional<sys_seconds> until;
  };
  // Two refusals pause for 30 minutes, so minute 29 still waits and minute 30 does not. The cap is
  // applied when the record is read, not when it is written: lowered to 10, it ends the same pause
  // at minute 10.
  const Case cases[] = {
      {"no record", std::nullopt, minutes(1), kConfig, minutes(240), std::nullopt},
      {"within the period", twice, minutes(1), kConfig, minutes(240), kMorning + minutes(30)},
      {"at its last minute", twice, minutes(29), kConfig, minutes(240), kMorning + minutes(30)},
      {"the period over", twice, minutes(30), kConfig, minutes(240), std::nullopt},
      {"the configuration changed", twice, minutes(1), "9c0d", minutes(240), std::nullopt},
      {"the configuration unreadable", twice, minutes(1), "", minutes(240), std::nullopt},
      {"the cap lowered since", twice, minutes(12), kConfig, minutes(10), std::nullopt},
      {"the cap lowered, still within", twice, minutes(5), kConfig, minutes(10), kMorning + minutes(10)},
      {"pausing off", twice, minutes(1), kConfig, minutes(0), std::nullopt},
      {"a refusal in the future (clock set back)", twice, minutes(-60), kConfig, minutes(240), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(login_backoff_until(c.record, kMorning + c.after, c.config, c.cap), c.until);
  }
}

TEST(LoginBackoff, EachRefusalOfTheSameConfigurationCountsOnce) {
  const LoginBackoff first = after_login_refused(std::nullopt, kMorning, kConfig);
  EXPECT_EQ(first, (LoginBackoff{1, kMorning, kConfig}));
  // The period is counted from the latest refusal, so the time moves along with the count.
  const LoginBackoff second = after_login_refused(first, kMorning + minutes(20), kConfig);
  EXPECT_EQ(second, (LoginBackoff{2, kMorning + minutes(20), kConfig}));
  // A new password that is refused too starts again from 15 minutes.
  EXPECT_EQ(after_login_refused(second, kMorning + minutes(25), "9c0d"),
            (LoginBackoff{1, kMorning + minutes(25), "9c0d"}));
}

// The record is a file anyone with the working folder can change: whatever
// is not a record pauses nothing.
TEST(LoginBackoff, ADamagedRecordPausesNothing) {
  struct Case {
    const char* name;
    std::string text;
  };
  const Case cases[] = {
      {"empty", ""},
      {"not JSON", "refusals=3"},
      {"no time", R"({"refusals": 2, "config_sha256": "3b1f"})"},
      {"no count", R"({"last_refused": "2024-01-15T17:30:00+08:00", "config_sha256": "3b1f"})"},
      {"a count of zero", R"({"refusals": 0, "last_refused": "2024-01-15T17:30:00+08:00", "config_sha256": "3b1f"})"},
      {"a negative count", R"({"refusals": -2, "last_refused": "2024-01-15T17:30:00+08:00", "config_sha256": "3b1f"})"},
      {"a time that is none", R"({"refusals": 2, "last_refused": "soon", "config_sha256": "3b1f"})"},
      {"huge", std::string(8192, ' ')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh folder for each row, so no record is left over from the row before.
    TempDir work("orvane-backoff");
    const fs::path file = work / std::string(kLoginBackoffFile);
    write_file(file, c.text);
    EXPECT_EQ(read_login_backoff(file), std::nullopt);
  }
}

TEST(LoginBackoff, TheRecordIsWrittenReadAndEnded) {
  TempDir work("orvane-backoff");
  const fs::path file = work / std::string(kLoginBackoffFile);
  EXPECT_EQ(read_login_backoff(file), std::nullopt);
  // Ending a pause that was never recorded is no error; the result only tells whether there was a
  // record to remove.
  EXPECT_FALSE(end_login_backoff(file));
  const LoginBackoff record{3, kMorning, kConfig};
  write_login_backoff(file, record);
  EXPECT_EQ(read_login_backoff(file), record);
  EXPECT_TRUE(end_login_backoff(file));
  EXPECT_FALSE(fs::exists(file));

  // A directory with something in it now stands where the record belongs, so the write cannot
  // succeed and has to report that by throwing.
  fs::create_directories(file / "inside");
  EXPECT_THROW(write_login_backoff(file, record), std::system_error);
}

TEST(LoginBackoff, TheConfigurationIsKnownByItsBytes) {
  TempDir work("orvane-backoff");
  const fs::path config = work / "email_config.json";
  write_file(config, R"({"mail_password": "a"})");
  const std::string before = file_sha256_hex(config);
  EXPECT_EQ(before.size(), 64u);
  // The new content is as long as the old one, so only the bytes can make the digest differ.
  write_file(config, R"({"mail_password": "b"})");
  EXPECT_NE(file_sha256_hex(config), before);
  // An unreadable file gives an empty digest, which login_backoff_until() takes as a reason not to
  // pause.
  EXPECT_EQ(file_sha256_hex(work / "missing.json"), "");
}

}  // namespace
}  // namespace orvane
