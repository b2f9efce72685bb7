#include "auth/outside_json.h"

#include <fmt/format.h>

#include "log/visible_text.h"

namespace orvane {
namespace {

using Json = nlohmann::json;

// Thrown from inside the reader's callback, which has no other way to stop it.
struct TooDeep {};

}  // namespace

Json parse_outside_json(std::string_view text) {
  try {
    // An object or list opens at the depth of what holds it: the outermost
    // at 0, the 33rd level at 32.
    return Json::parse(text, [](int depth, Json::parse_event_t event, Json&) {
      const bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
      if (opens && depth >= kOutsideJsonDepth) throw TooDeep{};
      return true;
    });
  } catch (const TooDeep&) {
    throw OutsideJsonError(fmt::format("JSON 嵌套超过 {} 层", kOutsideJsonDepth));
  } catch (const Json::parse_error& e) {
    // e.what() quotes the bytes last read.
    throw OutsideJsonError(fmt::format("不是有效的 JSON（第 {} 字节处出错）", e.byte));
  } catch (const Json::exception& e) {
    throw OutsideJsonError(fmt::format("不是有效的 JSON（错误 {}）", e.id));
  }
}

std::string outside_json_summary(const Json& value) {
  switch (value.type()) {
    case Json::value_t::object:
      return fmt::format("对象（{} 项）", value.size());
    case Json::value_t::array:
      return fmt::format("列表（{} 项）", value.size());
    case Json::value_t::string:
      return fmt::format("\"{}\"", visible_text(value.get_ref<const std::string&>(), 100));
    default:
      // A scalar: its text is bounded by what the reader took as a number.
      return value.dump();
  }
}

}  // namespace orvane
