#include "mailbox/imap_syntax.h"

#include <algorithm>

#include "text/ascii.h"
#include "text/utf8.h"

namespace orvane {
namespace {

constexpr std::size_t kExcerptBytes = 300;

bool is_ascii_alphanumeric(char c) { return is_ascii_letter(c) || is_ascii_digit(c); }

// Replaces the occurrences of `form` in `text` that do not split a word.
void replace_whole(std::string& text, std::string_view form) {
  if (form.empty()) return;
  const bool word_start = is_ascii_alphanumeric(form.front());
  const bool word_end = is_ascii_alphanumeric(form.back());
  for (std::size_t at = 0; (at = text.find(form, at)) != std::string::npos;) {
    const std::size_t end = at + form.size();
    const bool splits = (word_start && at > 0 && is_ascii_alphanumeric(text[at - 1])) ||
                        (word_end && end < text.size() && is_ascii_alphanumeric(text[end]));
    if (splits) {
      ++at;
      continue;
    }
    text.replace(at, form.size(), "***");
    at += 3;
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
  if (secret.empty()) return text;
  // The quoted form first: it holds the plain one.
  if (const std::optional<std::string> quoted = imap_quoted(secret)) replace_whole(text, *quoted);
  replace_whole(text, secret);
  return text;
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
