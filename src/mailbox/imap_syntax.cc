#include "mailbox/imap_syntax.h"

#include <algorithm>
#include <vector>

#include "text/ascii.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::size_t kExcerptBytes = 300;

bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// A password this short is masked only where it stands as a word of its
// own: masked everywhere, "x" would cut "imap.example.com" to pieces. A
// longer one is masked wherever it stands, whatever surrounds it.
constexpr std::size_t kWholeWordOnlyBelow = 4;

// Marks in `masked` every occurrence of `form` in `text`, ASCII letters in
// either case: a server may echo the password upper-cased.
void mark_occurrences(std::string_view text, std::string_view form, bool whole_word_only, std::vector<bool>& masked) {
  if (form.empty() || form.size() > text.size()) return;
  const bool word_start = is_ascii_alphanumeric(form.front());
  const bool word_end = is_ascii_alphanumeric(form.back());
  for (std::size_t at = 0; at + form.size() <= text.size(); ++at) {
    if (!equals_ignoring_ascii_case(text.substr(at, form.size()), form)) continue;
    const std::size_t end = at + form.size();
    const bool splits = (word_start && at > 0 && is_ascii_alphanumeric(text[at - 1])) ||
                        (word_end && end < text.size() && is_ascii_alphanumeric(text[end]));
    if (whole_word_only && splits) continue;
    std::fill(masked.begin() + static_cast<std::ptrdiff_t>(at), masked.begin() + static_cast<std::ptrdiff_t>(end),
              true);
  }
}

}  // namespace

std::optional<std::string> imap_quoted(std::string_view text) {
  std::string quoted = "\"";
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80 || c == '\r' || c == '\n' || c == '\0') return std::nullopt;
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

bool is_imap_atom(std::string_view text) {
  constexpr std::string_view kSpecials = "(){\"\\%*]";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F && kSpecials.find(c) == std::string_view::npos;
  });
}

bool is_message_number(std::string_view text) {
  if (text.empty() || text.size() > 10 || text.front() == '0') return false;
  if (!std::all_of(text.begin(), text.end(), is_ascii_digit)) return false;
  return text.size() < 10 || text <= "4294967295";
}

std::string_view take_word(std::string_view& text) {
  const std::size_t space = text.find(' ');
  const std::string_view word = text.substr(0, space);
  text = space == std::string_view::npos ? std::string_view{} : text.substr(space + 1);
  return word;
}

std::string without_secret(std::string text, std::string_view secret) {
  if (secret.empty() || text.empty()) return text;
  const bool whole_word_only = secret.size() < kWholeWordOnlyBelow;
  std::vector<bool> masked(text.size(), false);
  mark_occurrences(text, secret, whole_word_only, masked);
  // As sent: quoted, or its escapes echoed without the quotes.
  if (const std::optional<std::string> quoted = imap_quoted(secret)) {
    mark_occurrences(text, *quoted, whole_word_only, masked);
    mark_occurrences(text, std::string_view(*quoted).substr(1, quoted->size() - 2), whole_word_only, masked);
  }
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    if (!masked[i]) {
      out += text[i++];
      continue;
    }
    out += "***";
    while (i < text.size() && masked[i]) ++i;
  }
  return out;
}

std::string server_text_excerpt(std::string_view raw, std::string_view secret) {
  const std::string scrubbed = without_secret(std::string(raw), secret);
  const std::string_view text = scrubbed;
  // A character cut in two at the end is dropped with the invalid bytes.
  std::string shown = utf8_dropping_invalid(text.substr(0, kExcerptBytes));
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (text.size() > kExcerptBytes) shown += "…";
  return shown;
}

}  // namespace orvane
