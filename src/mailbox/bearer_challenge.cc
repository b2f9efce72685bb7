/*
 * Flattens a JSON object into one line of "name value" pairs, and returns the input unchanged when
 * it does not parse or is not an object.
 */
#include "mailbox/bearer_challenge.h"

#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <nlohmann/json.hpp>

#include "auth/outside_json.h"

namespace orvane {
namespace {

constexpr std::size_t kMostMembers = 10;

}  // namespace

std::string bearer_challenge_text(std::string_view decoded) {
  nlohmann::json challenge;
  try {
    challenge = parse_outside_json(decoded);
  } catch (const OutsideJsonError&) {
    return std::string(decoded);
  }
  if (!challenge.is_object()) return std::string(decoded);
  std::vector<std::string> parts;
  for (const auto& [key, value] : challenge.items()) {
    // Tested before adding, so ten members show no ellipsis, while twelve show ten and then "…".
    if (parts.size() == kMostMembers) {
      parts.emplace_back("…");
      break;
    }
    parts.push_back(fmt::format("{} {}", key,
                                value.is_string() ? value.get_ref<const std::string&>() : outside_json_summary(value)));
  }
  return fmt::format("{}", fmt::join(parts, ", "));
}

}  // namespace orvane
