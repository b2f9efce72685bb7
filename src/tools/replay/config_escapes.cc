#include "tools/replay/config_escapes.h"

#include <algorithm>
#include <cctype>
#include <regex>
#include <string>

#include <fmt/format.h>

#include "config/escape_repair.h"
#include "routing/directory_path.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using Severity = ConfigProblem::Severity;
using Problems = std::vector<ConfigProblem>;

// 1 for the first line.
std::size_t line_of(std::string_view text, std::size_t offset) {
  return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + offset, '\n'));
}

// Where each `directory` text value stands in a document, in document order.
void directory_places(const ConfigDocument& value, const std::string& pointer, std::vector<std::string>& places) {
  if (value.is_object()) {
    for (const auto& [key, item] : value.items()) {
      if (key == "directory" && item.is_string()) places.push_back(pointer + "/" + key);
      directory_places(item, pointer + "/" + key, places);
    }
  } else if (value.is_array()) {
    for (std::size_t i = 0; i < value.size(); ++i) directory_places(value[i], fmt::format("{}/{}", pointer, i), places);
  }
}

std::string describe_place(const std::string& pointer) {
  static const std::regex rule(R"(^/email_filters/(\d+)/directory$)");
  std::smatch m;
  if (std::regex_match(pointer, m, rule)) {
    return fmt::format("email_filters 第 {} 条规则的 \"directory\"", std::stoul(m[1].str()) + 1);
  }
  return fmt::format("\"directory\"（{}）", pointer);
}

// Whether JSON refuses a backslash sequence in `value` (as written between
// quotes), which only the repair of `directory` values would mend.
bool has_invalid_escape(std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\') continue;
    if (i + 1 == value.size()) return true;  // it would escape the closing quote
    const char next = value[i + 1];
    if (next == 'u') {
      const std::string_view hex = value.substr(i + 2, 4);
      const auto is_hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
      if (hex.size() < 4 || !std::all_of(hex.begin(), hex.end(), is_hex)) return true;
    } else if (std::string_view("\"\\/bfnrt").find(next) == std::string_view::npos) {
      return true;
    }
    ++i;
  }
  return false;
}

}  // namespace

std::vector<ConfigProblem> check_config_escapes(std::string_view text, const ConfigDocument* document,
                                                bool load_failed) {
  Problems problems;
  if (!is_valid_utf8(text)) return problems;
  const std::vector<DirectoryOccurrence> occurrences = find_directory_values(text);
  std::vector<std::string> places;
  if (document != nullptr) directory_places(*document, "", places);
  // A key written twice in one object leaves one place for two occurrences;
  // then only lines can say where a value stands.
  const bool placed = places.size() == occurrences.size();
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const DirectoryOccurrence& occurrence = occurrences[i];
    if (fix_directory_path(occurrence.value) == fmt::format("\"directory\": \"{}\"", occurrence.value)) continue;
    const std::size_t line = line_of(text, occurrence.offset);
    const std::string where = placed ? fmt::format("{}（第 {} 行）", describe_place(places[i]), line)
                                     : fmt::format("第 {} 行的 \"directory\"", line);
    std::string what = fmt::format("值 \"{}\" 中有未转义的反斜杠；运行时会自动修复", occurrence.value);
    // What the run makes of the value: the rewrite, parsed and normalised.
    // Written with its escapes, it is what the file should say.
    try {
      const ConfigDocument parsed = ConfigDocument::parse("{" + fix_directory_path(occurrence.value) + "}");
      const std::string meant = normalize_directory_path(parsed["directory"].get<std::string>());
      if (!meant.empty()) what += fmt::format("，读作 {}；建议写成 {}", meant, ConfigDocument(meant).dump());
    } catch (const std::exception&) {
      // A rewrite that still does not parse (a quote-escaping backslash at
      // the end) leaves nothing to suggest.
    }
    problems.push_back({Severity::warning, where, what});
  }
  if (!load_failed) return problems;

  // Values of other keys: the repair leaves them alone, so their
  // backslashes stop the run. A value is taken to end at the next quote,
  // as the repair takes it.
  static const std::regex pair(R"re("([^"\\]*)"[ \t\r\n]*:[ \t\r\n]*"([^"]*)")re");
  const std::string copy(text);
  for (auto it = std::sregex_iterator(copy.begin(), copy.end(), pair); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    if (m[1].str() == "directory" || !has_invalid_escape(m[2].str())) continue;
    const std::size_t line = line_of(text, static_cast<std::size_t>(m.position(0)));
    // The password is never shown, not even to say where it is wrong.
    const std::string value = m[1].str() == "mail_password" ? "" : fmt::format(" \"{}\"", m[2].str());
    problems.push_back({Severity::error, fmt::format("第 {} 行的 \"{}\"", line, m[1].str()),
                        fmt::format("值{} 中有 JSON 不允许的反斜杠；自动修复只处理名为 \"directory\" 的键，"
                                    "所以运行会因此无法启动。请把每个 \\ 写成 \\\\",
                                    value)});
  }
  return problems;
}

}  // namespace orvane
