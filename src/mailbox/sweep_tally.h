#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvane {

// What a sweep met that someone may have to act on, counted as it goes so
// that a sweep cut short still reports what it had done.
struct SweepTally {
  // A configured folder that could not be used, and where its files went.
  struct Fallback {
    bool emergency = false;  // attachments_emergency rather than attachments_backup
    std::string target;      // the configured folder ("" when none was configured)
    std::string folder;      // the local folder used instead, absolute
    std::size_t messages = 0;
    std::size_t files = 0;
  };

  // Messages the search listed.
  std::size_t listed = 0;
  // Messages left unseen because something failed: not fetched, not handled,
  // an attachment not saved, or the seen mark refused.
  std::size_t left_unseen_after_failure = 0;
  // One entry per target and fallback folder, in the order first met.
  std::vector<Fallback> fallbacks;
  // Messages moved to failed_folder because their handling failed on
  // failed_after passes in a row; someone has to look at them there.
  std::size_t set_aside = 0;
  std::string failed_folder;
  unsigned failed_after = 0;
  // For the status file, after the fields the Event Log entry reads.
  // Messages a rule matched.
  std::size_t matched = 0;
  // Attachments saved in the folder meant for them (a fallback folder's are
  // in `fallbacks`).
  std::size_t filed = 0;
  // Messages left unseen for any reason: a failure (counted above too) or
  // the read-marking policy.
  std::size_t left_unseen = 0;

  // Attachments saved in a fallback folder instead of their own.
  std::size_t parked_files() const;

  void add_fallback(bool emergency, const std::string& target, const std::string& folder, std::size_t files);
};

}  // namespace orvane
