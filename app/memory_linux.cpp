#include "app/memory.h"

#include <malloc.h>

// glibc raises its mmap threshold each time a mapped block is freed, up to 32 MiB. Once the first
// editor has closed, a 4K picture (31.6 MiB) and its copies come from the heap instead, and the
// heap keeps the pages they leave free. Trimming hands every whole free page back.
void release_free_memory() {
    malloc_trim(0);
}
