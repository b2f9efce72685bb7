/*
 * Carries the refusal of a login from one run to the next through the record in kLoginBackoffFile.
 * logins_paused only reads that record, before a connection is tried, while note_login deletes or
 * rewrites it once the outcome is known. Both take the cap from the settings and hand over the
 * digest of the configuration file as it is now.
 */
#include "run/login_pause.h"

#include <chrono>
#include <exception>

#include <fmt/format.h>

#include "config/config_loader.h"
#include "log/run_log.h"
#include "mailbox/login_backoff.h"
#include "platform/local_time.h"
#include "platform/path.h"

namespace orvane {
namespace {

using namespace std::chrono;

sys_seconds now_seconds() { return floor<seconds>(system_clock::now()); }

// The bytes the run read its settings from: a new password there must be
// tried at once, whatever the pause.
std::string config_digest() {
  try {
    return file_sha256_hex(path_from_utf8(get_config_path()));
  } catch (const std::exception&) {
    // An unreadable configuration file does not throw out of here, so the caller still goes on to
    // judge or write the record.
    return {};
  }
}

}  // namespace

bool logins_paused(const Settings& settings, PassSummary& summary) {
  try {
    const minutes cap = settings.login_backoff_cap();
    // With pausing off the record is not even read, so one left from earlier has no effect.
    if (cap == minutes::zero()) return false;
    const std::optional<LoginBackoff> record = read_login_backoff(path_from_utf8(kLoginBackoffFile));
    if (!record) return false;
    const std::optional<sys_seconds> until = login_backoff_until(record, now_seconds(), config_digest(), cap);
    if (!until) return false;
    log_failure(
        fmt::format("上次登录被邮箱服务器拒绝（连续 {} 次），为免账户被锁定，{} 之前不再尝试登录，本次不连接邮箱；"
                    "改正配置文件中的密码，或用 orvane-replay --check-connection 登录成功后，下次运行会立即登录",
                    record->refusals, local_minute_text(*until)));
    // Set only after the line is logged: if logging throws, the summary stays untouched and the
    // run connects as usual.
    summary.end = PassEnd::login_backoff;
    summary.login_backoff_until = until;
    return true;
  } catch (const std::exception&) {
    // Unsure whether to pause: trying is what a run did before it knew.
    return false;
  }
}

void note_login(const Settings& settings, bool connected, bool credentials_refused, PassSummary& summary) {
  const auto path = path_from_utf8(kLoginBackoffFile);
  // Comes before the cap is looked at, so a successful login removes an old record even while
  // pausing is off.
  if (connected) {
    try {
      end_login_backoff(path);
    } catch (const std::exception& e) {
      log_failure(fmt::format("无法删除登录暂停记录 {}: {}", kLoginBackoffFile, e.what()));
    }
    return;
  }
  if (!credentials_refused) return;
  try {
    const minutes cap = settings.login_backoff_cap();
    if (cap == minutes::zero()) return;
    const LoginBackoff record = after_login_refused(read_login_backoff(path), now_seconds(), config_digest());
    // Counted from the time stored in the record, not from a second look at the clock, so the
    // summary and the file agree.
    summary.login_backoff_until = record.last_refused + login_backoff_period(record.refusals, cap);
    write_login_backoff(path, record);
  } catch (const std::exception& e) {
    // The end was set before the write; without a new record on disk it must not be announced.
    summary.login_backoff_until.reset();
    log_failure(fmt::format("无法写入登录暂停记录 {}，下次运行仍会尝试登录: {}", kLoginBackoffFile, e.what()));
  }
}

}  // namespace orvane
