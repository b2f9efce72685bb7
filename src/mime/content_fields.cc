/*
 * Reads the leading token of three MIME header values, ignoring what follows it, such as
 * parameters. The helpers take the text by reference and cut what they consume from its front, so
 * each parser is a sequence of steps over one shrinking view. The views point into the caller's
 * value, while the strings returned are copies.
 */
#include "mime/content_fields.h"

#include "mime/header_block.h"
#include "text/ascii.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace orvane {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool is_token_char(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u >= 0x7F) return false;
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) == std::string_view::npos;
}

// Returns an empty view, and consumes nothing, when the text does not start with a token
// character; callers test for that.
std::string_view take_token(std::string_view& text) {
  std::size_t i = 0;
  while (i < text.size() && is_token_char(text[i])) ++i;
  const std::string_view token = text.substr(0, i);
  text.remove_prefix(i);
  return token;
}

void skip_space(std::string_view& text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
}

}  // namespace

std::optional<std::string> parse_media_type(std::string_view value) {
  std::string_view rest = value.substr(0, value.find(';'));
  skip_space(rest);
  const std::string_view type = take_token(rest);
  skip_space(rest);
  if (type.empty() || rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  skip_space(rest);
  const std::string_view subtype = take_token(rest);
  if (subtype.empty()) return std::nullopt;
  // A subtype broken off by another character voids the whole value: "text/pl@in" gives nullopt,
  // not "text/pl", while "text/plain charset=x" still gives "text/plain".
  if (!rest.empty() && !is_space(rest.front()) && rest.front() != '(') return std::nullopt;
  std::string out;
  out.reserve(type.size() + 1 + subtype.size());
  out += to_ascii_lower(type);
  out += '/';
  out += to_ascii_lower(subtype);
  return out;
}

std::string disposition_token(std::string_view value) {
  const std::string_view head = value.substr(0, value.find(';'));
  std::string text;
  text.reserve(head.size());
  for (const char c : head) {
    // Dropping line breaks keeps a folded value in one piece.
    if (c == '\r' || c == '\n') continue;
    if (static_cast<unsigned char>(c) >= 0x80) {
      append_utf8(text, U'\uFFFD');
    } else {
      text += c;
    }
  }
  return to_lower(trim_unicode_space(text));
}

TransferEncoding parse_transfer_encoding(std::optional<std::string_view> value) {
  if (!value) return TransferEncoding::identity;
  std::string_view rest = *value;
  skip_space(rest);
  // Only the first token counts, so "Base64 (x)" is base64; an empty token matches neither name
  // and falls through to identity.
  const std::string_view token = take_token(rest);
  if (equals_ignoring_ascii_case(token, "base64")) return TransferEncoding::base64;
  if (equals_ignoring_ascii_case(token, "quoted-printable")) return TransferEncoding::quoted_printable;
  return TransferEncoding::identity;
}

}  // namespace orvane
