#pragma once

namespace orvane {

// Makes the allocator hand every large block (a fetched message, a decoded
// attachment) straight back to the system when it is freed. Without it
// glibc keeps freed blocks of tens of megabytes in its heap, and a pass over
// several big messages holds far more memory than its largest message needs.
// Call once at start, before the first large allocation. Never fails.
void return_large_blocks_to_system();

}  // namespace orvane
