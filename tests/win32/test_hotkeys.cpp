// The user32 hotkey layer: registration, refusal of a taken combination with 1409, release, and
// decoding of WM_HOTKEY messages taken from the thread's real queue.
#include "app/hotkeys_win32.h"

#include <windows.h>

#include <cstdio>

#include "tests/win32/win32_check.h"

namespace {

// A combination unlikely to be held by anything else on the desktop under test.
constexpr unsigned MODS = MOD_CONTROL | MOD_ALT | MOD_SHIFT;
constexpr unsigned VK_F = 'F';

void registration_and_release() {
    check(win32_register_hotkey(101, MODS, VK_F) == 0, "a free combination registers");
    check(win32_register_hotkey(102, MODS, VK_F) == 1409,
          "the same combination under a second id fails with 1409");
    check(win32_register_hotkey(103, MODS, '9') == 0, "another combination still registers");
    win32_unregister_hotkey(101);
    check(win32_register_hotkey(102, MODS, VK_F) == 0, "a released combination can be taken again");
    win32_unregister_hotkey(102);
    win32_unregister_hotkey(103);
    win32_unregister_hotkey(104); // never registered: harmless
    check(win32_register_hotkey(101, MODS, VK_F) == 0, "registers again after every release");
    win32_unregister_hotkey(101);
}

void message_decoding() {
    MSG msg{};
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE); // gives the thread its queue
    check(PostThreadMessageW(GetCurrentThreadId(), WM_HOTKEY, 2, MAKELPARAM(MODS, '6')) != 0,
          "WM_HOTKEY posted to the thread");
    check(PostThreadMessageW(GetCurrentThreadId(), WM_TIMER, 3, 0) != 0, "WM_TIMER posted");
    int hotkeys = 0, others = 0, id = -1;
    for (int i = 0; i < 10 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
        int decoded = -1;
        if (win32_hotkey_message_id(&msg, &decoded)) {
            ++hotkeys;
            id = decoded;
        } else {
            ++others;
        }
    }
    check(hotkeys == 1 && id == 2, "the hotkey message decodes to its id");
    check(others >= 1, "other messages are not hotkeys");

    MSG large{};
    large.message = WM_HOTKEY;
    large.wParam = 0xBFFF; // the top of the range an application may use for ids
    int decoded = 0;
    check(win32_hotkey_message_id(&large, &decoded) && decoded == 0xBFFF, "a large id decodes");
    check(!win32_hotkey_message_id(nullptr, &decoded), "no message is not a hotkey");
}

} // namespace

int main() {
    registration_and_release();
    message_decoding();
    std::printf("%s\n", failures == 0 ? "all hotkey checks passed" : "hotkey checks FAILED");
    return test_status();
}
