/*
 * Translates mail folder names between the "/"-separated form people write and the server's
 * modified UTF-7 form, and checks a wanted folder against the server's list. The encoder and the
 * decoder share one alphabet and one test for characters that stand unencoded. check_folder ties
 * the rest together: it validates the name, builds the server form, looks for an exact match among
 * the listed folders and, failing that, gathers similar names. Nothing is kept between calls, but
 * a name has to pass folder_name_problem before server_folder_name will convert it.
 */
#include "mailbox/folder_names.h"

#include <algorithm>
#include <stdexcept>

#include <fmt/format.h>

#include "config/mail_folder_name.h"
#include "log/visible_text.h"
#include "text/ascii.h"
#include "text/edit_distance.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// Base64 with "," in place of "/": "/" is a common hierarchy delimiter.
constexpr std::string_view kModifiedBase64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";

constexpr bool stands_as_itself(char32_t c) { return c >= 0x20 && c <= 0x7E; }

// Writes the units as one "&...-" run, six bits per character from the top. The single character
// U+5DF2 gives 010111, 011111 and a rest of 0010, so "&XfI-".
void append_shifted(std::string& out, const std::u16string& units) {
  out += '&';
  std::uint32_t bits = 0;
  int count = 0;
  for (const char16_t unit : units) {
    bits = (bits << 16) | unit;
    count += 16;
    // At most 4 bits are left over when the next 16 arrive, so `bits` never holds more than 20 and
    // cannot overflow.
    while (count >= 6) {
      count -= 6;
      out += kModifiedBase64[(bits >> count) & 0x3F];
    }
    bits &= (1u << count) - 1;
  }
  // The rest is filled with zero bits on the right instead of "=" padding: 0010 becomes 001000,
  // which is "I".
  if (count > 0) out += kModifiedBase64[(bits << (6 - count)) & 0x3F];
  out += '-';
}

// The UTF-16 units of one shifted run ("XfJfUmhj"), or nullopt when the
// run is not whole units with zero bits left over.
std::optional<std::u16string> shifted_units(std::string_view run) {
  std::u16string units;
  std::uint32_t bits = 0;
  int count = 0;
  for (const char c : run) {
    const std::size_t value = kModifiedBase64.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = (bits << 6) | static_cast<std::uint32_t>(value);
    count += 6;
    if (count >= 16) {
      count -= 16;
      units += static_cast<char16_t>((bits >> count) & 0xFFFF);
      bits &= (1u << count) - 1;
    }
  }
  // Six or more bits left mean a surplus character or an incomplete unit, as in "Xf" with 12 bits.
  // "XfI" carries 18 bits: one unit and two zero bits, which is accepted.
  if (count >= 6 || bits != 0) return std::nullopt;
  return units;
}

// Keeps empty parts, so "a//b" gives three and an empty text gives one. The parts are views into
// `text`, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find(separator, at);
    parts.push_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return parts;
    at = end + 1;
  }
}

// Lets edit distance count characters instead of bytes; an undecodable piece counts as U+FFFD. The
// loop relies on next_code_point moving `pos` forward even when it returns nullopt.
std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  for (std::size_t pos = 0; pos < utf8.size();) out += next_code_point(utf8, pos).value_or(0xFFFD);
  return out;
}

std::string_view last_component(std::string_view name) {
  const std::size_t slash = name.rfind(kMailFolderSeparator);
  return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

}  // namespace

// Neighbouring characters that need encoding are collected in `shifted`, so that they share one
// run; the next printable ASCII character, or the end of the text, flushes it.
std::optional<std::string> encode_modified_utf7(std::string_view utf8) {
  std::string out;
  std::u16string shifted;
  for (std::size_t pos = 0; pos < utf8.size();) {
    const std::optional<char32_t> c = next_code_point(utf8, pos);
    if (!c) return std::nullopt;
    if (!stands_as_itself(*c)) {
      // Beyond U+FFFF a character takes two UTF-16 units: U+1F4E7 has the offset 0xF4E7 and
      // becomes 0xD83D, 0xDCE7.
      if (*c >= 0x10000) {
        const char32_t offset = *c - 0x10000;
        shifted += static_cast<char16_t>(0xD800 + (offset >> 10));
        shifted += static_cast<char16_t>(0xDC00 + (offset & 0x3FF));
      } else {
        shifted += static_cast<char16_t>(*c);
      }
      continue;
    }
    if (!shifted.empty()) {
      append_shifted(out, shifted);
      shifted.clear();
    }
    out += *c == '&' ? std::string("&-") : std::string(1, static_cast<char>(*c));
  }
  if (!shifted.empty()) append_shifted(out, shifted);
  return out;
}

std::optional<std::string> decode_modified_utf7(std::string_view wire) {
  std::string out;
  for (std::size_t i = 0; i < wire.size();) {
    const char c = wire[i];
    if (!stands_as_itself(static_cast<unsigned char>(c))) return std::nullopt;
    if (c != '&') {
      out += c;
      ++i;
      continue;
    }
    const std::size_t end = wire.find('-', i + 1);
    // "-" is not in the base64 alphabet, so the first one after "&" has to be the end of the run.
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view run = wire.substr(i + 1, end - i - 1);
    i = end + 1;
    if (run.empty()) {
      out += '&';
      continue;
    }
    const std::optional<std::u16string> units = shifted_units(run);
    if (!units) return std::nullopt;
    for (std::size_t u = 0; u < units->size(); ++u) {
      char32_t point = (*units)[u];
      // The high-surrogate branch below consumes its low half with ++u, so a low half met here has
      // no partner.
      if (point >= 0xDC00 && point <= 0xDFFF) return std::nullopt;
      if (point >= 0xD800 && point <= 0xDBFF) {
        if (u + 1 == units->size()) return std::nullopt;
        const char32_t low = (*units)[++u];
        if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
        point = 0x10000 + ((point - 0xD800) << 10) + (low - 0xDC00);
      }
      // Two spellings of one name would make two names of one folder.
      if (stands_as_itself(point)) return std::nullopt;
      append_utf8(out, point);
    }
  }
  return out;
}

std::optional<std::string> folder_name_problem(std::string_view name, std::optional<char> delimiter) {
  if (std::optional<std::string> problem = mail_folder_name_problem(name)) return problem;
  if (!delimiter) {
    if (name.find(kMailFolderSeparator) == std::string_view::npos) return std::nullopt;
    return fmt::format("服务器不支持子文件夹，邮件文件夹名称 \"{}\" 不能含有 \"/\"", visible_text(name));
  }
  // Splitting at "/" already removes this delimiter from every component, so there is nothing left
  // to look for.
  if (*delimiter == kMailFolderSeparator) return std::nullopt;
  for (const std::string_view component : split(name, kMailFolderSeparator)) {
    if (component.find(*delimiter) == std::string_view::npos) continue;
    return fmt::format("邮件文件夹名称 \"{}\" 的 \"{}\" 含有服务器的层级分隔符 \"{}\"；层级之间请用 \"/\" 分隔",
                       visible_text(name), visible_text(component), *delimiter);
  }
  return std::nullopt;
}

// With the delimiter ".", "已归档/a" becomes "&XfJfUmhj-.a". Components are encoded one by one, so
// the delimiter itself is never encoded.
std::string server_folder_name(std::string_view name, std::optional<char> delimiter) {
  if (std::optional<std::string> problem = folder_name_problem(name, delimiter)) {
    throw std::invalid_argument(*problem);
  }
  std::string server_name;
  for (const std::string_view component : split(name, kMailFolderSeparator)) {
    if (!server_name.empty()) server_name += *delimiter;  // several components: the server has a hierarchy
    // The dereference relies on the name being valid UTF-8, the one condition under which the
    // encoder returns a value.
    server_name += *encode_modified_utf7(component);
  }
  return server_name;
}

// With the delimiter ".", "INBOX.a" reads "INBOX/a". A server component that itself holds "/"
// would look like two levels, which is why check_folder matches on server_name and not on this
// form.
std::string person_folder_name(std::string_view server_name, std::optional<char> delimiter) {
  std::string name = decode_modified_utf7(server_name).value_or(std::string(server_name));
  if (delimiter && *delimiter != kMailFolderSeparator) std::replace(name.begin(), name.end(), *delimiter, '/');
  return name;
}

std::vector<std::string> similar_folder_names(std::string_view wanted, const std::vector<std::string>& existing) {
  const std::string wanted_lower = to_lower(wanted);
  const std::u32string wanted_points = code_points(wanted_lower);
  const std::string wanted_last = to_lower(last_component(wanted));
  // The limit depends on the length of the wanted name alone: in a short name, two edits would
  // match almost anything.
  const std::size_t allowed = wanted_points.size() <= 4 ? 1 : 2;
  std::vector<std::string> similar;
  for (const std::string& name : existing) {
    // Only the identical spelling is skipped; a name differing in case is still suggested.
    if (name == wanted) continue;
    const std::string lower = to_lower(name);
    if (lower == wanted_lower || to_lower(last_component(name)) == wanted_last ||
        edit_distance(std::u32string_view(code_points(lower)), std::u32string_view(wanted_points)) <= allowed) {
      similar.push_back(name);
    }
  }
  return similar;
}

std::string FolderCheck::problem_text() const {
  if (refusal) return *refusal;
  if (exists()) return {};
  // Tested before the similar names, which check_folder fills in for a mere parent too.
  if (cannot_hold_messages) {
    return fmt::format("邮件文件夹 \"{}\" 在服务器上只是上级文件夹，不能存放邮件", visible_text(name));
  }
  if (similar.empty()) {
    return fmt::format("邮件文件夹 \"{}\" 在服务器上不存在（也没有名称相近的文件夹）", visible_text(name));
  }
  std::string shown;
  for (const std::string& other : similar) {
    if (!shown.empty()) shown += "、";
    shown += visible_text(other);
  }
  return fmt::format("邮件文件夹 \"{}\" 在服务器上不存在（名称相近的文件夹: {}）", visible_text(name), shown);
}

FolderCheck check_folder(std::string_view name, std::optional<char> delimiter, const std::vector<MailFolder>& folders) {
  FolderCheck check{std::string(name), std::nullopt, folder_name_problem(name, delimiter), {}};
  // Leaving here also keeps server_folder_name below from throwing, as it applies the same check.
  if (check.refusal) return check;
  const std::string server_name = server_folder_name(name, delimiter);
  std::vector<std::string> candidates;
  for (const MailFolder& folder : folders) {
    // The comparison is exact, so a folder that differs only in case is not found but can turn up
    // among the similar names.
    if (folder.server_name == server_name) {
      if (folder.selectable) {
        check.server_name = server_name;
        return check;
      }
      // The search goes on: later folders may still be suggestions, and a selectable entry of the
      // same name would still count as found.
      check.cannot_hold_messages = true;
    }
    // The inbox is never a target, and a mere parent holds no messages.
    if (folder.selectable && !equals_ignoring_ascii_case(folder.server_name, "INBOX")) {
      candidates.push_back(folder.name);
    }
  }
  check.similar = similar_folder_names(name, candidates);
  return check;
}

}  // namespace orvane
