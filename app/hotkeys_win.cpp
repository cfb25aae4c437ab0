// Global hotkeys on Windows: the user32 layer behind the platform interface. Presses arrive in the
// native event filter as a native MSG.
#include "app/hotkeys.h"

#include "app/hotkeys_win32.h"

namespace {

class WindowsHotkeys final : public GlobalHotkeys {
public:
    HotkeyRegistration register_hotkey(int id, int modifiers, int vk) override {
        const unsigned long error = win32_register_hotkey(id, unsigned(modifiers), unsigned(vk));
        if (error == 0) return HotkeyRegistration::ok();
        if (long(error) == ERROR_HOTKEY_ALREADY_REGISTERED) return HotkeyRegistration::in_use();
        return HotkeyRegistration::error(long(error));
    }

    void unregister_hotkey(int id) override { win32_unregister_hotkey(id); }

    // Every WM_HOTKEY is a hotkey press, whatever its id; the controller ignores unknown ids.
    // Qt hands messages of a window over as "windows_generic_MSG" but thread messages without a
    // window, which is how hotkeys registered without one arrive, as "windows_dispatcher_MSG";
    // both carry a MSG.
    std::optional<int> pressed_hotkey(const QByteArray& event_type, void* message) const override {
        if (event_type != "windows_generic_MSG" && event_type != "windows_dispatcher_MSG")
            return std::nullopt;
        int id = 0;
        if (!win32_hotkey_message_id(message, &id)) return std::nullopt;
        return id;
    }
};

} // namespace

std::unique_ptr<GlobalHotkeys> create_global_hotkeys() {
    return std::make_unique<WindowsHotkeys>();
}
