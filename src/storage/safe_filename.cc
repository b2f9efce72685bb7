#include "storage/safe_filename.h"

#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::size_t kMaxNameLength = 200;
constexpr std::size_t kMaxExtensionLength = 16;
constexpr std::string_view kForbidden = "<>:\"/\\|?*";

// Windows refuses the C0 controls in a name; the bidirectional controls
// reorder what Explorer shows ("invoice\u202Efdp.exe" reads
// "invoiceexe.pdf").
bool is_replaced(char32_t c) {
  return c < 0x20 || c == 0x7F || (c < 0x80 && kForbidden.find(static_cast<char>(c)) != std::string_view::npos) ||
         c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string_view without_trailing_dots_and_spaces(std::string_view name) {
  const std::size_t last = name.find_last_not_of(". ");
  return last == std::string_view::npos ? std::string_view{} : name.substr(0, last + 1);
}

}  // namespace

std::pair<std::string_view, std::string_view> split_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.substr(0, dot).find_first_not_of('.') == std::string_view::npos) {
    return {name, {}};
  }
  return {name.substr(0, dot), name.substr(dot)};
}

std::pair<std::string_view, std::string_view> split_short_extension(std::string_view name) {
  const auto split = split_extension(name);
  // Counting stops early, so that a huge extension costs no more than 16
  // code points here. The dot counts: ".pdf" is 4.
  if (byte_length_of_prefix(split.second, kMaxExtensionLength) < split.second.size()) return {name, {}};
  return split;
}

std::string safe_filename(std::string_view name) {
  std::string safe;
  safe.reserve(name.size());
  for (std::size_t pos = 0; pos < name.size();) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(name, pos);
    if (c && is_replaced(*c)) {
      safe += '_';
    } else {
      safe.append(name.substr(start, pos - start));
    }
  }
  safe.resize(without_trailing_dots_and_spaces(safe).size());
  if (code_point_count(safe) <= kMaxNameLength) return safe;

  const auto [stem, extension] = split_short_extension(safe);
  const std::size_t kept = kMaxNameLength - code_point_count(extension);
  // A cut stem may end in a dot or space; with nothing behind it, that end
  // would go as well.
  std::string cut(stem.substr(0, byte_length_of_prefix(stem, kept)));
  if (extension.empty()) cut.resize(without_trailing_dots_and_spaces(cut).size());
  return cut.append(extension);
}

}  // namespace orvane
