#pragma once
// Global hotkeys through user32, free of Qt so that it builds with mingw and runs under Wine.
// Hotkeys are registered to the calling thread (no window): their presses arrive in that thread's
// queue as WM_HOTKEY messages with the id in wParam.

inline constexpr unsigned WIN32_WM_HOTKEY = 0x0312;

// Registers `id` for the modifier flags (MOD_ALT 1, MOD_CONTROL 2, MOD_SHIFT 4, MOD_WIN 8) and
// virtual-key code. Returns 0 on success, otherwise the thread's last error, read right after the
// failed call (1409 when the combination is already taken). Never returns 0 for a failure.
unsigned long win32_register_hotkey(int id, unsigned modifiers, unsigned vk);

// Releases `id`; an id that was never registered is harmless.
void win32_unregister_hotkey(int id);

// True when `msg` (a native MSG) is WM_HOTKEY; then *id receives its wParam.
bool win32_hotkey_message_id(const void* msg, int* id);
