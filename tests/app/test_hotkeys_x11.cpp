// Global hotkeys end to end on a real X server: key presses from xdotool reach the controller's
// captures through the root-window grabs, a combination another client holds is reported in the
// tray balloon, and re-registration and clean-up move and release the grabs.
#include "app/controller.h"
#include "app/hotkey_filter.h"
#include "app/hotkeys.h"
#include "tray_balloon.h"
#include "capture/region_selector.h"
#include "dialogs/hotkey_dialog.h"
#include "editor/editor.h"
#include "settings/settings.h"


#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>

namespace {

const QString WARNING_TITLE = QStringLiteral("Kestrova \u2014 Hotkey Warning");
const QString ADVICE = QStringLiteral("\nClose any conflicting apps (Clipvane, etc.) and restart.");

// Presses a combination with a real XTEST key event.
bool press(const QString& keys) {
    QProcess xdotool;
    xdotool.start(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
    if (!xdotool.waitForFinished(30000)) {
        xdotool.kill();
        xdotool.waitForFinished(5000);
        return false;
    }
    return xdotool.exitStatus() == QProcess::NormalExit && xdotool.exitCode() == 0;
}

void store_hotkeys(const SettingsRecord& hotkeys) {
    SettingsRecord settings = load_settings();
    if (hotkeys.is_null())
        settings.erase("hotkeys");
    else
        settings["hotkeys"] = hotkeys;
    save_settings(settings);
}

constexpr xcb_keysym_t XK_5 = 0x35;
constexpr xcb_keysym_t XK_6 = 0x36;
constexpr xcb_keysym_t XK_7 = 0x37;

xcb_connection_t* qt_connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_keycode_t keycode_of(xcb_connection_t* connection, xcb_keysym_t keysym) {
    xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(connection);
    xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym);
    const xcb_keycode_t keycode = codes ? codes[0] : 0;
    std::free(codes);
    xcb_key_symbols_free(symbols);
    return keycode;
}

// Another X client, with a connection of its own, holding Ctrl+Alt+<key> the way a second program
// would: on the root window, in every lock state.
class ForeignGrab {
public:
    explicit ForeignGrab(xcb_keysym_t keysym) {
        _connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(_connection)) return;
        _root = xcb_setup_roots_iterator(xcb_get_setup(_connection)).data->root;
        _keycode = keycode_of(_connection, keysym);
        if (_keycode == 0) return;
        _held = true;
        for (int lock : LOCKS) {
            xcb_void_cookie_t cookie =
                xcb_grab_key_checked(_connection, 1, _root, uint16_t(MODS | lock), _keycode,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
                _held = false;
                std::free(error);
            }
        }
    }
    // Lets go before the next case starts: the server would release the grab of a closed
    // connection only when it gets round to it.
    ~ForeignGrab() {
        if (_keycode != 0) {
            xcb_void_cookie_t last{};
            for (int lock : LOCKS)
                last = xcb_ungrab_key_checked(_connection, _keycode, _root, uint16_t(MODS | lock));
            if (xcb_generic_error_t* error = xcb_request_check(_connection, last)) std::free(error);
        }
        xcb_disconnect(_connection);
    }
    ForeignGrab(const ForeignGrab&) = delete;
    ForeignGrab& operator=(const ForeignGrab&) = delete;

    bool held() const { return _held; }

    // Whether a press of the held key reached this client, waiting at most `timeout_ms`.
    bool received_press(int timeout_ms) {
        for (int waited = 0; waited <= timeout_ms; waited += 20) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(_connection)) {
                const bool pressed =
                    (event->response_type & ~0x80) == XCB_KEY_PRESS &&
                    reinterpret_cast<xcb_key_press_event_t*>(event)->detail == _keycode;
                std::free(event);
                if (pressed) return true;
            }
            QTest::qWait(20);
        }
        return false;
    }

private:
    static constexpr uint16_t MODS = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
    static constexpr int LOCKS[] = {0, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK,
                                    XCB_MOD_MASK_2 | XCB_MOD_MASK_LOCK};

    xcb_connection_t* _connection = nullptr;
    xcb_window_t _root = 0;
    xcb_keycode_t _keycode = 0;
    bool _held = false;
};

} // namespace

class TestHotkeysX11 : public QObject {
    Q_OBJECT

    std::unique_ptr<Kestrova> controller;

    Kestrova& start() {
        controller = std::make_unique<Kestrova>(qobject_cast<QApplication*>(qApp));
        return *controller;
    }

    // After a press was handled, the region overlay is open (and is then closed again).
    bool region_overlay_opened(Kestrova& k, bool uploading) {
        if (!QTest::qWaitFor([&] { return k.selector() && k.selector()->isVisible(); }, 30000))
            return false;
        const bool upload_flag = k.auto_upload_pending() == uploading;
        delete k.selector();
        return upload_flag;
    }

    bool editor_opened(Kestrova& k) {
        if (!QTest::qWaitFor([&] { return k.editors.size() == 1; }, 30000)) return false;
        k.editors.first()->close();
        return QTest::qWaitFor([&] { return k.editors.isEmpty(); }, 30000);
    }

    // No overlay opens for a press: checked after a following press that does open one, because
    // the server delivers presses in order.
    bool no_overlay_for(Kestrova& k, const QString& keys, const QString& probe) {
        if (!press(keys)) return false;
        QTest::qWait(300);
        if (k.selector()) return false;
        return press(probe) && region_overlay_opened(k, false);
    }

private slots:
    void init() { store_hotkeys(nullptr); }

    void cleanup() {
        if (controller) {
            controller->cleanup();
            // A case that failed half-way may leave an overlay or editors open.
            delete controller->selector();
            const QList<EditorWindow*> open = controller->editors; // shrinks as they go
            qDeleteAll(open);
        }
        controller.reset();
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->inherits("QBalloonTip")) widget->hide();
    }

    void default_hotkeys_start_the_captures() {
        Kestrova& k = start();
        QVERIFY(press(QStringLiteral("ctrl+alt+6")));
        QVERIFY(editor_opened(k));
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QVERIFY(region_overlay_opened(k, false));
        QVERIFY(press(QStringLiteral("ctrl+alt+7")));
        QVERIFY(region_overlay_opened(k, true));
        // The hotkey still reaches the controller while its own full-screen overlay has the focus,
        // and the new overlay replaces the old one.
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QTRY_VERIFY_WITH_TIMEOUT(k.selector() && k.selector()->isVisible(), 30000);
        const QPointer<RegionSelector> first = k.selector();
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::focusWidget() && first->isActiveWindow(), 30000);
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QTRY_VERIFY_WITH_TIMEOUT(k.selector() && k.selector() != first.data(), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(!first || !first->isVisible(), 30000);
        QVERIFY(region_overlay_opened(k, false));
        // An id the controller does not know does nothing.
        k._on_hotkey(4);
        k._on_hotkey(0);
        QTest::qWait(300);
        QVERIFY(!k.selector());
        QVERIFY(k.editors.isEmpty());
        // With every combination free no warning follows.
        QTest::qWait(1500);
        QVERIFY(balloon_texts().isEmpty());
    }

    void lock_keys_do_not_matter() {
        Kestrova& k = start();
        for (const QString lock : {QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
            QVERIFY(press(lock));
            const bool captured =
                press(QStringLiteral("ctrl+alt+5")) && region_overlay_opened(k, false);
            QVERIFY(press(lock)); // lock off again before anything can fail
            QVERIFY2(captured, qPrintable(lock));
        }
    }

    void combination_held_by_another_client() {
        ForeignGrab other(XK_5);
        QVERIFY(other.held());
        Kestrova& k = start();
        QTRY_VERIFY_WITH_TIMEOUT(!balloon_texts().isEmpty(), 30000);
        const QStringList texts = balloon_texts();
        QVERIFY2(texts.contains(WARNING_TITLE), qPrintable(texts.join(u'|')));
        QVERIFY2(
            texts.contains(
                QStringLiteral("Could not register: Ctrl+Alt+5 (in use by another app)") + ADVICE),
            qPrintable(texts.join(u'|')));

        // The press goes to the client that holds the combination, not to the controller.
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QVERIFY(other.received_press(30000));
        QVERIFY(!k.selector());
        // The other two still work.
        QVERIFY(press(QStringLiteral("ctrl+alt+6")));
        QVERIFY(editor_opened(k));
        QVERIFY(press(QStringLiteral("ctrl+alt+7")));
        QVERIFY(region_overlay_opened(k, true));
    }

    // Each failure is listed, joined by commas, under the string the user stored, also when it was
    // its fallback combination that could not be had.
    void failures_name_the_stored_strings() {
        store_hotkeys({{"region", "Ctrl+Alt+Foo"}});
        ForeignGrab five(XK_5), seven(XK_7);
        QVERIFY(five.held() && seven.held());
        QElapsedTimer since_start;
        since_start.start();
        Kestrova& k = start();
        QTRY_VERIFY_WITH_TIMEOUT(!balloon_texts().isEmpty(), 30000);
        QVERIFY(since_start.elapsed() >= 1000);
        QElapsedTimer since_shown;
        since_shown.start();
        const QStringList texts = balloon_texts();
        QVERIFY2(texts.contains(
                     QStringLiteral("Could not register: Ctrl+Alt+Foo (in use by another app), "
                                    "Ctrl+Alt+7 (in use by another app)") +
                     ADVICE),
                 qPrintable(texts.join(u'|')));
        // Shown for five seconds (well short of the toolkit's default ten), and only once.
        QTest::qWait(2000);
        QVERIFY(!balloon_texts().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(balloon_texts().isEmpty(), 30000);
        QVERIFY(since_shown.elapsed() < 9000);
        QTest::qWait(1500);
        QVERIFY(balloon_texts().isEmpty());
        QVERIFY(press(QStringLiteral("ctrl+alt+6")));
        QVERIFY(editor_opened(k));
    }

    void same_string_for_two_actions() {
        store_hotkeys({{"region", "Ctrl+Alt+5"},
                       {"fullscreen", "ctrl + alt + 5"},
                       {"upload_region", "Ctrl+Alt+7"}});
        Kestrova& k = start();
        QTRY_VERIFY_WITH_TIMEOUT(!balloon_texts().isEmpty(), 30000);
        QVERIFY2(balloon_texts().contains(
                     QStringLiteral("Could not register: ctrl + alt + 5 (in use by another app)") +
                     ADVICE),
                 qPrintable(balloon_texts().join(u'|')));
        // The first action keeps the combination.
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QVERIFY(region_overlay_opened(k, false));
        QTest::qWait(400);
        QVERIFY(k.editors.isEmpty());
    }

    void unusable_and_missing_strings() {
        // An unknown key word falls back to the action's default combination without a word; a
        // missing key takes the default string; a string without modifiers grabs the bare key.
        store_hotkeys({{"region", "Ctrl+Alt+Foo"}, {"upload_region", "F9"}});
        Kestrova& k = start();
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QVERIFY(region_overlay_opened(k, false));
        QVERIFY(press(QStringLiteral("ctrl+alt+6")));
        QVERIFY(editor_opened(k));
        QVERIFY(press(QStringLiteral("F9")));
        QVERIFY(region_overlay_opened(k, true));
        QVERIFY(no_overlay_for(k, QStringLiteral("ctrl+alt+7"), QStringLiteral("ctrl+alt+5")));
        QTest::qWait(1500);
        QVERIFY(balloon_texts().isEmpty());
    }

    void reregistration_follows_the_settings() {
        Kestrova& k = start();
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QVERIFY(region_overlay_opened(k, false));

        store_hotkeys({{"region", "Ctrl+Shift+1"},
                       {"fullscreen", "Ctrl+Alt+6"},
                       {"upload_region", "Ctrl+Alt+7"}});
        k.reregister_hotkeys();
        QVERIFY(no_overlay_for(k, QStringLiteral("ctrl+alt+5"), QStringLiteral("ctrl+shift+1")));
        // The released combination is free for any other program again.
        ForeignGrab other(XK_5);
        QVERIFY(other.held());
        QTest::qWait(1500);
        QVERIFY(balloon_texts().isEmpty());
    }

    // Every key a hotkey string can name exists on the keyboard and can be grabbed, and a grab
    // taken twice within the program is refused like one another client holds.
    void every_named_key_can_be_grabbed() {
        const std::unique_ptr<GlobalHotkeys> hotkeys = create_global_hotkeys();
        int named = 0;
        for (int key = 0; key < 0x01200000; ++key) {
            if (key == 0x100) key = 0x01000000;
            const QString name = _qt_key_to_name(key);
            if (name.isEmpty()) continue;
            ++named;
            const auto [flags, code] = parse_hotkey_string("Ctrl+Alt+Shift+Win+" + name);
            const HotkeyRegistration first = hotkeys->register_hotkey(50, flags, code);
            QVERIFY2(first.outcome == HotkeyRegistration::registered, qPrintable(name));
            const HotkeyRegistration again = hotkeys->register_hotkey(51, flags, code);
            QVERIFY2(again.outcome == HotkeyRegistration::taken, qPrintable(name));
            QCOMPARE(again.error_code, ERROR_HOTKEY_ALREADY_REGISTERED);
            hotkeys->unregister_hotkey(50);
            hotkeys->unregister_hotkey(51);
        }
        QCOMPARE(named, 75);
    }

    // The filter on its own, with key events as the X server sends them: only a press of a grabbed
    // combination on the root window is a hotkey, in any lock state, and it is consumed.
    void filter_recognises_grabbed_presses() {
        const std::unique_ptr<GlobalHotkeys> hotkeys = create_global_hotkeys();
        QCOMPARE(hotkeys->register_hotkey(HOTKEY_FULLSCREEN, MOD_CTRL | MOD_ALT, '6').outcome,
                 HotkeyRegistration::registered);
        QList<int> ids;
        HotkeyFilter filter([&](int id) { ids << id; }, *hotkeys);
        const xcb_window_t root =
            xcb_setup_roots_iterator(xcb_get_setup(qt_connection())).data->root;
        const uint16_t ctrl_alt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

        struct Case {
            const char* what;
            uint8_t type;
            xcb_keysym_t key;
            uint16_t state;
            bool on_root;
            bool hotkey;
        };
        const Case cases[] = {
            {"press", XCB_KEY_PRESS, XK_6, ctrl_alt, true, true},
            {"press with num lock", XCB_KEY_PRESS, XK_6, uint16_t(ctrl_alt | XCB_MOD_MASK_2), true,
             true},
            {"press with caps lock and a button held", XCB_KEY_PRESS, XK_6,
             uint16_t(ctrl_alt | XCB_MOD_MASK_LOCK | XCB_BUTTON_MASK_1), true, true},
            {"sent press", XCB_KEY_PRESS | 0x80, XK_6, ctrl_alt, true, true},
            {"release", XCB_KEY_RELEASE, XK_6, ctrl_alt, true, false},
            {"extra shift", XCB_KEY_PRESS, XK_6, uint16_t(ctrl_alt | XCB_MOD_MASK_SHIFT), true,
             false},
            {"ctrl only", XCB_KEY_PRESS, XK_6, XCB_MOD_MASK_CONTROL, true, false},
            {"other key", XCB_KEY_PRESS, XK_7, ctrl_alt, true, false},
            {"on a window of ours", XCB_KEY_PRESS, XK_6, ctrl_alt, false, false},
        };
        for (const Case& c : cases) {
            xcb_key_press_event_t event{};
            event.response_type = c.type;
            event.detail = keycode_of(qt_connection(), c.key);
            event.root = root;
            event.event = c.on_root ? root : root + 1;
            event.state = c.state;
            ids.clear();
            qintptr result = -1;
            QCOMPARE(filter.nativeEventFilter("xcb_generic_event_t", &event, &result), c.hotkey);
            QCOMPARE(ids, c.hotkey ? QList<int>{HOTKEY_FULLSCREEN} : QList<int>{});
            if (c.hotkey) QCOMPARE(result, qintptr(0));
        }
        xcb_key_press_event_t event{};
        event.response_type = XCB_KEY_PRESS;
        event.detail = keycode_of(qt_connection(), XK_6);
        event.root = event.event = root;
        event.state = ctrl_alt;
        QVERIFY(!filter.nativeEventFilter("windows_generic_MSG", &event, nullptr));

        // A failing action is logged and the event left to Qt.
        HotkeyFilter failing([](int) { throw std::runtime_error("capture went wrong"); }, *hotkeys);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral(
                                               "^nativeEventFilter error\\n.*capture went wrong")));
        QVERIFY(!failing.nativeEventFilter("xcb_generic_event_t", &event, nullptr));
    }

    void cleanup_releases_every_combination() {
        Kestrova& k = start();
        k.cleanup();
        QVERIFY(press(QStringLiteral("ctrl+alt+5")));
        QTest::qWait(300);
        QVERIFY(!k.selector());
        ForeignGrab other(XK_5);
        QVERIFY(other.held());
    }
};

QTEST_MAIN(TestHotkeysX11)
#include "test_hotkeys_x11.moc"
