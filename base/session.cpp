/*
 * One sign of four is enough; the platform name is empty before the application object exists, the
 * environment tests work earlier.
 */
#include "base/session.h"

#include <QGuiApplication>
#include <QString>

bool is_wayland_session() {
    return qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland") ||
           qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("wayland")) ||
           QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}
