/*
 * Keeps the times of sent alerts in a small versioned JSON file between runs. On reading,
 * parse_state refuses bad content by throwing, and read_alert_state turns that into a logged empty
 * state; write_alert_state instead lets failures reach its caller. Reader and writer must agree on
 * the keys, the version and whole seconds since the epoch.
 */
#include "run/alert_state.h"

#include <exception>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "auth/outside_json.h"
#include "log/run_log.h"
#include "platform/file_system.h"
#include "platform/file_write.h"
#include "platform/path.h"

namespace orvane {
namespace {

using Json = nlohmann::json;
using Clock = AlertState::Clock;

constexpr int kStateVersion = 1;

// Drops fractions of a second, so a time read back can be up to a second earlier than the one held
// in memory.
std::int64_t seconds_of(Clock::time_point time) {
  return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// The state in `text`; throws std::runtime_error for anything else.
AlertState parse_state(const std::string& text) {
  // Written by this program, but a file in the working folder may be
  // anything: read with the same depth limit as outside answers.
  const Json document = parse_outside_json(text);
  // A missing version counts as 0 and is refused like a wrong one.
  if (!document.is_object() || document.value("version", 0) != kStateVersion) {
    throw std::runtime_error("不是本程序写入的格式");
  }
  const auto told = document.find("outstanding");
  if (told == document.end() || !told->is_array()) throw std::runtime_error("缺少 outstanding 列表");
  AlertState state;
  for (const Json& item : *told) {
    if (!item.is_object() || !item.contains("id") || !item["id"].is_number_unsigned() || !item.contains("sent") ||
        !item["sent"].is_number_integer()) {
      throw std::runtime_error("outstanding 中有无法识别的项");
    }
    const auto id = item["id"].get<std::uint32_t>();
    // An id listed twice keeps the time of its last item.
    state.outstanding[static_cast<EventId>(id)] =
        Clock::time_point(std::chrono::seconds(item["sent"].get<std::int64_t>()));
  }
  return state;
}

}  // namespace

bool AlertState::due(EventId id, Clock::time_point now, std::chrono::minutes quiet) const {
  const auto told = outstanding.find(id);
  if (told == outstanding.end()) return true;
  // With quiet at 60 minutes and a send at 10:00, 10:59 is not due, but 11:00 and 09:59 are.
  return now < told->second || now - told->second >= quiet;
}

AlertState read_alert_state(const std::filesystem::path& file) {
  try {
    const std::optional<std::string> text = read_regular_file(file, kAlertStateLimit);
    if (!text) return {};
    return parse_state(*text);
  } catch (const std::exception& e) {
    try {
      log_failure(
          fmt::format("提醒状态文件 {} 无法使用，已忽略（同一问题可能再提醒一次）: {}", path_to_utf8(file), e.what()));
    } catch (const std::exception&) {
      // No log to tell; the state is simply new.
    }
    return {};
  }
}

void write_alert_state(const std::filesystem::path& file, const AlertState& state) {
  // Starts as an array so that an empty map is written as [], not as null, which parse_state would
  // refuse.
  Json told = Json::array();
  for (const auto& [id, sent] : state.outstanding) {
    told.push_back({{"id", static_cast<std::uint32_t>(id)}, {"sent", seconds_of(sent)}});
  }
  const Json document{{"version", kStateVersion}, {"outstanding", told}};
  if (!write_file_atomically(file, document.dump(2) + "\n", Flush::by_system, Publish::replacing)) {
    throw std::runtime_error(fmt::format("{} 处有别的东西，无法写入", path_to_utf8(file)));
  }
}

}  // namespace orvane
