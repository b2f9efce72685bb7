#pragma once

#include <optional>
#include <string>
#include <string_view>

// Small pieces of IMAP4rev1 syntax for building command lines and reading
// replies.
namespace orvane {

// `text` as a quoted string: a double quote, the text with a backslash put
// before every backslash and double quote, a closing double quote
// (pa"ss\word gives "pa\"ss\\word"). nullopt when the text cannot travel in
// one: it holds a byte outside ASCII, a CR, an LF or a NUL.
std::optional<std::string> imap_quoted(std::string_view text);

// True for a non-empty atom: ASCII without space, control characters and
// ( ) { " \ % * ].
bool is_imap_atom(std::string_view text);

// True for a message sequence number: 1 to 4294967295 in decimal, without a
// leading zero. Anything else ("1:*", "1,2", "0") would address other
// messages than the one meant.
bool is_message_number(std::string_view text);

// Removes and returns the first space-separated word of `text`.
std::string_view take_word(std::string_view& text);

// `text` with every occurrence of `secret` replaced by "***": plain, as a
// quoted string, or with its quoted-string escapes but without the quotes,
// ASCII letters in either case, wherever it stands. Only a password of
// fewer than four characters is masked where it stands as a word of its own
// alone (letters or digits on neither side): a password "x" leaves
// "imap.example.com" alone.
std::string without_secret(std::string text, std::string_view secret);

// A server's text made safe for a log line: `secret` removed first (a server
// may echo the password; cut or escaped, it would no longer be found), then
// bytes that are not UTF-8 dropped, control characters shown as "?", cut to
// 300 bytes.
std::string server_text_excerpt(std::string_view text, std::string_view secret = {});

}  // namespace orvane
