#include "platform/memory_allocator.h"

namespace orvane {

// The Windows heap already gives blocks this large their own virtual memory
// and releases it on free.
void return_large_blocks_to_system() {}

}  // namespace orvane
