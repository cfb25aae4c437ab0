/*
 * Checks the environment for a display name and, when Qt would use X11, proves the display
 * reachable by opening a short-lived connection that is closed again before Qt starts.
 */
#include "app/display.h"

#include <xcb/xcb.h>

namespace {

QString platform_name() {
    // QT_QPA_PLATFORM may list fallbacks ("wayland;xcb") and options ("xcb:option").
    return qEnvironmentVariable("QT_QPA_PLATFORM")
        .section(QLatin1Char(';'), 0, 0)
        .section(QLatin1Char(':'), 0, 0);
}

} // namespace

QString missing_display_reason() {
    const QString platform = platform_name();
    const bool x11 = platform.isEmpty() || platform == QLatin1String("xcb");
    if (!x11 && !platform.startsWith(QLatin1String("wayland"))) return {};
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty() && qEnvironmentVariable("WAYLAND_DISPLAY").isEmpty())
        return QStringLiteral("Kestrova needs a graphical session: no display found (DISPLAY / "
                              "WAYLAND_DISPLAY are not set)");
    // A Wayland display is judged by its variable alone; the connection test below needs an X
    // display name.
    if (!x11 || display.isEmpty()) return {};
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    // xcb_connect() never returns null: a failure shows only here, and even a failed connection
    // must be disconnected.
    const bool reached = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    if (reached) return {};
    return QStringLiteral("Kestrova needs a graphical session: cannot open the display %1 "
                          "(DISPLAY)")
        .arg(display);
}
