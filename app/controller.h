#pragma once
// The application controller: tray icon and menu, the three captures, the open editors and the
// global hotkeys. A plain object, reachable through the application's "_kestrova_controller"
// property.

#include "capture/capture_backend.h"
#include "capture/region_overlay.h"

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class QApplication;
class QMenu;
class QSystemTrayIcon;
class EditorWindow;
class RegionSelector;

class HotkeyFilter;
class GlobalHotkeys;

class Kestrova : public QObject {
    Q_OBJECT
public:
    explicit Kestrova(QApplication* app);
    ~Kestrova() override;

    // How long after an editor closes, with no other closing since, the memory its pictures left
    // free goes back to the system. Captures in quick succession reuse it instead of paying the
    // page faults of fresh memory.
    static constexpr int MEMORY_RELEASE_DELAY_MS = 3000;

    QApplication* app;
    QList<EditorWindow*> editors;
    QSystemTrayIcon* tray = nullptr;

    void capture_region();
    void capture_fullscreen();
    void capture_upload_region();
    void cleanup();
    // Without a tray host the icon is invisible: tells the user once how to reach the program
    // (app/controller_tray_host.cpp). Start-up calls it after building the controller.
    void report_missing_tray();

    // Global hotkeys (app/controller_hotkeys.cpp).
    void _register_hotkeys();
    void reregister_hotkeys();
    void _unregister_hotkeys();
    void _on_hotkey(int hotkey_id);
    // While the user records a hotkey the global hotkeys are released, so that pressing a
    // registered combination records it instead of running its capture. Nested suspensions need
    // as many resumes; the last one registers the hotkeys from the settings again.
    void suspend_hotkeys();
    void resume_hotkeys();
    bool hotkeys_suspended() const { return _hotkey_suspensions > 0; }
    // The stored hotkey strings of region, full-screen and upload capture, defaults filled in.
    QStringList _hotkey_texts() const;

    bool auto_upload_pending() const { return _auto_upload; }

    // What the command line asks of the running instance (app/controller_commands.cpp).
    // An editor on a picture that is not a new capture: no auto-copy, no auto-upload.
    EditorWindow* open_editor(const QPixmap& image);
    void open_upload_settings() { _open_upload_dialog(); }
    void open_preferences();
    void show_balloon(const QString& message);
    // The primary screen's window of the current region overlay, or null.
    RegionSelector* selector() const;
    RegionOverlay* overlay() const { return _overlay.data(); }
    QMenu* tray_menu() const { return _menu.get(); }

private:
    void _build_tray();
    void _start_region_capture(bool auto_upload);
    void _show_overlay(const QPixmap& shot);
    CaptureBackend& _capture();
    void _report_capture_failure(const QString& reason);
    void _open_editor(const QPixmap& image);
    void _on_region_cancelled();
    void _open_upload_dialog();
    void _install_hotkey_filter();
    void _remove_hotkey_filter();
    // Problems the settings store met, shown through the tray (app/controller_notices.cpp).
    void _show_settings_notices();

    QPointer<RegionOverlay> _overlay;
    std::unique_ptr<CaptureBackend> _capture_backend;
    bool _auto_upload = false;
    QTimer _memory_release;
    std::unique_ptr<QMenu> _menu;
    // Global hotkeys (app/controller_hotkeys.cpp): declared before the filter that reads them.
    std::unique_ptr<GlobalHotkeys> _global_hotkeys;
    // End of global hotkeys.
    std::unique_ptr<HotkeyFilter> _hotkey_filter;
    bool _hotkey_filter_installed = false;
    bool _wayland_hotkeys_explained = false;
    int _hotkey_suspensions = 0;
};

// The controller of this process, or null before it is built.
Kestrova* kestrova_controller();
