#pragma once

#include <string_view>

#include <nlohmann/json.hpp>

namespace orvane {

// The parsed email_config.json, document order kept. Loaded once per run and
// never changed afterwards.
using ConfigDocument = nlohmann::ordered_json;

// The truth rule every reader applies: null, false, a number equal to zero and
// an empty text, list or object count as false; everything else counts as
// true, the text "false" included.
bool counts_as_true(const ConfigDocument& value);

// The value stored under `key`, or nullptr when the key is absent. Throws
// std::runtime_error when `object` is not a JSON object, since such a
// document cannot be read by key.
const ConfigDocument* find_key(const ConfigDocument& object, std::string_view key);

// The truth of `key`'s value, or of `absent` when the key is missing.
bool config_flag(const ConfigDocument& object, std::string_view key, bool absent);

}  // namespace orvane
