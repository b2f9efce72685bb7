#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "storage/save_directory.h"

// The name each attachment is saved under: the decoded name made safe for a
// Windows folder, "{stamp}_{name}" made unique within the message and
// within the host's name limit, and the choice against the files already in
// the folder, which never takes the name of a file with other bytes.
namespace orvane {

// A decoded attachment name made usable as a Windows file name that shows
// what it is, the same on every host: each of < > : " / \ | ? *, every C0
// control (U+0000-U+001F), DEL and every bidirectional control becomes "_";
// dots and spaces at the end go, as Windows would drop them; a name over 200
// code points is cut to 200, keeping an extension of up to 16 code points
// whole. Never fails; linear in the name's length.
std::string safe_filename(std::string_view name);

// Splits one path component into stem and extension as Windows path
// functions do: the extension runs from the last "." to the end, provided a
// character other than "." stands before that dot. "a.tar.gz" gives
// {"a.tar", ".gz"}, "a." gives {"a", "."}, ".profile" and "..x" have no
// extension.
std::pair<std::string_view, std::string_view> split_extension(std::string_view name);

// split_extension, but an extension of more than 16 code points is taken to
// be part of the name, not a type ("report.2024-01-15 final version"): it
// is neither kept whole when the name is cut nor numbered behind.
std::pair<std::string_view, std::string_view> split_short_extension(std::string_view name);

// The saved file names of one message's attachments. Two attachments of one
// message must not land on the same file, and no name may exceed what the
// host's file system takes.
class SavedFileNames {
 public:
  // "{stamp}_{name}" for a file in `directory`. When this message already
  // wrote a file of that name, " (2)", " (3)", ... go before the extension
  // (one of at most 16 code points). Where the name would be too long for
  // the host, code points go from the end of the name's stem, the extension
  // kept; a name never ends in a dot or space. A name `usable` refuses (one
  // that another file in the folder holds) is passed over like a name this
  // message wrote, and offered again first to the next attachment of the
  // same name, which may hold that file's bytes. Throws std::runtime_error
  // when the host's name limit leaves no room for a number, and what
  // `usable` throws.
  using Usable = std::function<bool(const std::string& file_name)>;
  std::string choose(std::string_view stamp, std::string_view name, const std::filesystem::path& directory,
                     const Usable& usable = {}) const;

  // The folder refused a name chosen for `name` as too long although it
  // fits the host's count (a share that counts UTF-8 bytes, as Linux file
  // systems do, behind a host that counts UTF-16 units): from now on names
  // for `name` in `directory` are cut further, the same way on every host:
  // first to 255 UTF-8 bytes, then to half the stem's code points, again
  // each time. Throws std::runtime_error when no stem is left to cut.
  void shorten(std::string_view stamp, std::string_view name, const std::filesystem::path& directory);

  // Notes a name that a write of this message has put on disk.
  void record_written(std::string_view file_name);

 private:
  struct Series {
    // The number the last choice settled on. Every lower number was taken
    // then and still is, so each attachment of a message with thousands of
    // one name does not try them all again.
    int last_number = 1;
    // How much further than the host's limit names are cut (see shorten).
    int cut = 0;
    // Names passed over because another file held them, in order.
    std::vector<std::string> passed_over;
  };
  Series& series(std::string_view name, const std::filesystem::path& directory) const;
  std::string candidate(std::string_view stamp, std::string_view name, const std::filesystem::path& directory,
                        int number, int cut) const;

  // file_name_key of every name written.
  std::unordered_set<std::string> written_;
  // Per folder and asked-for name.
  mutable std::map<std::string, Series, std::less<>> series_;
};

// How many files of the same size the choice of one name reads to find the
// attachment's own bytes; after them the next free name is taken unread, so
// that a folder with thousands of namesakes costs no more than this many
// reads. A duplicate file is acceptable, a replaced one never.
inline constexpr std::size_t kMaxNamesakesCompared = 4;

// The file one attachment is saved under, chosen against the files already
// in its folder.
struct AttachmentFileName {
  std::string file_name;  // "{stamp}_{name}", numbered where needed
  // A file there holds these very bytes (a retry of the same message), or
  // the attachment is empty and a file is there: it is written over, or left
  // as it is.
  bool replaces_existing = false;
  // The first name passed over because a file there holds other bytes (or a
  // folder stands there): that file is kept.
  std::optional<std::string> kept;
  // The folder refused a longer form of the name as too long.
  bool shortened = false;
};

// "{stamp}_{name}" in `directory`, unless another file holds that name:
// then the first name of "{stamp}_{name} (2).ext", "(3)", ... that is free
// or holds the same bytes (among the first kMaxNamesakesCompared of the
// same size), so that no file written for one message is ever replaced by
// another message's attachment. An attachment without bytes writes nothing
// and keeps its name. A name the folder refuses as too long is shortened
// (SavedFileNames::shorten). Records nothing written in `names`. Throws what
// the file system throws when it refuses to look at a name or to read: only
// a definite "nothing there" frees a name.
AttachmentFileName choose_attachment_file_name(SavedFileNames& names, std::string_view stamp, std::string_view name,
                                               const SaveDirectory& directory, std::string_view bytes);

}  // namespace orvane
