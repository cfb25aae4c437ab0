// Global hotkeys through user32 (RegisterHotKey / UnregisterHotKey / WM_HOTKEY).
#include "app/hotkeys_win32.h"

#include <windows.h>

static_assert(WIN32_WM_HOTKEY == WM_HOTKEY);

unsigned long win32_register_hotkey(int id, unsigned modifiers, unsigned vk) {
    SetLastError(0);
    if (RegisterHotKey(nullptr, id, modifiers, vk)) return 0;
    const DWORD error = GetLastError();
    // A failure must never read as success, even if the system left no code behind.
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

void win32_unregister_hotkey(int id) {
    UnregisterHotKey(nullptr, id);
}

bool win32_hotkey_message_id(const void* msg, int* id) {
    const MSG* native = static_cast<const MSG*>(msg);
    if (!native || native->message != WM_HOTKEY) return false;
    *id = static_cast<int>(native->wParam);
    return true;
}
