#pragma once

#include <optional>
#include <string>
#include <vector>

#include "config/config_document.h"
#include "mime/parsed_message.h"
#include "storage/directory_plan.h"

namespace orvane {

// One file that saving the attachments would write.
struct PlannedFile {
  std::string file_name;           // "{stamp}_{name}"
  std::string path;                // text form of the file path, as a run lists it
  bool replaces_existing = false;  // a file of that name is already there
  // The part has no bytes (an attached message, an empty file): a run
  // would write nothing for it.
  bool empty = false;
  // Why the file could not even be planned (the file system refused to
  // look); a run would log the same failure for it and go on.
  std::optional<std::string> failure;
};

// What save_attachments would do with a matched message.
struct AttachmentPlan {
  // The configured target (the rule's directory or the content mapping's).
  std::optional<std::string> target;
  // Where the files would go; nullopt when the message has no attachment,
  // so no directory would be touched.
  std::optional<DirectoryPlan> directory;
  std::vector<PlannedFile> files;
};

// A dry run of save_attachments: the same body text, target choice,
// attachment walk, stamp and file names, with their log lines, but the
// directory is only planned (plan_save_directory) and nothing is created,
// written or removed. The planned lines are marked 【试运行】. Lets through
// what save_attachments lets through before its write loop.
AttachmentPlan plan_attachments(const ParsedMessage& message, const ConfigDocument& config,
                                const std::optional<std::string>& filter_directory);

}  // namespace orvane
