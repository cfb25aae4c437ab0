/*
 * Sets up the controller's tray icon and menu and leads clicks on them to the captures. The
 * constructor shows the tray before it registers hotkeys, because registration may have a warning
 * to show through it, and cleanup() takes the hotkeys down again.
 */
#include "app/controller.h"

#include "app/hotkey_filter.h"
#include "app/memory.h"
#include "app/tray_host.h"
#include "base/app_icon.h"
#include "dialogs/upload_config_dialog.h"
#include "settings/settings.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QVariant>

Kestrova::Kestrova(QApplication* app) : app(app) {
    // start() on a running timer begins the wait anew: with closings at 0 s and 2 s, the memory is
    // released once, at 5 s.
    _memory_release.setSingleShot(true);
    _memory_release.setInterval(MEMORY_RELEASE_DELAY_MS);
    connect(&_memory_release, &QTimer::timeout, this, [] { release_free_memory(); });
    _build_tray();
    tray->show();
    _register_hotkeys();
    _install_hotkey_filter();
    _show_settings_notices();
}

// Defined here because the header only forward-declares QMenu and HotkeyFilter, and unique_ptr
// needs the complete types to delete them.
Kestrova::~Kestrova() = default;

void Kestrova::_build_tray() {
    tray = new QSystemTrayIcon(get_app_icon(), this);
    _menu = std::make_unique<QMenu>();
    _menu->setObjectName(QStringLiteral("tray_menu"));
    // The hints name the default keys, also after the user has assigned others.
    _menu->addAction(QStringLiteral("Capture Region\tCtrl+Alt+5"), this, &Kestrova::capture_region);
    _menu->addAction(QStringLiteral("Capture Full Screen\tCtrl+Alt+6"), this,
                     &Kestrova::capture_fullscreen);
    _menu->addAction(QStringLiteral("Capture + Upload\tCtrl+Alt+7"), this,
                     &Kestrova::capture_upload_region);
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("Upload Settings..."), this, &Kestrova::_open_upload_dialog);
    _menu->addSeparator();
    _menu->addAction(QStringLiteral("Quit"), this, [] { QApplication::quit(); });
    // The tray icon does not take ownership of the menu, so _menu has to keep it alive.
    tray->setContextMenu(_menu.get());
    tray->setToolTip(QStringLiteral("Kestrova v") + QLatin1String(APP_VERSION) +
                     QStringLiteral(" \u2014 Ctrl+Alt+5 / 6 / 7"));
    const bool single_activation = tray_host_reports_single_activation();
    connect(tray, &QSystemTrayIcon::activated, this,
            [this, single_activation](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::DoubleClick ||
                    (single_activation && reason == QSystemTrayIcon::Trigger))
                    capture_region();
            });
}

void Kestrova::cleanup() {
    // The filter goes first, so that no press is dispatched while the hotkeys are being released.
    _remove_hotkey_filter();
    _unregister_hotkeys();
}

void Kestrova::_open_upload_dialog() {
    run_upload_config_dialog(nullptr);
}

Kestrova* kestrova_controller() {
    if (!qApp) return nullptr;
    return qobject_cast<Kestrova*>(qApp->property("_kestrova_controller").value<QObject*>());
}
