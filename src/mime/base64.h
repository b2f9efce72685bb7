#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// Decodes a base64 body as mail carries it: line breaks and any other byte
// outside the alphabet are skipped, a padding character that completes a
// group ends the data, and missing padding is tolerated. A lone character
// left at the end carries no whole byte and is dropped. Never fails.
std::string decode_base64(std::string_view encoded);

// Decodes the text of one B-encoded header word the lenient way that mail
// readers share: the text is first completed with "=" to a multiple of four
// characters, characters outside the alphabet are skipped and a group closed
// by its padding ends the data. nullopt when the characters left over do not
// form whole bytes ("Y", or "YQ!" which lacks a padding character).
std::optional<std::string> decode_base64_word(std::string_view text);

}  // namespace orvane
