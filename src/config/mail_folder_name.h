#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane {

// The separator of a mail folder's components as a person writes the name
// ("已归档/发票"), whatever the server's own hierarchy delimiter is.
inline constexpr char kMailFolderSeparator = '/';

// Why `name`, a mail folder named as a person writes it, cannot be where a
// message is moved, or nullopt when it can as far as can be told without
// the server: it is empty, a component is empty ("a//b", "/a", "a/"), it is
// the inbox itself ("INBOX" in any case), it is not valid UTF-8, or it holds
// a control character. The text is a whole clause fit for a log line or a
// check's report ("邮件文件夹名称为空"). Whether the server knows the folder,
// and whether a component holds the server's own delimiter, only the server
// can say (mailbox/folder_names.h).
std::optional<std::string> mail_folder_name_problem(std::string_view name);

}  // namespace orvane
