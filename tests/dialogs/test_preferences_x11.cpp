// The preferences dialog with the running controller on a real X server, driven by real pointer
// and key events (xdotool): a hotkey changed and saved works at once and the old one no longer
// does, and a registered combination pressed while a row records is recorded, not run.
#include "app/controller.h"
#include "capture/region_selector.h"
#include "capture/xdotool.h"
#include "dialogs/dialog_test_support.h"
#include "dialogs/hotkey_dialog.h"
#include "dialogs/preferences_dialog.h"
#include "editor/editor.h"
#include "settings/settings.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

using namespace dialog_test;

namespace {

constexpr xcb_keysym_t XK_5 = 0x35;
constexpr xcb_keysym_t XK_F9 = 0xffc6;
constexpr uint16_t CTRL_ALT = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr uint16_t CTRL_SHIFT = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;

bool press(const QString& keys) {
    return xdotool({QStringLiteral("key"), keys});
}

// A real click in the middle of a widget.
bool click(const QWidget* widget) {
    const QPoint at = widget->mapToGlobal(widget->rect().center());
    return xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()),
                    QStringLiteral("click"), QStringLiteral("1")});
}

// Whether another X client could take the combination now, that is, whether no client holds it.
// The probe gives it back at once.
bool combination_free(xcb_keysym_t keysym, uint16_t modifiers) {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    bool available = false;
    if (keycode != 0) {
        xcb_generic_error_t* error = xcb_request_check(
            connection, xcb_grab_key_checked(connection, 1, root, modifiers, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        available = error == nullptr;
        std::free(error);
        if (available)
            std::free(xcb_request_check(
                connection, xcb_ungrab_key_checked(connection, keycode, root, modifiers)));
    }
    xcb_disconnect(connection);
    return available;
}

// Gives the message box the keyboard focus, as a window manager would for a new modal window (Xvfb
// runs none), and answers it with a real Return.
void press_return_on(QMessageBox* box) {
    xdotool(
        {QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(box->winId())});
    press(QStringLiteral("Return"));
}

} // namespace

class TestPreferencesX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<Kestrova> controller;
    std::unique_ptr<PreferencesDialog> dialog;

    Kestrova& start() {
        controller = std::make_unique<Kestrova>(qobject_cast<QApplication*>(qApp));
        qApp->setProperty("_kestrova_controller", QVariant::fromValue<QObject*>(controller.get()));
        return *controller;
    }

    // The dialog on its Hotkeys tab, in front with the keyboard focus.
    PreferencesDialog& open_dialog() {
        dialog = std::make_unique<PreferencesDialog>();
        dialog->findChild<QTabWidget*>(QStringLiteral("preference_tabs"))->setCurrentIndex(1);
        dialog->show();
        dialog->activateWindow();
        return *dialog;
    }

    bool region_overlay_opened(Kestrova& k) {
        if (!QTest::qWaitFor([&] { return k.selector() && k.selector()->isVisible(); }, 30000))
            return false;
        delete k.selector();
        return true;
    }

    // No overlay opens for a press: checked after a following press that does open one, because
    // the server delivers presses in order.
    bool no_overlay_for(Kestrova& k, const QString& keys, const QString& probe) {
        if (!press(keys)) return false;
        QTest::qWait(300);
        if (k.selector()) return false;
        return press(probe) && region_overlay_opened(k);
    }

private slots:
    void init() { QFile::remove(SETTINGS_PATH()); }

    void cleanup() {
        dialog.reset();
        if (controller) {
            controller->cleanup();
            delete controller->selector();
            const QList<EditorWindow*> open = controller->editors;
            qDeleteAll(open);
        }
        qApp->setProperty("_kestrova_controller", QVariant());
        controller.reset();
    }

    void a_saved_hotkey_works_at_once() {
        Kestrova& k = start();
        PreferencesDialog& prefs = open_dialog();
        QVERIFY(QTest::qWaitForWindowActive(&prefs));
        HotkeyCapture* region = prefs._hk_region->capture();
        QVERIFY(click(region));
        QTRY_VERIFY_WITH_TIMEOUT(region->capturing(), 30000);
        QVERIFY(press(QStringLiteral("ctrl+shift+F9")));
        QTRY_COMPARE_WITH_TIMEOUT(region->hotkey(), QStringLiteral("Ctrl+Shift+F9"), 30000);
        QVERIFY(!region->capturing());
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);

        MessageBoxWatcher saved(press_return_on);
        QVERIFY(click(prefs.findChild<QPushButton*>(QStringLiteral("primary"))));
        QTRY_VERIFY_WITH_TIMEOUT(saved.count == 1 && !prefs.isVisible(), 30000);
        QCOMPARE(saved.title, QStringLiteral("Saved"));
        QCOMPARE(prefs.result(), int(QDialog::Accepted));
        QVERIFY(settings_file()["hotkeys"]["region"] == "Ctrl+Shift+F9");

        QVERIFY(!combination_free(XK_F9, CTRL_SHIFT));
        QVERIFY(combination_free(XK_5, CTRL_ALT));
        QVERIFY(press(QStringLiteral("ctrl+shift+F9")));
        QVERIFY(region_overlay_opened(k));
        QVERIFY(no_overlay_for(k, QStringLiteral("ctrl+alt+5"), QStringLiteral("ctrl+shift+F9")));
    }

    // The combination is released for exactly the time of the recording, whichever way the
    // recording ends.
    void a_registered_hotkey_is_recorded_not_run() {
        Kestrova& k = start();
        QVERIFY(!combination_free(XK_5, CTRL_ALT));
        PreferencesDialog& prefs = open_dialog();
        QVERIFY(QTest::qWaitForWindowActive(&prefs));
        HotkeyCapture* region = prefs._hk_region->capture();
        QSignalSpy changed(region, &HotkeyCapture::hotkey_changed);

        QVERIFY(click(region));
        QTRY_VERIFY_WITH_TIMEOUT(region->capturing(), 30000);
        QVERIFY(combination_free(XK_5, CTRL_ALT));
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QTRY_COMPARE_WITH_TIMEOUT(changed.count(), 1, 30000);
        QCOMPARE(changed[0][0].toString(), QStringLiteral("Ctrl+Alt+5"));
        QTest::qWait(300);
        QVERIFY(!k.selector());
        QVERIFY(!combination_free(XK_5, CTRL_ALT));

        // Cancelled with Shift+Escape: the dialog stays, the hotkeys are back.
        QVERIFY(click(region));
        QTRY_VERIFY_WITH_TIMEOUT(region->capturing(), 30000);
        QVERIFY(combination_free(XK_5, CTRL_ALT));
        QVERIFY(press(QStringLiteral("shift+Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!region->capturing(), 30000);
        QVERIFY(prefs.isVisible());
        QVERIFY(!combination_free(XK_5, CTRL_ALT));

        // Ended by a click elsewhere.
        QVERIFY(click(region));
        QTRY_VERIFY_WITH_TIMEOUT(region->capturing(), 30000);
        QVERIFY(click(prefs.findChild<QPushButton*>(QStringLiteral("reset_hotkeys"))));
        QTRY_VERIFY_WITH_TIMEOUT(!region->capturing(), 30000);
        QCOMPARE(QWidget::keyboardGrabber(), nullptr);
        QVERIFY(!combination_free(XK_5, CTRL_ALT));
        QCOMPARE(changed.count(), 1);

        // Escape outside a recording closes the dialog; the hotkeys work as before.
        QVERIFY(press(QStringLiteral("Escape")));
        QTRY_VERIFY_WITH_TIMEOUT(!prefs.isVisible(), 30000);
        QCOMPARE(prefs.result(), int(QDialog::Rejected));
        QVERIFY(!QFile::exists(SETTINGS_PATH()));
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QVERIFY(region_overlay_opened(k));
    }
};

QTEST_MAIN(TestPreferencesX11)
#include "test_preferences_x11.moc"
