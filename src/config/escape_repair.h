#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// The rewrite of one `"directory": "value"` occurrence: the key, a colon,
// exactly one space, and the value with every odd run of backslashes given
// one more backslash, so that an unescaped Windows path becomes valid JSON
// while an escaped one stays as it is.
std::string fix_directory_path(std::string_view value);

// One `"directory": "value"` occurrence that the repair rewrites: its place
// in the text (bytes) and the value as written between its quotes.
struct DirectoryOccurrence {
  std::size_t offset = 0;
  std::size_t length = 0;
  std::string value;
};

// Every occurrence the repair rewrites, left to right. Throws
// std::invalid_argument for text that is not UTF-8 (the loader refuses such
// a file before it gets here).
std::vector<DirectoryOccurrence> find_directory_values(std::string_view text);

// A `"key": "value"` pair as JSON text would show it: a key without
// backslashes, JSON white space around the colon, and a value (as written
// between its quotes) that ends where JSON ends it: an escaped quote, as in
// a password "pa\"ss", is part of the value.
struct TextPair {
  std::size_t offset = 0;  // of the key's opening quote
  std::string_view key;
  std::string_view value;
};

// Every such pair, left to right, in one pass over the text; the views
// point into `text`.
std::vector<TextPair> find_text_pairs(std::string_view text);

// Applies fix_directory_path to every `"directory"\s*:\s*"..."` occurrence
// of the text, white space taken in the Unicode sense; everything else
// stays byte for byte. Throws like find_directory_values.
std::string repair_directory_escapes(std::string_view text);

}  // namespace orvane
