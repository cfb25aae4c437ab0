// When no system tray host runs (a bare window manager, a kiosk session), the tray icon exists but
// nobody shows it. The program keeps running: the hotkeys work, and Qt docks the icon as soon as a
// tray host appears.
#include "app/controller.h"
#include "app/process_hooks.h"
#include "base/log.h"
#include "upload/notification.h"

#include <QSystemTrayIcon>

namespace {
constexpr int NO_TRAY_NOTICE_MS = 15000;
}

void Kestrova::report_missing_tray() {
    if (QSystemTrayIcon::isSystemTrayAvailable()) return;
    const QStringList keys = _hotkey_texts();
    const QString how = QStringLiteral("Capture with %1 (region), %2 (full screen) or %3 (capture "
                                       "+ upload).")
                            .arg(keys.value(0), keys.value(1), keys.value(2));
    const QString line = QStringLiteral("Kestrova: no system tray found; the program keeps "
                                        "running without its icon. ") +
                         how + QStringLiteral(" The icon appears when a tray starts.");
    qCWarning(lc_kestrova).noquote() << line;
    tell_console(line);
    (new ToastNotification(QStringLiteral("Kestrova: no system tray"), how, QStringLiteral("info"),
                           NO_TRAY_NOTICE_MS))
        ->show_animated();
}
