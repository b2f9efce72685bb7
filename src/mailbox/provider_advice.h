#pragma once

#include <optional>
#include <string>
#include <string_view>

// What to do about a refusal that a well-known provider words its own way:
// the server's text alone leaves an office guessing, while the cause (an
// app password or authorisation code instead of the account password, IMAP
// switched off in the web settings, a password login that the provider no
// longer takes) is always the same for that text.
namespace orvane {

// One Chinese sentence of advice for `server_text`, or nullopt. Matched on
// stable fragments of the providers' texts, ignoring case.
std::optional<std::string_view> provider_advice(std::string_view server_text);

// `text` with the advice for it appended, or `text` as it was.
std::string with_provider_advice(std::string text);

}  // namespace orvane
