#pragma once
// Where an SFTP upload lands: `remote_dir` without trailing "/", "/", the file name; the
// directory is everything before the last "/", or "/" when that is empty.

#include <string>

struct SftpTarget {
    std::string path;
    std::string directory;
};

SftpTarget sftp_target(const std::string& remote_dir, const std::string& filename);
