#pragma once
// Giving memory back to the system once a large picture is gone.

// Returns the memory the allocator holds free to the system. A closed editor frees a few
// hundred megabytes of 4K pictures that the allocator would otherwise keep for later.
void release_free_memory();
