#include "text/lowered_search.h"

#include <algorithm>
#include <optional>

#include <unicode/uchar.h>

#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::size_t kPieceBytes = 64 * 1024;

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Lower-casing never looks past such a character for context, so the text
// may be cut right before it.
bool stops_case_context(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  return u_hasBinaryProperty(code_point, UCHAR_CASED) == 0 &&
         u_hasBinaryProperty(code_point, UCHAR_CASE_IGNORABLE) == 0;
}

// The first place at or after `from` where `text` may be cut: the start of a
// well-formed character that stops case context. A byte that is not a
// continuation byte always starts a sequence of its own, valid or not, so
// the scan starts from there.
std::optional<std::size_t> next_cut(std::string_view text, std::size_t from) {
  std::size_t pos = from;
  while (pos < text.size() && is_continuation_byte(text[pos])) ++pos;
  while (pos < text.size()) {
    const std::size_t start = pos;
    const std::optional<char32_t> c = next_code_point(text, pos);
    if (c && stops_case_context(*c)) return start;
  }
  return std::nullopt;
}

}  // namespace

LoweredSearch::LoweredSearch(const std::vector<std::string>& needles) {
  needles_.reserve(needles.size());
  for (const std::string& needle : needles) {
    needles_.push_back(to_lower(needle));
    longest_ = std::max(longest_, needles_.back().size());
    found_.push_back(needles_.back().empty());
  }
}

bool LoweredSearch::all_found() const {
  return std::all_of(found_.begin(), found_.end(), [](bool f) { return f; });
}

void LoweredSearch::add(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size() && !all_found()) {
    const std::size_t wanted = pending_.size() >= kPieceBytes ? pos + 1 : pos + (kPieceBytes - pending_.size());
    const std::optional<std::size_t> cut = wanted < text.size() ? next_cut(text, wanted) : std::nullopt;
    if (!cut) {
      pending_.append(text.substr(pos));
      return;
    }
    if (pending_.empty()) {
      search_piece(text.substr(pos, *cut - pos));
    } else {
      pending_.append(text.substr(pos, *cut - pos));
      search_piece(pending_);
      pending_.clear();
    }
    pos = *cut;
  }
}

std::vector<bool> LoweredSearch::found() {
  if (!pending_.empty() && !all_found()) search_piece(pending_);
  pending_.clear();
  return found_;
}

void LoweredSearch::search_piece(std::string_view raw) {
  std::string window = std::move(carry_);
  window += to_lower(raw);
  for (std::size_t i = 0; i < needles_.size(); ++i) {
    if (!found_[i] && window.find(needles_[i]) != std::string::npos) found_[i] = true;
  }
  const std::size_t keep = longest_ == 0 ? 0 : std::min(window.size(), longest_ - 1);
  carry_.assign(window, window.size() - keep, keep);
}

}  // namespace orvane
