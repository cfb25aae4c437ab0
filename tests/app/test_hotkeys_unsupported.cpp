// Without a display server that offers global keys (here the offscreen platform) every registration
// fails with an error code, and the warning lists each combination with its code.
#include "app/controller.h"
#include "app/hotkeys.h"
#include "settings/settings.h"

#include <QApplication>
#include <QTest>

class TestHotkeysUnsupported : public QObject {
    Q_OBJECT
private slots:
    void every_failure_is_reported_with_its_code() {
        SettingsRecord settings = load_settings();
        settings["hotkeys"] = {{"region", "Ctrl+Shift+F9"}, {"fullscreen", 42}};
        save_settings(settings);
        // A stored value that is not a string counts as missing: the default string is used.
        QTest::ignoreMessage(
            QtWarningMsg, "Could not register: Ctrl+Shift+F9 (error 120), Ctrl+Alt+6 (error 120), "
                          "Ctrl+Alt+7 (error 120)\n"
                          "Close any conflicting apps (Clipvane, etc.) and restart.");
        Kestrova controller(qobject_cast<QApplication*>(qApp));
        // Releasing what was never registered is harmless, and the filter goes before the release.
        controller.cleanup();
        controller._unregister_hotkeys();
        // The delayed balloon finds no tray to show on and does no harm.
        QTest::qWait(1300);
    }

    void the_platform_layer_reports_the_failure() {
        const std::unique_ptr<GlobalHotkeys> hotkeys = create_global_hotkeys();
        const HotkeyRegistration result = hotkeys->register_hotkey(HOTKEY_REGION, 3, 53);
        QCOMPARE(result.outcome, HotkeyRegistration::failed);
        QCOMPARE(result.error_code, ERROR_HOTKEYS_NOT_SUPPORTED);
    }
};

QTEST_MAIN(TestHotkeysUnsupported)
#include "test_hotkeys_unsupported.moc"
