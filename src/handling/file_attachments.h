#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "message/find_attachments.h"
#include "mime/parsed_message.h"
#include "storage/save_attachments.h"

namespace orvane {

// What handling does with the attachments of a matched message.
enum class AttachmentAction {
  save,  // write them, as a run does
  plan,  // only work out where they would go and under which names
};

// The attachments of one matched message, filed or planned.
struct AttachmentFiling {
  // The configured target (the rule's directory or the content mapping's).
  std::optional<std::string> target;
  // Where the files went; nullopt when the message has no attachment, so no
  // directory was touched.
  std::optional<DirectoryPlan> directory;
  std::vector<FiledAttachment> files;
  // The parts that looked like attachments and were left out (embedded
  // images, the rule's attachment filter, what a winmail.dat holds that is
  // no file), in walk order.
  std::vector<SkippedPart> skipped;
};

// Chooses the target from the rule's directory and the body text, walks the
// message for its attachments, settles the save directory and files each
// attachment as "{receive stamp}_{name}", logging every step. With
// AttachmentAction::plan the same choices are made, but nothing is created,
// written or removed. Lets through what fails before the first file (an
// undecodable file name, no directory at all). `body_failures` are the
// lines that reading the body text logged; they are logged again first, as
// if the body were read here, which it need not be. `rule`, the matching
// rule, is where the filing reads the rule's own keys; nullptr files as a
// rule with none of them.
AttachmentFiling file_attachments(const ParsedMessage& message, std::string_view body, const Settings& settings,
                                  const std::optional<std::string>& filter_directory, AttachmentAction action,
                                  const std::vector<std::string>& body_failures = {}, const FilterRule* rule = nullptr);

}  // namespace orvane
