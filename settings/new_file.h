#pragma once
// Files that are written once and never replaced: kept copies of a settings file, a key file.

#include <QByteArray>
#include <QString>

enum class NewFile { written, exists, failed };

// Writes `bytes` to `path`, readable and writable by the user alone, through a temporary file
// beside it that is moved into place only when it is complete and on disk. A file already at
// `path` stays untouched (NewFile::exists), also when another process made it a moment ago.
NewFile write_new_file(const QString& path, const QByteArray& bytes);

// Pushes what was written to the open file `fd` down to the disk.
bool sync_file_to_disk(int fd);
