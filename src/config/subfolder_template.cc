/*
 * Parses a subfolder template once into components, each a list of literal and placeholder pieces,
 * then fills those pieces for each message. All rejection happens in parse, so render has no error
 * path of its own and relies on the literals having been checked already. Text that comes from a
 * message is not known at parse time, so render cleans it as it is inserted and then checks each
 * finished component as a whole.
 */
#include "config/subfolder_template.h"

#include <stdexcept>

#include <fmt/format.h>

#include "text/unicode.h"

namespace orvane {
namespace {

constexpr std::string_view kSeparators = "\\/";
// What no Windows file or folder name may hold, besides the separators and
// the C0 controls.
constexpr std::string_view kForbidden = "<>:\"|?*";

// Compared as unsigned, because the bytes of UTF-8 text from 0x80 up would be negative in a signed
// char and would pass for control characters.
bool forbidden(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f || kForbidden.find(c) != std::string_view::npos ||
         kSeparators.find(c) != std::string_view::npos;
}

// A value put into a component: separators and every other character a
// folder name cannot hold become "_", and Windows would drop dots and spaces
// at the end.
std::string safe_value(std::string_view value) {
  std::string safe(value);
  for (char& c : safe) {
    if (forbidden(c)) c = '_';
  }
  // Dots and spaces at the end stay for now: more text of the component may follow this value, so
  // usable_component strips them once the component is complete.
  return safe;
}

// Strips first and judges afterwards, so ".. " shrinks to nothing and gives "_", while "reports."
// gives "reports". The result is never empty.
std::string usable_component(std::string component) {
  while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
  if (component.empty() || component == "." || component == "..") return "_";
  return component;
}

}  // namespace

SubfolderTemplate SubfolderTemplate::parse(std::string_view text) {
  SubfolderTemplate parsed;
  parsed.text_ = std::string(text);
  if (text.empty()) throw std::runtime_error("为空");
  if (kSeparators.find(text.front()) != std::string_view::npos) {
    throw std::runtime_error(fmt::format("\"{}\" 是绝对路径，应为相对于保存目录的子目录", text));
  }
  // A colon further along is refused as a forbidden character below; only one in second place
  // reads as a drive, as in "C:\mail".
  if (text.size() >= 2 && text[1] == ':') {
    throw std::runtime_error(fmt::format("\"{}\" 含有驱动器，应为相对于保存目录的子目录", text));
  }
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find_first_of(kSeparators, start);
    const std::string_view component = text.substr(start, end == std::string_view::npos ? end : end - start);
    // A separator at the end lands here too: "a\" leaves start at the end of the text, and the
    // last component is empty.
    if (component.empty()) throw std::runtime_error(fmt::format("\"{}\" 中有空的一级目录", text));
    // Only the exact names are refused here. A literal "..." passes, and render turns it into "_".
    if (component == "." || component == "..") {
      throw std::runtime_error(fmt::format("\"{}\" 中不能有 \"{}\" 这一级目录", text, component));
    }
    std::vector<Piece>& pieces = parsed.components_.emplace_back();
    for (std::size_t i = 0; i < component.size();) {
      if (component[i] == '{') {
        // The search stays inside the component, so a placeholder cannot span a separator:
        // "{yy\yy}" fails as unclosed.
        const std::size_t close = component.find('}', i);
        if (close == std::string_view::npos) {
          throw std::runtime_error(fmt::format("\"{}\" 中的 \"{{\" 没有对应的 \"}}\"", text));
        }
        const std::string_view name = component.substr(i + 1, close - i - 1);
        Field field = Field::literal;
        if (name == "yyyy") {
          field = Field::year;
        } else if (name == "mm") {
          field = Field::month;
        } else if (name == "dd") {
          field = Field::day;
        } else if (name == "sender_domain") {
          field = Field::sender_domain;
        } else {
          throw std::runtime_error(fmt::format(
              "\"{}\" 中有未知的占位符 {{{}}}（可用: {{yyyy}} {{mm}} {{dd}} {{sender_domain}}）", text, name));
        }
        pieces.push_back({field, {}});
        i = close + 1;
        continue;
      }
      if (component[i] == '}') throw std::runtime_error(fmt::format("\"{}\" 中的 \"}}\" 没有对应的 \"{{\"", text));
      if (forbidden(component[i])) {
        throw std::runtime_error(fmt::format("\"{}\" 中有文件夹名不能含有的字符（< > : \" | ? * 或控制字符）", text));
      }
      // Neighbouring literal bytes share one piece, so "a{mm}b" becomes three pieces: "a", the
      // month, "b".
      if (pieces.empty() || pieces.back().field != Field::literal) pieces.push_back({Field::literal, {}});
      pieces.back().literal += component[i];
      ++i;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parsed;
}

std::string SubfolderTemplate::render(const SubfolderValues& values) const {
  // A stamp too short for the part gives "_"; without the length check, substr could throw. From
  // "20261205_101500" the parts are "2026", "12" and "05".
  const auto stamp_part = [&](std::size_t at, std::size_t length) {
    return values.stamp.size() >= at + length ? safe_value(values.stamp.substr(at, length)) : std::string("_");
  };
  std::string folder;
  for (const std::vector<Piece>& pieces : components_) {
    std::string component;
    for (const Piece& piece : pieces) {
      switch (piece.field) {
        case Field::literal:
          component += piece.literal;
          break;
        case Field::year:
          component += stamp_part(0, 4);
          break;
        case Field::month:
          component += stamp_part(4, 2);
          break;
        case Field::day:
          component += stamp_part(6, 2);
          break;
        case Field::sender_domain:
          component += sender_domain_folder(values.from);
          break;
      }
    }
    // Empty only before the first component, since usable_component never returns an empty text.
    if (!folder.empty()) folder += '\\';
    folder += usable_component(std::move(component));
  }
  return folder;
}

std::string sender_domain_folder(std::string_view from) {
  // "Name <user@domain>" names the address in brackets; a bare address is
  // the whole value. An "@" in the display name ("a@b" <c@d>) is not the
  // address's.
  std::string_view address = from;
  if (const std::size_t open = from.rfind('<'); open != std::string_view::npos) {
    address = from.substr(open + 1);
    address = address.substr(0, address.find('>'));
  }
  const std::size_t at = address.rfind('@');
  if (at == std::string_view::npos) return "未知域名";
  std::string_view domain = address.substr(at + 1);
  domain = domain.substr(0, domain.find_first_of(" \t\r\n>,;()\""));
  std::string folder = usable_component(safe_value(to_lower(domain)));
  // "_" means that nothing usable was left, as for "user@", whose domain is empty.
  return folder == "_" ? "未知域名" : folder;
}

}  // namespace orvane
