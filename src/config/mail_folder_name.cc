#include "config/mail_folder_name.h"

#include <fmt/format.h>

#include "log/visible_text.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// C0, DEL and C1: a server would refuse them or keep them unseen, and a line
// break would end the command that carries the name.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

}  // namespace

std::optional<std::string> mail_folder_name_problem(std::string_view name) {
  if (name.empty()) return "邮件文件夹名称为空";
  if (!is_valid_utf8(name)) {
    return fmt::format("邮件文件夹名称 \"{}\" 不是有效的 UTF-8 文本", visible_text(name));
  }
  for (std::size_t pos = 0; pos < name.size();) {
    if (is_control(*next_code_point(name, pos))) {
      return fmt::format("邮件文件夹名称 \"{}\" 含有控制字符", visible_text(name));
    }
  }
  if (name.front() == kMailFolderSeparator || name.back() == kMailFolderSeparator ||
      name.find("//") != std::string_view::npos) {
    return fmt::format("邮件文件夹名称 \"{}\" 含有空的层级（以 \"/\" 开头或结尾，或有连续的 \"/\"）",
                       visible_text(name));
  }
  // Every server takes INBOX in any case as the inbox: a message "moved"
  // there would stay where it is, or be copied beside itself.
  if (equals_ignoring_ascii_case(name, "INBOX")) {
    return fmt::format("邮件文件夹不能是收件箱本身 (\"{}\")", visible_text(name));
  }
  return std::nullopt;
}

}  // namespace orvane
