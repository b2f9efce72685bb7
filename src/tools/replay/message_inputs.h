#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace orvane {

// An input that cannot be read as mail; the text gives the reason.
class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The message files that one command-line input names, as UTF-8 paths:
// a file is itself; a Maildir (a folder with cur/ and new/) gives every file
// in cur/ and new/ that does not begin with "."; any other folder gives its
// *.eml files (not those of subfolders). Folder contents come sorted by file
// name, which for a Maildir is the order of delivery. Throws InputError for
// a path that does not exist or a folder without mail.
std::vector<std::string> message_files(const std::string& input);

// The bytes of one saved message, with every bare LF made CR LF as an IMAP
// server delivers them, so that saved text parts equal those of a run.
// Throws InputError when the file cannot be read, is empty, does not begin
// with a header field, or is an mbox file (which holds many messages).
std::string read_message_file(const std::string& path);

// Whether `bytes` begin like an Internet message: a header field name,
// optional blanks and a colon. Exposed for tests.
bool begins_with_header_field(std::string_view bytes);

}  // namespace orvane
