#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Mail folder names between a person and an IMAP server: modified UTF-7 on
// the wire, the server's hierarchy delimiter between components, "/" for a
// person.
namespace orvane {

// `utf8` in the modified UTF-7 of IMAP mailbox names: printable ASCII as it
// stands except "&", which becomes "&-", everything else as "&" + modified
// base64 of its UTF-16 + "-" ("已归档" gives "&XfJfUmhj-"). nullopt when the
// text is not valid UTF-8.
std::optional<std::string> encode_modified_utf7(std::string_view utf8);

// The UTF-8 of a modified UTF-7 name. nullopt when it is not one: a byte
// outside printable ASCII, an "&" without its "-", base64 that is not a
// whole number of UTF-16 units or leaves non-zero bits, a lone surrogate,
// a shifted run of nothing but ASCII that should have stood as it is, or
// "&-" written inside a shifted run.
std::optional<std::string> decode_modified_utf7(std::string_view wire);

// Why `name` cannot be a target on a server whose hierarchy delimiter is
// `delimiter` (nullopt: a server without hierarchy), or nullopt when it can:
// mail_folder_name_problem(), a component that holds the delimiter itself
// when that is not "/" ("发票.2024" where it is "."), a name of several
// components where the server has no hierarchy.
std::optional<std::string> folder_name_problem(std::string_view name, std::optional<char> delimiter);

// The server's name of `name`: each component in modified UTF-7, joined by
// the delimiter. Throws std::invalid_argument with folder_name_problem()'s
// text when there is one.
std::string server_folder_name(std::string_view name, std::optional<char> delimiter);

// A server's mailbox name as a person writes it: decoded, its delimiter
// replaced by "/". A name that is not modified UTF-7 stands as the server
// sent it, so that it can still be shown and recognised.
std::string person_folder_name(std::string_view server_name, std::optional<char> delimiter);

// Those of `existing` (person form) that a person who wrote `wanted` most
// likely meant, in their order: the same name in another case, the same last
// component under another parent, or a spelling at most one or two
// characters away (one for names of up to four characters). Never `wanted`
// itself.
std::vector<std::string> similar_folder_names(std::string_view wanted, const std::vector<std::string>& existing);

// A mailbox of the server, as LIST reported it.
struct MailFolder {
  std::string name;         // as a person writes it: person_folder_name()
  std::string server_name;  // as the server names it (modified UTF-7, its delimiter)
  bool selectable = true;   // false for \Noselect and \NonExistent: it cannot hold messages
};

// Whether a folder a person named can take messages on a server.
struct FolderCheck {
  std::string name;  // as the person wrote it
  // The server's name of the folder, when it exists and can hold messages.
  std::optional<std::string> server_name;
  // Why the name cannot be a target at all, as folder_name_problem() says.
  std::optional<std::string> refusal;
  // When it does not exist: the existing folders with a similar name,
  // person form.
  std::vector<std::string> similar;
  // A mailbox of exactly that name exists but cannot hold messages
  // (\Noselect: only a parent of other folders).
  bool cannot_hold_messages = false;

  bool exists() const { return server_name.has_value(); }
  // One clause for a log line or a report when the folder does not exist or
  // the name is refused ("" when it exists), e.g.
  //   邮件文件夹 "已归档/发票" 在服务器上不存在（名称相近的文件夹: 已归档/發票、发票）
  //   邮件文件夹 "已归档/发票" 在服务器上不存在（也没有名称相近的文件夹）
  //   邮件文件夹 "已归档" 在服务器上只是上级文件夹，不能存放邮件
  // or the refusal as folder_name_problem() words it.
  std::string problem_text() const;
};

// `name` checked against the server's `folders` (those LIST reported) and
// its `delimiter`: refused, found (a selectable folder of exactly that
// server name), or missing with the similar names. Nothing is created.
FolderCheck check_folder(std::string_view name, std::optional<char> delimiter, const std::vector<MailFolder>& folders);

}  // namespace orvane
