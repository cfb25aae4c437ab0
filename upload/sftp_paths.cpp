/*
 * Joins directory and file name into the remote path, then derives its directory.
 */
#include "upload/sftp_paths.h"

#include "upload/upload_frame.h"

SftpTarget sftp_target(const std::string& remote_dir, const std::string& filename) {
    SftpTarget target;
    target.path = strip_trailing_slashes(remote_dir) + "/" + filename;
    // Cut from the joined path, so a slash inside `filename` deepens the directory.
    target.directory = target.path.substr(0, target.path.rfind('/'));
    if (target.directory.empty()) target.directory = "/";
    return target;
}
