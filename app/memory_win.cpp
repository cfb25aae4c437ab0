#include "app/memory.h"

// The Windows heap hands blocks as large as a picture straight to VirtualAlloc and frees them
// with VirtualFree: nothing is kept back to release.
void release_free_memory() {}
