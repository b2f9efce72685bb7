#include "platform/memory_reuse.h"

namespace orvane {

// The Windows heap decides by itself when to give memory back; nothing here
// has been measured to beat it.
void reuse_freed_memory() {}

}  // namespace orvane
