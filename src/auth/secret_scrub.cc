/*
 * Masks secrets in a text that is about to be shown. For each secret it builds the spellings that
 * encoding could have given it and replaces them one after another, longest first. The text passes
 * from one replacement to the next, so a later secret is looked for in text that is already partly
 * masked.
 */
#include "auth/secret_scrub.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "auth/access_token.h"
#include "text/base64.h"

namespace orvane {
namespace {

// Only the two characters after a "%" change: "A%2FB" becomes "A%2fB". The loop bound keeps both
// of them inside the text.
std::string lower_hex_escapes(std::string text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '%') continue;
    text[i + 1] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    text[i + 2] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 2])));
  }
  return text;
}

// The search goes on behind the inserted text, so a `to` that holds `from` is not replaced again.
// `from` must not be empty, because an empty text is found at every position and the loop would
// not end.
std::string replaced_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// Every form of `secret` worth looking for, longest first, so that a form
// that holds another is masked whole.
std::vector<std::string> forms_of(std::string_view secret) {
  const std::string encoded = form_encoded(secret);
  std::string base64 = encode_base64(secret);
  std::string unpadded = base64;
  while (!unpadded.empty() && unpadded.back() == '=') unpadded.pop_back();
  std::string url_safe = unpadded;
  std::replace(url_safe.begin(), url_safe.end(), '+', '-');
  std::replace(url_safe.begin(), url_safe.end(), '/', '_');
  std::vector<std::string> forms{std::string(secret),
                                 encoded,
                                 lower_hex_escapes(encoded),
                                 replaced_all(encoded, "%20", "+"),
                                 base64,
                                 unpadded,
                                 url_safe};
  // With the unpadded form first, "abcd" sent as "YWJjZA==" would leave its "==" behind the mask.
  // Equal lengths are ordered by text so that duplicates become neighbours, which std::unique
  // needs.
  std::sort(forms.begin(), forms.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() > b.size() : a < b;
  });
  forms.erase(std::unique(forms.begin(), forms.end()), forms.end());
  return forms;
}

}  // namespace

std::string without_secrets(std::string text, std::initializer_list<std::string_view> secrets) {
  for (const std::string_view secret : secrets) {
    // This also keeps an empty secret away from replaced_all.
    if (secret.size() < kShortestScrubbedSecret) continue;
    for (const std::string& form : forms_of(secret)) text = replaced_all(std::move(text), form, "***");
  }
  return text;
}

}  // namespace orvane
