#include "settings/new_file.h"

#include <QFileInfo>
#include <QTemporaryFile>

NewFile write_new_file(const QString& path, const QByteArray& bytes) {
    if (QFileInfo(path).exists() || QFileInfo(path).isSymLink()) return NewFile::exists;
    // The template is "<name>.XXXXXX", the pattern whose leftovers a load clears away.
    QTemporaryFile temp(path + QStringLiteral(".XXXXXX"));
    if (!temp.open()) return NewFile::failed; // created 0600
    if (temp.write(bytes) != bytes.size() || !temp.flush() || !sync_file_to_disk(temp.handle()))
        return NewFile::failed;
    // The move never replaces a file that is there by now.
    if (temp.rename(path)) {
        temp.setAutoRemove(false);
        return NewFile::written;
    }
    return QFileInfo(path).exists() || QFileInfo(path).isSymLink() ? NewFile::exists
                                                                   : NewFile::failed;
}
