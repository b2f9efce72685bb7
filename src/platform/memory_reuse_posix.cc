#include "platform/memory_reuse.h"

#if __has_include(<malloc.h>)
#include <malloc.h>  // mallopt, and __GLIBC__ where the C library is glibc's
#endif

namespace orvane {

void reuse_freed_memory() {
#if defined(__GLIBC__)
  // Above the largest reply we accept, so that no message buffer gets pages
  // of its own (which free() unmaps), and the heap is not trimmed after each
  // message either. Other C libraries keep their own habits.
  constexpr int kLargerThanAnyMessage = 1 << 30;
  mallopt(M_MMAP_THRESHOLD, kLargerThanAnyMessage);
  mallopt(M_TRIM_THRESHOLD, kLargerThanAnyMessage);
#endif
}

}  // namespace orvane
