#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "storage/save_directory.h"
#include "storage/saved_file_names.h"

namespace orvane {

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
};

// "{stamp}_{name}" in `directory`, unless another file holds that name:
// then the first name of "{stamp}_{name} (2).ext", "(3)", ... that is free
// or holds the same bytes, so that no file written for one message is ever
// replaced by another message's attachment. Sizes are compared before
// contents. An attachment without bytes writes nothing and keeps its name.
// Records nothing in `names`. Throws what the file system throws when it
// refuses to look or read.
AttachmentFileName choose_attachment_file_name(const SavedFileNames& names, std::string_view stamp,
                                               std::string_view name, const SaveDirectory& directory,
                                               const std::optional<std::string>& payload);

}  // namespace orvane
