#include "settings/new_file.h"

#include <io.h>

bool sync_file_to_disk(int fd) {
    // Qt may keep only a native handle and no C descriptor; flush() has then handed the data to
    // the system, which is as far as it can be pushed from here.
    return fd < 0 || ::_commit(fd) == 0;
}
