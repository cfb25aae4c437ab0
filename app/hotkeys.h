#pragma once
// The operating system's global hotkeys behind one small interface: registration by id with a
// result that tells a taken combination apart from other failures, release by id, and recognising a
// native event as the press of a registered hotkey. One implementation per platform
// (hotkeys_x11.cpp, hotkeys_win.cpp); presses arrive through the application's native event filter.

#include <QByteArray>

#include <memory>
#include <optional>

// The ids of the three capture actions; the operating system hands them back with each press.
inline constexpr int HOTKEY_REGION = 1;
inline constexpr int HOTKEY_FULLSCREEN = 2;
inline constexpr int HOTKEY_UPLOAD_REGION = 3;

// The code of a combination that is already taken, by another program or by this one.
inline constexpr long ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
// The code reported where the platform offers no global hotkeys at all (the Windows code for a
// function the system does not support).
inline constexpr long ERROR_HOTKEYS_NOT_SUPPORTED = 120;

struct HotkeyRegistration {
    enum Outcome { registered, taken, failed };
    Outcome outcome = registered;
    long error_code = 0; // the platform's code; ERROR_HOTKEY_ALREADY_REGISTERED when taken

    static HotkeyRegistration ok() { return {}; }
    static HotkeyRegistration in_use() { return {taken, ERROR_HOTKEY_ALREADY_REGISTERED}; }
    static HotkeyRegistration error(long code) { return {failed, code}; }
};

class GlobalHotkeys {
public:
    virtual ~GlobalHotkeys() = default;

    // `modifiers` are the MOD_* flags and `vk` a Windows virtual-key code
    // (dialogs/hotkey_strings.h).
    virtual HotkeyRegistration register_hotkey(int id, int modifiers, int vk) = 0;
    // Releasing an id that holds nothing is harmless.
    virtual void unregister_hotkey(int id) = 0;
    // The id of the hotkey whose press `message` (of Qt's native `event_type`) is, or nothing when
    // the event is not a hotkey press.
    virtual std::optional<int> pressed_hotkey(const QByteArray& event_type,
                                              void* message) const = 0;
};

// The global hotkeys of the platform the application runs on. Needs the QGuiApplication; where the
// platform has no global hotkeys (no X11 display) every registration fails with
// ERROR_HOTKEYS_NOT_SUPPORTED.
std::unique_ptr<GlobalHotkeys> create_global_hotkeys();
