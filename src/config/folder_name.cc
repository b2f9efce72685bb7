/*
 * Tests a configured folder name against one rule after another and returns the wording of the
 * first it breaks.
 */
#include "config/folder_name.h"

#include "text/ascii.h"
#include "text/utf8.h"

namespace orvane {

std::optional<std::string> folder_name_problem(std::string_view name) {
  if (name.empty()) return "为空";
  if (!is_valid_utf8(name)) return "不是有效的 UTF-8 文本";
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "含有控制字符";
  }
  // front() and back() need a non-empty name, which the first test ensures.
  if (name.front() == '/' || name.back() == '/' || name.find("//") != std::string_view::npos) {
    return "有空的一级名称（开头、结尾或连续的 \"/\"）";
  }
  if (to_ascii_lower(name) == "inbox") return "不能是收件箱 INBOX";
  return std::nullopt;
}

}  // namespace orvane
