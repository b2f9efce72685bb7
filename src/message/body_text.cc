#include "message/body_text.h"

#include <fmt/format.h>

#include "log/run_log.h"
#include "text/charset.h"
#include "text/unicode.h"

namespace orvane {
namespace {

// Removes every "<...>" that holds at least one character: "<>" and a "<"
// with no ">" after it stay. Entities, style and script text stay too.
std::string remove_tags(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t pos = 0;
  while (pos < html.size()) {
    const std::size_t open = html.find('<', pos);
    if (open == std::string_view::npos) break;
    const std::size_t close = html.find('>', open + 1);
    if (close == std::string_view::npos) break;
    if (close == open + 1) {
      out.append(html.substr(pos, close + 1 - pos));
    } else {
      out.append(html.substr(pos, open - pos));
    }
    pos = close + 1;
  }
  out.append(html.substr(std::min(pos, html.size())));
  return out;
}

// The part's text, or nullopt when it has no bytes. Throws for a charset
// that the conversion does not know.
std::optional<std::string> part_text(const MimePart& part) {
  const std::string charset = part.charset().value_or("utf-8");
  std::optional<std::string> bytes = part.payload();
  if (!bytes || bytes->empty()) return std::nullopt;
  return convert_dropping_invalid(std::move(*bytes), charset);
}

// Adds one part's text. Parts are separated by a line break; the break
// after the last one would be trimmed anyway, so a single long part is
// taken over whole instead of being copied into a larger buffer.
void gather(std::string& content, bool& gathered, std::string text) {
  if (!gathered) {
    content = std::move(text);
  } else {
    content += '\n';
    content += text;
  }
  gathered = true;
}

// Unicode white space off both ends, in place.
void trim_in_place(std::string& text) {
  const std::string_view kept = trim_unicode_space(text);
  const std::size_t begin = static_cast<std::size_t>(kept.data() - text.data());
  text.erase(begin + kept.size());
  text.erase(0, begin);
}

}  // namespace

std::string get_email_content(const ParsedMessage& message, std::vector<std::string>* failure_lines) {
  const auto report = [failure_lines](std::string line) {
    log_failure(line);
    if (failure_lines) failure_lines->push_back(std::move(line));
  };
  std::string content;
  // Whether a part's text was gathered (it may have been empty).
  bool gathered = false;
  try {
    const MimePart& root = message.root();
    if (root.is_multipart()) {
      for (const MimePart& part : message.walk()) {
        const std::string type = part.content_type();
        // Case-sensitive on the whole raw value, parameters included: a
        // file name holding the word "attachment" counts as well.
        const bool attachment =
            part.header("Content-Disposition").value_or("").find("attachment") != std::string_view::npos;
        if (type == "text/plain" && !attachment) {
          try {
            if (auto text = part_text(part)) gather(content, gathered, std::move(*text));
          } catch (const std::exception& e) {
            report(fmt::format("解码邮件正文失败: {}", e.what()));
          }
        } else if (type == "text/html" && !attachment && !gathered) {
          try {
            if (auto text = part_text(part)) gather(content, gathered, remove_tags(*text));
          } catch (const std::exception& e) {
            report(fmt::format("解码HTML邮件正文失败: {}", e.what()));
          }
        }
      }
    } else if (root.content_type() == "text/plain") {
      try {
        if (auto text = part_text(root)) content = std::move(*text);
      } catch (const std::exception& e) {
        report(fmt::format("解码单部分邮件正文失败: {}", e.what()));
      }
    }
  } catch (const std::exception& e) {
    report(fmt::format("获取邮件内容时出错: {}", e.what()));
  }
  trim_in_place(content);
  return content;
}

}  // namespace orvane
