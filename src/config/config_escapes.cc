#include "config/config_escapes.h"

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "config/config_keys.h"
#include "config/directory_path.h"
#include "config/escape_repair.h"
#include "text/ascii.h"
#include "text/utf8.h"

namespace orvane {
namespace {

using Severity = ConfigProblem::Severity;
using Problems = std::vector<ConfigProblem>;

// Line numbers (from 1) of offsets asked for in increasing order, each
// line break counted once.
class LineCounter {
 public:
  explicit LineCounter(std::string_view text) : text_(text) {}
  std::size_t line_of(std::size_t offset) {
    line_ += static_cast<std::size_t>(std::count(text_.begin() + counted_, text_.begin() + offset, '\n'));
    counted_ = offset;
    return line_;
  }

 private:
  std::string_view text_;
  std::size_t counted_ = 0;
  std::size_t line_ = 1;
};

// Where each `directory` text value stands in a document, in document
// order, as JSON pointers. The walk keeps its own stack, so a file of
// 100,000 nested arrays costs memory in proportion, not the program's
// stack, and each step keeps only its own key: a pointer is spelled out
// only for a `directory` found.
std::vector<std::string> directory_places(const ConfigDocument& document) {
  struct Step {
    std::size_t parent;  // index in `steps`; npos for the document itself
    std::string key;
  };
  std::vector<Step> steps;
  const auto pointer_of = [&](std::size_t step) {
    std::vector<const std::string*> keys;
    for (; step != std::string::npos; step = steps[step].parent) keys.push_back(&steps[step].key);
    std::string pointer;
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) pointer += "/" + **it;
    return pointer;
  };
  struct Pending {
    const ConfigDocument* value;
    std::size_t step;
  };
  std::vector<std::string> places;
  std::vector<Pending> pending{{&document, std::string::npos}};
  while (!pending.empty()) {
    const Pending current = pending.back();
    pending.pop_back();
    // An array's steps are numbers, so only an object's key is "directory".
    if (current.step != std::string::npos && steps[current.step].key == "directory" && current.value->is_string()) {
      places.push_back(pointer_of(current.step));
    }
    const std::size_t first_child = pending.size();
    if (current.value->is_object()) {
      for (const auto& [key, item] : current.value->items()) {
        steps.push_back({current.step, key});
        pending.push_back({&item, steps.size() - 1});
      }
    } else if (current.value->is_array()) {
      for (std::size_t i = 0; i < current.value->size(); ++i) {
        steps.push_back({current.step, std::to_string(i)});
        pending.push_back({&(*current.value)[i], steps.size() - 1});
      }
    }
    // Children are taken from the back: reversed, they come out in order.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(first_child), pending.end());
  }
  return places;
}

std::string describe_place(const std::string& pointer) {
  constexpr std::string_view kRules = "/email_filters/";
  constexpr std::string_view kKeyName = "/directory";
  const std::string_view place = pointer;
  if (place.starts_with(kRules) && place.ends_with(kKeyName) && place.size() > kRules.size() + kKeyName.size()) {
    const std::string_view index = place.substr(kRules.size(), place.size() - kRules.size() - kKeyName.size());
    if (index.size() <= 9 && std::all_of(index.begin(), index.end(), is_ascii_digit)) {
      return rule_key_place(std::stoul(std::string(index)), kRuleDirectoryKey);
    }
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
      if (hex.size() < 4 || !std::all_of(hex.begin(), hex.end(), [](char c) { return hex_value(c) >= 0; })) return true;
    } else if (std::string_view("\"\\/bfnrt").find(next) == std::string_view::npos) {
      return true;
    }
    ++i;
  }
  return false;
}

// Whether a key's value is a secret, which the check never shows, not even
// to say where it is wrong: the rows of the key table marked secret, and any
// key whose name says it holds one (a webhook's secret, a token), so that a
// key added later is hidden before anyone remembers to mark it.
bool holds_secret(std::string_view key) {
  const std::vector<ConfigKey>& table = config_key_table();
  if (std::any_of(table.begin(), table.end(), [&](const ConfigKey& row) { return row.secret && row.name == key; })) {
    return true;
  }
  const std::string lower = to_ascii_lower(key);
  return lower.find("password") != std::string::npos || lower.find("secret") != std::string::npos ||
         lower.find("token") != std::string::npos;
}

}  // namespace

std::vector<ConfigProblem> check_config_escapes(std::string_view text, const ConfigDocument* document,
                                                bool load_failed) {
  Problems problems;
  if (!is_valid_utf8(text)) return problems;
  const std::vector<DirectoryOccurrence> occurrences = find_directory_values(text);
  const std::vector<std::string> places =
      document != nullptr ? directory_places(*document) : std::vector<std::string>{};
  // A key written twice in one object leaves one place for two occurrences;
  // then only lines can say where a value stands.
  const bool placed = places.size() == occurrences.size();
  LineCounter lines(text);
  for (std::size_t i = 0; i < occurrences.size(); ++i) {
    const DirectoryOccurrence& occurrence = occurrences[i];
    if (fix_directory_path(occurrence.value) == fmt::format("\"directory\": \"{}\"", occurrence.value)) continue;
    const std::size_t line = lines.line_of(occurrence.offset);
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
  // backslashes stop the run. A value ends where JSON ends it, so that an
  // escaped quote in a valid password is not taken for its end.
  LineCounter pair_lines(text);
  for (const TextPair& pair : find_text_pairs(text)) {
    if (pair.key == "directory" || !has_invalid_escape(pair.value)) continue;
    const std::size_t line = pair_lines.line_of(pair.offset);
    const std::string value = holds_secret(pair.key) ? "" : fmt::format(" \"{}\"", pair.value);
    problems.push_back({Severity::error, fmt::format("第 {} 行的 \"{}\"", line, pair.key),
                        fmt::format("值{} 中有 JSON 不允许的反斜杠；自动修复只处理名为 \"directory\" 的键，"
                                    "所以运行会因此无法启动。请把每个 \\ 写成 \\\\",
                                    value)});
  }
  return problems;
}

}  // namespace orvane
