#include "config/mapping_entry.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "platform/path.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// Length of what never counts as a component: a share "\\server\share"
// (the share name may be empty) or a drive letter "X:". A drive that is not
// an ASCII letter ("é:", "1:") is part of the folder's name here.
std::size_t anchor_length(std::string_view path) {
  const WindowsPathText parsed = parse_windows_path(path);
  switch (parsed.anchor) {
    case WindowsPathText::Anchor::share:
      return parsed.share_delimited ? parsed.volume_size : 0;
    case WindowsPathText::Anchor::drive:
      return parsed.drive.size() == 1 && is_ascii_letter(parsed.drive[0]) ? parsed.volume_size : 0;
    default:
      return 0;  // leading separators give only empty components
  }
}

std::string_view without_leading_digits(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t next = pos;
    const auto c = next_code_point(text, next);
    if (!c || !is_decimal_digit(*c)) break;
    pos = next;
  }
  return text.substr(pos);
}

}  // namespace

std::string get_mail_box_postfix(std::string_view address) {
  const std::size_t first = address.find('@');
  if (first == std::string_view::npos)
    throw std::runtime_error(fmt::format("配置文件中的邮箱:[{}]不符合规范", address));
  const std::size_t second = address.find('@', first + 1);
  return std::string(address.substr(first + 1, second == std::string_view::npos ? second : second - first - 1));
}

std::string get_path_dir_name(std::string_view path) {
  std::string text(path);
  for (char& c : text) {
    if (c == '/') c = '\\';
  }
  std::string_view rest = std::string_view(text).substr(anchor_length(text));
  std::string_view last;
  for (std::size_t pos = 0;;) {
    const std::size_t end = std::min(rest.find('\\', pos), rest.size());
    const std::string_view component = rest.substr(pos, end - pos);
    if (!component.empty() && component != ".") last = component;
    if (end == rest.size()) break;
    pos = end + 1;
  }
  return std::string(without_leading_digits(last));
}

}  // namespace orvane
