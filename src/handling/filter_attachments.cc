/*
 * Sorts the attachments of a message into those to file and those left out with a logged reason.
 * The name patterns are judged before the size, because the size is known only after decoding the
 * payload. When a kept attachment had to be decoded for that, its payload is replaced by one that
 * returns the bytes already held.
 */
#include "handling/filter_attachments.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "log/run_log.h"
#include "log/visible_text.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

// One element per code point lets "?" stand for a whole Chinese character instead of one of its
// bytes. The loop ends only because next_code_point moves pos on, even where it yields no value
// and U+FFFD is put in.
std::u32string code_points(std::string_view utf8) {
  std::u32string out;
  std::size_t pos = 0;
  while (pos < utf8.size()) out += next_code_point(utf8, pos).value_or(U'\uFFFD');
  return out;
}

// The classic single-backtrack match: on a mismatch after a "*", the star
// takes one more character and the rest is tried again, so the time stays
// within the product of the two lengths.
bool matches(const std::u32string& pattern, const std::u32string& name) {
  std::size_t p = 0;
  std::size_t n = 0;
  // Position of the latest "*", with star_n the place in the name where the text after it is being
  // tried. For "*.pdf" on "a.b.pdf", the "." at 1 matches, "b" does not, and the search resumes at
  // 2 and succeeds from 3.
  std::optional<std::size_t> star;
  std::size_t star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      star_n = n;
    } else if (star) {
      p = *star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // The name is used up, so only stars may remain: "a*" matches "a", "a?" does not.
  return p == pattern.size();
}

std::string quoted_list(const std::vector<std::string>& patterns) {
  std::string out;
  for (const std::string& pattern : patterns) {
    if (!out.empty()) out += ", ";
    out += fmt::format("\"{}\"", pattern);
  }
  return out;
}

// Why `filter` leaves out the attachment, or nullopt when it is filed.
// `size` is asked only when a size filter is set.
template <typename Size>
std::optional<std::string> left_out_by(const AttachmentFilter& filter, std::string_view name, Size size) {
  // Exclude is asked first and wins over include for a name that matches both.
  for (const std::string& pattern : filter.exclude) {
    if (matches_name_pattern(pattern, name)) return fmt::format("符合 exclude 中的 \"{}\"", pattern);
  }
  if (!filter.include.empty()) {
    bool included = false;
    for (const std::string& pattern : filter.include) included = included || matches_name_pattern(pattern, name);
    if (!included) return fmt::format("不符合 include 中的任何一项 ({})", quoted_list(filter.include));
  }
  if (!filter.min_size && !filter.max_size) return std::nullopt;
  const std::uint64_t bytes = size();
  // Both limits are inclusive: with min_size 1000, a file of exactly 1000 bytes is kept.
  if (filter.min_size && bytes < *filter.min_size) {
    return fmt::format("大小 {} 字节，小于 min_size {}", bytes, *filter.min_size);
  }
  if (filter.max_size && bytes > *filter.max_size) {
    return fmt::format("大小 {} 字节，大于 max_size {}", bytes, *filter.max_size);
  }
  return std::nullopt;
}

}  // namespace

bool matches_name_pattern(std::string_view pattern, std::string_view name) {
  return matches(code_points(to_lower(pattern)), code_points(to_lower(name)));
}

void filter_attachments(FoundAttachments& found, const AttachmentFilter& filter) {
  if (!filter.filters_anything()) return;
  std::vector<Attachment> kept;
  for (Attachment& attachment : found.attachments) {
    // Stays null unless left_out_by asks for the size, which tells the code below whether the
    // payload was decoded.
    std::shared_ptr<const std::optional<std::string>> bytes;
    const auto size = [&]() -> std::uint64_t {
      bytes = std::make_shared<const std::optional<std::string>>(attachment.payload());
      // A payload that yields nothing counts as 0 bytes, so any min_size above 0 leaves it out.
      return *bytes ? (*bytes)->size() : 0;
    };
    if (const std::optional<std::string> reason = left_out_by(filter, attachment.name, size)) {
      log_message(fmt::format("跳过附件 {}: {}", mail_text(attachment.name), *reason));
      found.skipped.push_back({attachment.name, fmt::format("附件过滤条件: {}", *reason)});
      continue;
    }
    // The lambda shares ownership, so the bytes outlive this round of the loop and last as long as
    // the payload does.
    if (bytes) attachment.payload = [bytes] { return *bytes; };
    kept.push_back(std::move(attachment));
  }
  found.attachments = std::move(kept);
}

}  // namespace orvane
