#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orvane {

// What one delivery of parked attachments did.
struct ParkedDelivery {
  std::size_t delivered = 0;
  // Still parked after it: the target still unusable, the parked file gone
  // or changed, or its delivery failed.
  std::size_t left_parked = 0;
  // Journal lines that could not be read (kept as they are).
  std::size_t damaged_lines = 0;
};

// Delivers the attachments parked in the fallback folders of the working
// directory (see parked_journal.h) to the targets they were meant for. Each
// target is made ready as a save makes it (created if missing, a share
// probed); one that still cannot be used keeps its attachments parked, with
// one line for the target. Each attachment is published under the naming of
// a new attachment, never replacing a file (a file of its very bytes already
// there counts as the delivery), flushed to the disk, and only then removed
// from the fallback folder and the journal: a crash at any point leaves it
// in at least one of the two places. A parked file that is gone or no longer
// holds the recorded bytes is reported and left as it is, and so is a
// damaged journal line. The journal is data, not orders: only a target
// within `configured_folders` (the folders the configuration can produce,
// see configured_target) is delivered to, never the fallback folder itself,
// and the journal is rewritten once for the whole folder, so a backlog
// costs time in proportion to its size. Logs each step; nothing when
// nothing is parked. Never fails outward (the console interrupt passes, the
// journal rewritten first).
ParkedDelivery deliver_parked_attachments(const std::vector<std::string>& configured_folders);

// The points of a delivery at which a test stops it as a crash would.
enum class DeliveryStep {
  published,       // the attachment is in its target, on the disk
  parked_removed,  // its parked copy is removed, the journal not yet rewritten
};
// Called at each step with the parked file's name. Empty by default.
using DeliveryFault = std::function<void(DeliveryStep step, const std::string& file)>;
// Installs `fault` for the whole process (tests only); returns the one before.
DeliveryFault set_delivery_fault(DeliveryFault fault);

}  // namespace orvane
