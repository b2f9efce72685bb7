#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

// JSON that comes from outside the program: a token endpoint's or a
// device-code endpoint's answer, an IMAP server's SASL challenge. Such a value
// may be nested as deep as its sender likes, and everything that walks a JSON
// value whole (serialising it, comparing it, copying it) recurses once per
// level: 100,000 levels overflow any stack, Windows' 1 MB one far sooner.
namespace orvane {

// Deeper than any answer a provider sends (two or three levels).
inline constexpr int kOutsideJsonDepth = 32;

// The value could not be taken; the text says why and where (a byte offset),
// never quoting the input, which may hold a secret sent back.
class OutsideJsonError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The value of `text`, refused as soon as the reader meets an object or list
// nested more than kOutsideJsonDepth deep, before anything deeper is built.
// Throws OutsideJsonError for that and for text that is not JSON.
nlohmann::json parse_outside_json(std::string_view text);

// A value for a log line or a terminal without walking it: a text in double
// quotes as visible_text shows it, cut after 100 bytes; a number or truth value as
// written; an object or list by its
// kind and size ("对象（3 项）").
std::string outside_json_summary(const nlohmann::json& value);

}  // namespace orvane
