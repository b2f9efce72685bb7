#include "platform/memory_allocator.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace orvane {

void return_large_blocks_to_system() {
#if defined(__GLIBC__)
  // A fixed threshold also turns off glibc's habit of raising it to the size
  // of each large block freed, which is what moves those blocks into the heap.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace orvane
