#include "config/config_loader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "constants/build_constants.h"
#include "config/escape_repair.h"
#include "log/run_log.h"
#include "platform/path.h"
#include "text/utf8.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

// A JSON syntax failure: the only failure the escape repair may mend.
class JsonSyntaxError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string read_config_text(const std::string& path_text) {
  const fs::path path = path_from_utf8(path_text);
  if (fs::is_directory(path)) {
    throw std::system_error(std::make_error_code(std::errc::is_a_directory),
                            fmt::format("无法读取配置文件 {}", path_text));
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    throw std::system_error(errno, std::generic_category(), fmt::format("无法打开配置文件 {}", path_text));
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    throw std::system_error(errno, std::generic_category(), fmt::format("读取配置文件失败 {}", path_text));
  }
  if (!is_valid_utf8(bytes)) throw ConfigLoadError(fmt::format("配置文件不是有效的 UTF-8 文本: {}", path_text));
  return bytes;
}

std::string syntax_error_text(std::size_t line, std::size_t column, std::string_view kind) {
  return fmt::format("JSON 语法错误: 第 {} 行第 {} 列: {}", line, column, kind);
}

// The error of a fault at byte `at` of `text`, told by line and column.
JsonSyntaxError syntax_error_at(std::string_view text, std::size_t at, std::string_view kind) {
  const std::string_view before = text.substr(0, std::min(at, text.size()));
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  return JsonSyntaxError(syntax_error_text(line, code_point_count(before.substr(line_start)) + 1, kind));
}

// The JSON reader's own text quotes what it read last, which may be the
// password; only where the fault is and what kind it is are told.
JsonSyntaxError syntax_error(std::string_view text, const nlohmann::json::parse_error& e) {
  const std::string what = e.what();
  std::string_view kind = what;
  if (const std::size_t start = kind.find("syntax error"); start != std::string_view::npos) {
    kind.remove_prefix(start);
  } else if (const std::size_t colon = kind.find(": "); colon != std::string_view::npos) {
    kind.remove_prefix(colon + 2);
  }
  // The library's fixed wording comes first; what it read follows.
  kind = kind.substr(0, kind.find("; last read:"));
  // e.byte counts the bytes read, the faulty one included.
  return syntax_error_at(text, e.byte == 0 ? 0 : e.byte - 1, kind);
}

// The first place outside strings at which `found(text, i)` says yes,
// or npos. It may move `i` past what it read (a number, say).
template <typename Found>
std::size_t first_outside_strings(std::string_view text, Found found) {
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (const std::size_t at = i; found(text, i)) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Where the first number too large for a double starts, outside strings;
// npos when there is none. The JSON reader refuses such a number without
// saying where it stands.
std::size_t overflowing_number_at(std::string_view text) {
  return first_outside_strings(text, [](std::string_view all, std::size_t& i) {
    const char c = all[i];
    if (c != '-' && (c < '0' || c > '9')) return false;
    std::size_t end = i;
    while (end < all.size() && std::string_view("+-.eE0123456789").find(all[end]) != std::string_view::npos) ++end;
    const std::string number(all.substr(i, end - i));
    i = end - 1;
    return !std::isfinite(std::strtod(number.c_str(), nullptr));
  });
}

// Where the first array or object deeper than `max_depth` opens, outside
// strings; npos when there is none. The JSON library builds and copies a
// document by recursion, so a file of 100,000 nested arrays would end the
// program on a full stack (Windows gives a thread 1 MB of it) instead of
// with an error; no configuration needs more than a handful of levels.
std::size_t too_deep_at(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  return first_outside_strings(text, [&](std::string_view all, std::size_t& i) {
    const char c = all[i];
    if (c == '[' || c == '{') return ++depth > max_depth;
    if ((c == ']' || c == '}') && depth > 0) --depth;
    return false;
  });
}

ConfigDocument parse_json(std::string_view text) {
  // The JSON library skips a byte-order mark silently; the file format does
  // not allow one.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    throw JsonSyntaxError(
        syntax_error_text(1, 1,
                          "文件以字节顺序标记 (BOM, U+FEFF) 开头（旧版记事本保存为“UTF-8”时会加上它）；"
                          "运行 orvane-replay --check-config --fix-encoding 可去掉它，原文件先另存为备份"));
  }
  constexpr std::size_t kMaxDepth = 100;
  if (const std::size_t at = too_deep_at(text, kMaxDepth); at != std::string_view::npos) {
    throw syntax_error_at(text, at, fmt::format("数组或对象嵌套超过 {} 层", kMaxDepth));
  }
  try {
    return ConfigDocument::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    throw syntax_error(text, e);
  } catch (const nlohmann::json::out_of_range&) {
    // A number such as 1e999: a syntax error like any other, told by place,
    // so that the escape repair is tried as for the rest.
    throw syntax_error_at(text, overflowing_number_at(text), "数值过大，超出可表示的范围");
  }
}

}  // namespace

ConfigDocument load_email_config() { return load_email_config_from(get_config_path()); }

ConfigDocument load_email_config_from(const std::string& path) { return load_config_file(path).document; }

LoadedConfig load_config_file(const std::string& path) {
  log_message(fmt::format("尝试加载配置文件: {}", path));
  std::error_code ec;
  if (!fs::exists(path_from_utf8(path), ec) || ec) throw ConfigLoadError(fmt::format("配置文件: [{}] 不存在", path));

  std::string first_failure;
  try {
    ConfigDocument document = parse_json(read_config_text(path));
    log_message(fmt::format("加载配置文件成功: {}", path));
    return {std::move(document), std::nullopt};
  } catch (const JsonSyntaxError& first) {
    first_failure = first.what();
    log_failure(fmt::format("JSON格式解析失败，尝试自动修复路径转义: {}", first_failure));
  }
  try {
    ConfigDocument document = parse_json(repair_directory_escapes(read_config_text(path)));
    log_message(fmt::format("配置文件路径转义修复成功，加载完成: {}", path));
    return {std::move(document), std::move(first_failure)};
  } catch (const JsonSyntaxError& second) {
    log_failure(fmt::format("配置文件修复失败: {}", second.what()));
    throw ConfigLoadError(second.what());
  }
}

}  // namespace orvane
