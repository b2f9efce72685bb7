#pragma once

#include <string>
#include <string_view>
#include <vector>

// A rule's "subfolder": the folder below the rule's directory that a
// message's attachments go to, made from the message, such as
// "{yyyy}\\{mm}" for one folder per month. The template can only ever make a
// relative folder that stays below the directory it is joined to.
namespace orvane {

// What a template is filled with for one message.
struct SubfolderValues {
  // The receive stamp of the file names, "YYYYMMDD_HHMMSS".
  std::string_view stamp;
  // The raw From header, or empty when the message has none.
  std::string_view from;
};

class SubfolderTemplate {
 public:
  // Reads `text`: components separated by "\" or "/", each of literal text
  // and the placeholders {yyyy}, {mm}, {dd} and {sender_domain}. Throws
  // std::runtime_error saying what is wrong for an empty template, an
  // absolute path or drive, an empty, "." or ".." component, an unknown or
  // unclosed placeholder, or a character that no Windows folder name holds.
  static SubfolderTemplate parse(std::string_view text);

  // The relative folder for `values`, its components joined by "\". No
  // value can add a separator or climb: each is made safe as a file name is,
  // and a component that would read "", "." or ".." reads "_". Never fails.
  std::string render(const SubfolderValues& values) const;

  const std::string& text() const { return text_; }

 private:
  enum class Field { literal, year, month, day, sender_domain };
  struct Piece {
    Field field;
    std::string literal;
  };
  std::string text_;
  std::vector<std::vector<Piece>> components_;
};

// The domain of the sender's address in a From header value, lower-cased
// and made safe as a file name ("Zhang <Zhang@Example.COM>" gives
// "example.com"); "未知域名" when there is no address with a domain.
std::string sender_domain_folder(std::string_view from);

}  // namespace orvane
