// The process's heap as the system sees it.
#pragma once

namespace platform {

// Gives the pages that the heap holds free back to the system. After a large release of
// many small blocks the allocator keeps their pages for itself, scattered between blocks
// still in use; this returns them. Takes the allocator's locks for a moment (a few
// milliseconds for a heap of hundreds of megabytes): call it after a release, not per
// block. Thread safe.
void ReturnFreeMemory();

} // namespace platform
