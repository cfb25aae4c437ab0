#include "settings/new_file.h"

#include <io.h>

bool sync_file_to_disk(int fd) {
    return ::_commit(fd) == 0;
}
