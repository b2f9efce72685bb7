#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "storage/save_directory.h"
#include "storage/saved_file_names.h"

namespace orvane {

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
