#pragma once

#include <optional>
#include <string>
#include <string_view>

// A mailbox folder as a person writes it in the configuration: components
// separated by "/", whatever delimiter the server uses ("已归档/发票").
namespace orvane {

// What makes `name` unusable as a folder to move messages into, in the
// words of a refusal ("为空", "不能是收件箱 INBOX"); nullopt when it is
// usable as far as can be told without the server. Refused: an empty name
// or component ("a//b", "/a", "a/"), INBOX itself in any letter case (moving
// there would do nothing, or worse on servers that alias it), text that is
// not valid UTF-8 and control characters, which no server takes in a name.
// Whether the folder exists, and whether a component holds the server's own
// delimiter, only the server can say.
std::optional<std::string> folder_name_problem(std::string_view name);

}  // namespace orvane
