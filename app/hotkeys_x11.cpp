// Global hotkeys on X11: passive key grabs on the root window of Qt's own X connection.
//
// Windows registers a combination per id and refuses one that any program already holds; here the
// X server refuses a grab another client holds (BadAccess), and this file keeps the id table that
// the server does not, so that a combination held under one of our own ids is refused the same way.
#include "app/hotkeys.h"

#include "dialogs/hotkey_strings.h"

#include <QGuiApplication>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <array>
#include <cstdlib>
#include <map>

namespace {

constexpr uint8_t X_BAD_VALUE = 2;
constexpr uint8_t X_BAD_ACCESS = 10;

// A grab applies to one exact modifier state, so each combination is grabbed once per state of the
// lock keys, and presses are matched with those masked out.
constexpr uint16_t NUM_LOCK = XCB_MOD_MASK_2;
constexpr uint16_t CAPS_LOCK = XCB_MOD_MASK_LOCK;
constexpr std::array<uint16_t, 4> LOCK_VARIANTS{0, NUM_LOCK, CAPS_LOCK, NUM_LOCK | CAPS_LOCK};
constexpr uint16_t MODIFIER_KEYS = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 |
                                   XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;

uint16_t x_modifiers(int flags) {
    uint16_t mask = 0;
    if (flags & MOD_SHIFT) mask |= XCB_MOD_MASK_SHIFT;
    if (flags & MOD_CTRL) mask |= XCB_MOD_MASK_CONTROL;
    if (flags & MOD_ALT) mask |= XCB_MOD_MASK_1;
    if (flags & MOD_WIN) mask |= XCB_MOD_MASK_4;
    return mask;
}

// The keys other than digits, letters and function keys: virtual-key code and key symbol.
struct KeyMapping {
    int vk;
    xcb_keysym_t keysym;
};
// clang-format off
constexpr KeyMapping NAMED_KEYSYMS[] = {
    {32, 0x0020},  /* space */       {9, 0xff09},   /* Tab */
    {13, 0xff0d},  /* Return */      {27, 0xff1b},  /* Escape */
    {46, 0xffff},  /* Delete */      {45, 0xff63},  /* Insert */
    {36, 0xff50},  /* Home */        {35, 0xff57},  /* End */
    {33, 0xff55},  /* Prior */       {34, 0xff56},  /* Next */
    {37, 0xff51},  /* Left */        {38, 0xff52},  /* Up */
    {39, 0xff53},  /* Right */       {40, 0xff54},  /* Down */
    {19, 0xff13},  /* Pause */       {44, 0xff61},  /* Print */
    {189, 0x002d}, /* minus */       {187, 0x003d}, /* equal */
    {219, 0x005b}, /* bracketleft */ {221, 0x005d}, /* bracketright */
    {186, 0x003b}, /* semicolon */   {222, 0x0027}, /* apostrophe */
    {188, 0x002c}, /* comma */       {190, 0x002e}, /* period */
    {191, 0x002f}, /* slash */       {220, 0x005c}, /* backslash */
    {192, 0x0060}, /* grave */
};
// clang-format on

// The key symbol of a Windows virtual-key code, or 0 for a code no hotkey string produces.
xcb_keysym_t keysym_of(int vk) {
    if (vk >= 48 && vk <= 57) return xcb_keysym_t(vk);                  // XK_0 .. XK_9
    if (vk >= 65 && vk <= 90) return xcb_keysym_t(vk - 65 + 0x61);      // XK_a .. XK_z
    if (vk >= 112 && vk <= 123) return xcb_keysym_t(0xffbe + vk - 112); // XK_F1 .. XK_F12
    for (const KeyMapping& key : NAMED_KEYSYMS)
        if (key.vk == vk) return key.keysym;
    return 0;
}

class X11Hotkeys final : public GlobalHotkeys {
public:
    explicit X11Hotkeys(xcb_connection_t* connection)
        : _connection(connection),
          _root(xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root) {}

    ~X11Hotkeys() override {
        while (!_grabs.empty())
            unregister_hotkey(_grabs.begin()->first);
    }

    HotkeyRegistration register_hotkey(int id, int modifiers, int vk) override {
        unregister_hotkey(id);
        const xcb_keycode_t keycode = keycode_of(keysym_of(vk));
        // Grabbing key code 0 would mean "any key"; a key the keyboard map lacks is answered the
        // way the server answers a key code out of range.
        if (keycode == 0) return HotkeyRegistration::error(X_BAD_VALUE);
        const Grab grab{keycode, x_modifiers(modifiers)};
        for (const auto& [other_id, held] : _grabs)
            if (held.keycode == grab.keycode && held.modifiers == grab.modifiers)
                return HotkeyRegistration::in_use();

        std::array<xcb_void_cookie_t, LOCK_VARIANTS.size()> cookies;
        for (size_t i = 0; i < LOCK_VARIANTS.size(); ++i)
            cookies[i] =
                xcb_grab_key_checked(_connection, 1, _root, grab.modifiers | LOCK_VARIANTS[i],
                                     grab.keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        uint8_t error_code = 0;
        for (const xcb_void_cookie_t& cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(_connection, cookie)) {
                if (error_code == 0 || error->error_code == X_BAD_ACCESS)
                    error_code = error->error_code;
                std::free(error);
            }
        }
        if (error_code != 0) {
            // Ungrabbing touches only grabs of this client, so the variants another client holds
            // stay with it.
            ungrab(grab);
            if (error_code == X_BAD_ACCESS) return HotkeyRegistration::in_use();
            return HotkeyRegistration::error(error_code);
        }
        _grabs[id] = grab;
        return HotkeyRegistration::ok();
    }

    void unregister_hotkey(int id) override {
        const auto it = _grabs.find(id);
        if (it == _grabs.end()) return;
        ungrab(it->second);
        _grabs.erase(it);
    }

    std::optional<int> pressed_hotkey(const QByteArray& event_type, void* message) const override {
        if (event_type != "xcb_generic_event_t" || !message) return std::nullopt;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS) return std::nullopt;
        const auto* press = static_cast<const xcb_key_press_event_t*>(message);
        if (press->event != _root) return std::nullopt;
        const uint16_t modifiers = press->state & MODIFIER_KEYS;
        for (const auto& [id, grab] : _grabs)
            if (grab.keycode == press->detail && grab.modifiers == modifiers) return id;
        return std::nullopt;
    }

private:
    struct Grab {
        xcb_keycode_t keycode;
        uint16_t modifiers;
    };

    xcb_keycode_t keycode_of(xcb_keysym_t keysym) const {
        if (keysym == 0) return 0;
        // Read afresh each time: the keyboard map may have changed since the last registration.
        xcb_key_symbols_t* symbols = xcb_key_symbols_alloc(_connection);
        if (!symbols) return 0;
        xcb_keycode_t keycode = 0;
        if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols, keysym)) {
            keycode = codes[0] == XCB_NO_SYMBOL ? 0 : codes[0];
            std::free(codes);
        }
        xcb_key_symbols_free(symbols);
        return keycode;
    }

    // Waits until the server has done it: once released, the combination is free for any other
    // program at once, not only after our queued requests happen to be read.
    void ungrab(const Grab& grab) {
        xcb_void_cookie_t last{};
        for (uint16_t variant : LOCK_VARIANTS)
            last =
                xcb_ungrab_key_checked(_connection, grab.keycode, _root, grab.modifiers | variant);
        if (xcb_generic_error_t* error = xcb_request_check(_connection, last)) std::free(error);
    }

    xcb_connection_t* _connection;
    xcb_window_t _root;
    std::map<int, Grab> _grabs;
};

// Without an X display (offscreen, Wayland) there is no global key facility to use.
class UnsupportedHotkeys final : public GlobalHotkeys {
public:
    HotkeyRegistration register_hotkey(int, int, int) override {
        return HotkeyRegistration::error(ERROR_HOTKEYS_NOT_SUPPORTED);
    }
    void unregister_hotkey(int) override {}
    std::optional<int> pressed_hotkey(const QByteArray&, void*) const override {
        return std::nullopt;
    }
};

} // namespace

std::unique_ptr<GlobalHotkeys> create_global_hotkeys() {
    const auto* x11 =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->connection()) return std::make_unique<X11Hotkeys>(x11->connection());
    return std::make_unique<UnsupportedHotkeys>();
}
