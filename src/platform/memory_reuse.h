#pragma once

namespace orvane {

// Makes the memory of large buffers (a fetched message, a decoded
// attachment) stay with the process when they are freed, so that the next
// message reuses it. Handed back to the system and asked for again, every
// page of it costs a fault, and on a virtual machine the faults took three
// quarters of the time of filing big attachments. A run ends after one pass,
// so keeping the memory holds it no longer than the largest message needs.
// Call once at start, before the first large allocation. Never fails.
void reuse_freed_memory();

}  // namespace orvane
