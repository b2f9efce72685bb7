/*
 * Converts a RunStatus to indented JSON text and back, and moves that text to and from disk.
 * Writing goes from write_status_file through status_json to one atomic replacement. Reading goes
 * from read_status_file through read_status_text to read_fields, which pulls each member through a
 * Reader and throws at the first one that is missing or ill-typed. The public read functions turn
 * that exception into the damaged state with its message as the reason. Both directions share the
 * member names, so a name changed in one must change in the other.
 */
#include "log/run_status.h"

#include <algorithm>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "platform/file_write.h"
#include "platform/local_time.h"
#include "platform/file_system.h"

namespace orvane {
namespace {

using Json = nlohmann::ordered_json;

// An absent time is written as null, not left out, because Reader::field refuses a missing member.
Json time_value(const std::optional<StatusTime>& time) { return time ? Json(iso_8601_local(*time)) : Json(nullptr); }

// Whole minutes from `from` to `to`, never negative: a clock set back must
// not make an age that no one can read.
std::int64_t age_minutes(StatusTime from, StatusTime to) {
  // The cast drops the started minute: 119 seconds give 1.
  return from >= to ? 0 : std::chrono::duration_cast<std::chrono::minutes>(to - from).count();
}

// Reading: each field as status_json writes it, or a reason.
class Reader {
 public:
  // Keeps only a reference, so the document must outlive the Reader.
  explicit Reader(const Json& object) : object_(object) {}

  // A member that is present but null passes here; the callers decide whether null is allowed. The
  // result points into the document and is not a copy.
  const Json& field(const Json& object, std::string_view name) {
    const auto it = object.find(std::string(name));
    if (it == object.end()) throw std::runtime_error(fmt::format("缺少 \"{}\"", name));
    return *it;
  }
  const Json& field(std::string_view name) { return field(object_, name); }

  std::string text(const Json& value, std::string_view name) {
    if (!value.is_string()) throw std::runtime_error(fmt::format("\"{}\" 不是文本", name));
    return value.get<std::string>();
  }
  std::string text(std::string_view name) { return text(field(name), name); }

  // Null gives nullopt, but a missing member still throws.
  std::optional<std::string> text_or_null(std::string_view name) {
    const Json& value = field(name);
    if (value.is_null()) return std::nullopt;
    return text(value, name);
  }

  std::size_t count(const Json& object, std::string_view name) {
    const Json& value = field(object, name);
    // The parser stores 3 as unsigned, -1 as signed and 3.0 as floating point, so only the first
    // passes.
    if (!value.is_number_unsigned()) throw std::runtime_error(fmt::format("\"{}\" 不是非负整数", name));
    return value.get<std::size_t>();
  }

  StatusTime time(const Json& value, std::string_view name) {
    if (!value.is_string()) throw std::runtime_error(fmt::format("\"{}\" 不是时间", name));
    const std::optional<StatusTime> read = parse_iso_8601(value.get<std::string>());
    // The refused text goes into the message, and from there into StatusFileRead::damage.
    if (!read) throw std::runtime_error(fmt::format("\"{}\" 不是时间: {}", name, value.get<std::string>()));
    return *read;
  }
  StatusTime time(std::string_view name) { return time(field(name), name); }

  std::optional<StatusTime> time_or_null(const Json& object, std::string_view name) {
    const Json& value = field(object, name);
    if (value.is_null()) return std::nullopt;
    return time(value, name);
  }
  std::optional<StatusTime> time_or_null(std::string_view name) { return time_or_null(object_, name); }

 private:
  const Json& object_;
};

// Members it does not ask for are ignored. That includes the totals and ages in minutes, which
// status_json derives again from the parked list at the next write.
RunStatus read_fields(const Json& document) {
  if (!document.is_object()) throw std::runtime_error("不是 JSON 对象");
  Reader r(document);
  RunStatus status;
  status.version = r.text("program");
  status.start = r.time("start");
  status.end = r.time("end");
  status.result = r.text("result");
  if (status.result != "ok" && status.result != "warning" && status.result != "error") {
    throw std::runtime_error(fmt::format("\"result\" 不是 ok、warning 或 error: {}", status.result));
  }
  status.outcome = r.text("outcome");
  const Json& exit_status = r.field("exit_status");
  // Also true for negative numbers, which an exit status may be, unlike the check in count.
  if (!exit_status.is_number_integer()) throw std::runtime_error("\"exit_status\" 不是整数");
  status.exit_status = exit_status.get<int>();

  const Json& counts = r.field("counts");
  if (!counts.is_object()) throw std::runtime_error("\"counts\" 不是对象");
  // Filled by position, so the order here must be that of the members of RunStatus::Counts. All of
  // them are std::size_t, and a swapped pair would compile and mix up two counts.
  status.counts = {r.count(counts, "unseen"),     r.count(counts, "matched"),   r.count(counts, "filed"),
                   r.count(counts, "parked"),     r.count(counts, "delivered"), r.count(counts, "failed"),
                   r.count(counts, "left_unseen")};

  status.last_success = r.time_or_null("last_success");
  const Json& event_id = r.field("event_id");
  if (!event_id.is_null()) {
    // The range is checked on the 64-bit value before it is narrowed: 65535 passes, 65536 is
    // refused.
    if (!event_id.is_number_unsigned() || event_id.get<std::uint64_t>() > 0xFFFF) {
      throw std::runtime_error("\"event_id\" 不是事件 ID");
    }
    status.event_id = event_id.get<std::uint32_t>();
  }
  // The reverse of status_json, which writes an empty level as null.
  status.event_level = r.text_or_null("event_level").value_or("");
  const Json& failures = r.field("failures");
  if (!failures.is_array()) throw std::runtime_error("\"failures\" 不是列表");
  // One entry that is not text makes the whole file damaged; no shortened list is returned.
  for (const Json& line : failures) status.failures.push_back(r.text(line, "failures"));

  const Json& parked = r.field("parked");
  if (!parked.is_array()) throw std::runtime_error("\"parked\" 不是列表");
  for (const Json& target : parked) {
    if (!target.is_object()) throw std::runtime_error("\"parked\" 的一项不是对象");
    status.parked.push_back(
        {r.text(r.field(target, "target"), "target"), r.count(target, "files"), r.time_or_null(target, "oldest")});
  }
  status.parked_reminder_sent = r.time_or_null("parked_reminder_sent");
  status.login_backoff_until = r.time_or_null("login_backoff_until");
  status.log_file = r.text_or_null("log_file");
  status.working_folder = r.text("working_folder");
  return status;
}

}  // namespace

// The ordered JSON type keeps members in the order they are assigned, so the statements below also
// set the layout of the file.
std::string status_json(const RunStatus& status) {
  Json document;
  document["program"] = status.version;
  document["start"] = iso_8601_local(status.start);
  document["end"] = iso_8601_local(status.end);
  document["result"] = status.result;
  document["outcome"] = status.outcome;
  document["exit_status"] = status.exit_status;
  const RunStatus::Counts& c = status.counts;
  document["counts"] = Json{{"unseen", c.unseen},          {"matched", c.matched},     {"filed", c.filed},
                            {"parked", c.parked},          {"delivered", c.delivered}, {"failed", c.failed},
                            {"left_unseen", c.left_unseen}};
  document["last_success"] = time_value(status.last_success);
  document["event_id"] = status.event_id ? Json(*status.event_id) : Json(nullptr);
  document["event_level"] = status.event_level.empty() ? Json(nullptr) : Json(status.event_level);
  // Set to an array first, so that a run without failures writes [] and not null, which
  // read_fields would refuse.
  document["failures"] = Json::array();
  for (const std::string& line : status.failures) document["failures"].push_back(line);

  // The totals spare a monitoring tool a sum over a list: one JSONPath,
  // one number to set a threshold on.
  std::size_t total = 0;
  // The earliest time over all targets. A target without one still adds its files to the total but
  // has no say here: 2 files parked 90 minutes before the end and 3 with no time give a total of 5
  // and an age of 90.
  std::optional<StatusTime> oldest;
  Json targets = Json::array();
  for (const RunStatus::ParkedTarget& target : status.parked) {
    total += target.files;
    if (target.oldest && (!oldest || *target.oldest < *oldest)) oldest = target.oldest;
    targets.push_back(
        Json{{"target", target.target},
             {"files", target.files},
             {"oldest", time_value(target.oldest)},
             {"oldest_age_minutes", target.oldest ? Json(age_minutes(*target.oldest, status.end)) : Json(nullptr)}});
  }
  document["parked_total"] = total;
  document["parked_oldest_age_minutes"] = oldest ? Json(age_minutes(*oldest, status.end)) : Json(nullptr);
  document["parked"] = std::move(targets);
  document["parked_reminder_sent"] = time_value(status.parked_reminder_sent);
  document["login_backoff_until"] = time_value(status.login_backoff_until);
  document["log_file"] = status.log_file ? Json(*status.log_file) : Json(nullptr);
  document["working_folder"] = status.working_folder;
  // A file name from a message may hold bytes that are not UTF-8; the file
  // must still be JSON that every reader takes.
  return document.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

StatusFileRead read_status_text(std::string_view text) {
  StatusFileRead read;
  // The last argument turns parse exceptions off; bad input comes back as a discarded value
  // instead.
  const Json document = Json::parse(text.begin(), text.end(), nullptr, false);
  if (document.is_discarded()) {
    read.state = StatusFileRead::State::damaged;
    read.damage = "不是 JSON";
    return read;
  }
  try {
    // The state becomes read only after every field was accepted; when read_fields throws, status
    // keeps its defaults.
    read.status = read_fields(document);
    read.state = StatusFileRead::State::read;
  } catch (const std::exception& e) {
    read.state = StatusFileRead::State::damaged;
    read.damage = e.what();
  }
  return read;
}

StatusFileRead read_status_file(const std::filesystem::path& path) {
  try {
    const std::optional<std::string> text = read_regular_file(path, kStatusFileMaxBytes);
    // No text means no file to report on: the default result has the state absent, which is not
    // damaged.
    if (!text) return {};
    return read_status_text(*text);
  } catch (const std::exception& e) {
    StatusFileRead read;
    read.state = StatusFileRead::State::damaged;
    read.damage = e.what();
    return read;
  }
}

// Shows at most two units and leaves out a zero second one. 4560 minutes are 3 days and 76 % 24 =
// 4 hours; 1499 minutes are 1 day and 0 hours, shown as "1 天" with the 59 minutes dropped.
std::string waited_text(std::chrono::seconds waited) {
  using namespace std::chrono;
  // Clamped before the division, so a negative wait reads "0 分钟", as does one under a minute.
  const auto total = duration_cast<minutes>(std::max(waited, seconds::zero())).count();
  const auto days = total / (24 * 60);
  const auto hours = total / 60 % 24;
  const auto mins = total % 60;
  if (days > 0) return hours > 0 ? fmt::format("{} 天 {} 小时", days, hours) : fmt::format("{} 天", days);
  if (hours > 0) return mins > 0 ? fmt::format("{} 小时 {} 分钟", hours, mins) : fmt::format("{} 小时", hours);
  return fmt::format("{} 分钟", mins);
}

void write_status_file(const std::filesystem::path& path, const RunStatus& status) {
  // The text is complete before the write begins, so a time that cannot be converted throws while
  // the old file is still untouched.
  write_file_atomically(path, status_json(status), Flush::to_disk, Publish::replacing);
}

}  // namespace orvane
