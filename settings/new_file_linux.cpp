/*
 * Repeats fsync while signals interrupt it; another error gives false.
 */
#include "settings/new_file.h"

#include <cerrno>

#include <unistd.h>

bool sync_file_to_disk(int fd) {
    while (::fsync(fd) != 0)
        if (errno != EINTR) return false;
    return true;
}
