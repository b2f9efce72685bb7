#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mime/parsed_message.h"

namespace orvane {

// What the walk does beyond finding the parts that carry a file name. With
// none of it asked, a part is filed as it stands, and an attached message
// with a file name is filed as "{name}.eml".
struct AttachmentWalk {
  // Leave out pictures shown inside the HTML text (a signature logo): those
  // the HTML refers to by "cid:", and small ones marked inline.
  bool skip_embedded_images = false;
  // Take the files out of a winmail.dat instead of filing it whole.
  bool open_winmail = false;
  // File every attached message, also one without a file name (named by its
  // subject).
  bool save_attached_messages = false;
};

// An inline image below this many bytes is taken for part of the text: a
// logo or an icon of a signature. Guides for e-mail signatures ask for
// images under 50 KB, and the logos and social icons found in real
// signatures weigh 1 to 40 KB; a picture that a person sends inline (a
// phone photo of a receipt, a scanned page) weighs hundreds of KB and is
// kept.
inline constexpr std::size_t kInlineImageLimit = 64 * 1024;

// One file to file: its decoded name (not yet made safe) and its bytes,
// taken when asked for.
struct Attachment {
  std::string name;
  // Lower-case MIME type, as the message or the winmail.dat recorded it.
  std::string content_type;
  // nullopt for a part without bytes of its own. The source stays valid
  // while the message lives.
  std::function<std::optional<std::string>()> payload;
};

// A part that looked like an attachment and is not filed, and why.
struct SkippedPart {
  std::string name;
  std::string reason;
};

struct FoundAttachments {
  std::vector<Attachment> attachments;
  std::vector<SkippedPart> skipped;
};

// Walks the message for the parts that carry a file name and pass one of the
// attachment tests, in walk order, logging each part looked at and each one
// left out. Lets through a file name that cannot be decoded.
FoundAttachments find_attachments(const ParsedMessage& message, const AttachmentWalk& walk = {});

}  // namespace orvane
