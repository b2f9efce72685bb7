#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 helpers that need no ICU, so that code built for every host (file
// names, the run log) can use them.
namespace orvane {

// Decodes the code point that starts at `pos` and advances `pos` past it.
// Returns nullopt and advances by one byte on an invalid sequence (overlong
// forms, surrogates and values above U+10FFFF are invalid).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);

void append_utf8(std::string& out, char32_t code_point);

bool is_valid_utf8(std::string_view bytes);

// The bytes read as UTF-8, every byte that is not part of a valid sequence
// dropped.
std::string utf8_dropping_invalid(std::string_view bytes);

// Number of code points; each invalid byte counts as one.
std::size_t code_point_count(std::string_view text);

// The byte length of the first `count` code points (the whole text when it
// has fewer).
std::size_t byte_length_of_prefix(std::string_view text, std::size_t count);

}  // namespace orvane
