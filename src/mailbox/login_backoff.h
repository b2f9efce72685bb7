#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Logins paused after the server refused the credentials. A wrong or
// expired password tried by every scheduled start is what many providers
// answer by locking the account; after a refusal the next starts leave the
// server alone for a while, doubling the pause with each further refusal up
// to a cap. A network fault is no refusal and changes nothing here. The
// record lives in its own small file in the working folder, apart from the
// status file, so that `orvane-replay --check-connection` ends a pause by
// removing one file and the monitoring file stays the run's own.
namespace orvane {

// The record's name in the working folder.
inline constexpr std::string_view kLoginBackoffFile = "orvane-login-backoff.json";

// The pause after the first refusal; each further refusal doubles it.
inline constexpr std::chrono::minutes kFirstLoginBackoff{15};

// The longest pause when the configuration does not say: four hours, so an
// account whose password was changed over a weekend is tried a few times a
// day rather than a hundred.
inline constexpr std::chrono::minutes kDefaultLoginBackoffCap{240};

struct LoginBackoff {
  // Refusals in a row, from 1.
  int refusals = 0;
  std::chrono::sys_seconds last_refused{};
  // SHA-256 (hex) of the configuration file's bytes at the last refusal: a
  // changed file (a new password) is tried at once.
  std::string config_sha256;

  friend bool operator==(const LoginBackoff&, const LoginBackoff&) = default;
};

// The pause after `refusals` refusals in a row: 15 minutes doubled for each
// refusal after the first, at most `cap`. A cap of zero turns pausing off
// (zero).
std::chrono::minutes login_backoff_period(int refusals, std::chrono::minutes cap);

// Until when logins stay paused at `now`, or nullopt when the next start may
// log in: no record, pausing off, the period over, the configuration changed
// since (its digest differs), or a record from the future (a clock set
// back must not pause logins for longer than one period).
std::optional<std::chrono::sys_seconds> login_backoff_until(const std::optional<LoginBackoff>& record,
                                                            std::chrono::sys_seconds now,
                                                            std::string_view config_sha256, std::chrono::minutes cap);

// The record after another refusal at `now`: one more in a row, unless the
// configuration changed since the last (then the count starts again).
LoginBackoff after_login_refused(const std::optional<LoginBackoff>& record, std::chrono::sys_seconds now,
                                 std::string config_sha256);

// Reads the record at `path`; nullopt when there is none or it is damaged
// (a damaged record must not keep anyone from logging in). Never fails.
std::optional<LoginBackoff> read_login_backoff(const std::filesystem::path& path);

// Replaces the record at `path` as one step. Throws std::system_error.
void write_login_backoff(const std::filesystem::path& path, const LoginBackoff& record);

// Removes the record at `path`; true when there was one. Throws
// std::system_error when something at the name cannot be removed.
bool end_login_backoff(const std::filesystem::path& path);

// SHA-256 of the file at `path` in lower-case hex; "" when it cannot be read
// (then any recorded digest counts as a change).
std::string file_sha256_hex(const std::filesystem::path& path);

}  // namespace orvane
