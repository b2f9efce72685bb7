/*
 * Keeps a small JSON record of consecutive refused logins and works out how long further logins
 * stay paused. A record from read_login_backoff feeds login_backoff_until before a login and
 * after_login_refused following a refusal, whose result write_login_backoff stores. The
 * calculations touch no file and take the current time as an argument. Failures while reading turn
 * into an empty result, whereas those while writing or removing reach the caller.
 */
#include "mailbox/login_backoff.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/local_time.h"
#include "platform/secrets.h"

namespace orvane {
namespace {

using namespace std::chrono;
using Json = nlohmann::ordered_json;

// A record is a few lines; a configuration file of sixteen megabytes is
// already none a person wrote.
constexpr std::uintmax_t kRecordMaxBytes = 4096;
constexpr std::uintmax_t kConfigMaxBytes = std::uintmax_t{16} << 20;

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char byte : bytes) {
    out += kDigits[(static_cast<unsigned char>(byte) >> 4) & 0xF];
    out += kDigits[static_cast<unsigned char>(byte) & 0xF];
  }
  return out;
}

}  // namespace

// With a cap of 240 the pauses run 15, 30, 60, 120, 240 minutes and stay there. The last doubling
// may overshoot, so a cap of 100 turns 120 into 100.
minutes login_backoff_period(int refusals, minutes cap) {
  if (cap <= minutes::zero() || refusals <= 0) return minutes::zero();
  minutes period = kFirstLoginBackoff;
  // Doubling stops at the cap long before the count could overflow it.
  for (int i = 1; i < refusals && period < cap; ++i) period *= 2;
  return std::min(period, cap);
}

// Three refusals, the last at 10:00, pause logins for 60 minutes; at 11:00 exactly they are free
// again.
std::optional<sys_seconds> login_backoff_until(const std::optional<LoginBackoff>& record, sys_seconds now,
                                               std::string_view config_sha256, minutes cap) {
  if (!record || record->config_sha256 != config_sha256) return std::nullopt;
  const minutes period = login_backoff_period(record->refusals, cap);
  if (period == minutes::zero() || record->last_refused > now) return std::nullopt;
  const sys_seconds until = record->last_refused + period;
  if (until <= now) return std::nullopt;
  return until;
}

LoginBackoff after_login_refused(const std::optional<LoginBackoff>& record, sys_seconds now,
                                 std::string config_sha256) {
  // Has to be decided before config_sha256 is moved into the new record below.
  const bool same = record && record->config_sha256 == config_sha256 && record->refusals > 0;
  return LoginBackoff{same ? record->refusals + 1 : 1, now, std::move(config_sha256)};
}

std::optional<LoginBackoff> read_login_backoff(const std::filesystem::path& path) {
  try {
    const std::optional<std::string> text = read_regular_file(path, kRecordMaxBytes);
    if (!text) return std::nullopt;
    // With exceptions turned off, a syntax error yields a discarded value, which is no object
    // either, so both cases leave through the next line.
    const Json document = Json::parse(*text, nullptr, false);
    if (!document.is_object()) return std::nullopt;
    const auto refusals = document.find("refusals");
    const auto refused = document.find("last_refused");
    const auto digest = document.find("config_sha256");
    // Type and range are checked first, so the conversion to int further down cannot overflow.
    if (refusals == document.end() || !refusals->is_number_unsigned() || *refusals == 0 || *refusals > 64 ||
        refused == document.end() || !refused->is_string() || digest == document.end() || !digest->is_string()) {
      return std::nullopt;
    }
    const std::optional<sys_seconds> when = parse_iso_8601(refused->get<std::string>());
    if (!when) return std::nullopt;
    return LoginBackoff{refusals->get<int>(), *when, digest->get<std::string>()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

void write_login_backoff(const std::filesystem::path& path, const LoginBackoff& record) {
  const Json document{{"refusals", record.refusals},
                      {"last_refused", iso_8601_local(record.last_refused)},
                      {"config_sha256", record.config_sha256}};
  write_file_atomically(path, document.dump(2) + "\n", Flush::to_disk, Publish::replacing);
}

bool end_login_backoff(const std::filesystem::path& path) {
  // A missing record is an ordinary outcome, reported as false without trying a removal.
  if (!path_exists(path)) return false;
  remove_file(path);
  return true;
}

// The digest is 64 characters long. Anything thrown while reading or hashing ends here as the
// empty result.
std::string file_sha256_hex(const std::filesystem::path& path) {
  try {
    const std::optional<std::string> bytes = read_regular_file(path, kConfigMaxBytes);
    return bytes ? hex(sha256(*bytes)) : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace orvane
