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

  void add_fallback(bool emergency, const std::string& target, const std::string& folder, std::size_t files);
};

}  // namespace orvane
