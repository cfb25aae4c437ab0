#include "app/instance.h"

#include <QDir>
#include <QFileInfo>

#include <unistd.h>

namespace {

QString display_key() {
    QString display = qEnvironmentVariable("WAYLAND_DISPLAY");
    if (display.isEmpty()) display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) display = QStringLiteral("nodisplay");
    QString key;
    for (const QChar c : display)
        key += c.isLetterOrNumber() || c == u'.' || c == u'-' ? c : QChar(u'_');
    return key;
}

} // namespace

QString instance_socket_path() {
    // The runtime folder is the user's own (0700); the temporary folder is shared, so there the
    // socket's name carries the user id and the socket itself is owner-only.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable())
        return QDir(runtime).filePath(QStringLiteral("kestrova-%1.socket").arg(display_key()));
    return QDir(QDir::tempPath())
        .filePath(QStringLiteral("kestrova-%1-%2.socket").arg(getuid()).arg(display_key()));
}
