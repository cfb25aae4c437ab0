/*
 * Swallows console interrupts. Windows calls the handler on a separate thread, so it touches no
 * shared state.
 */
#include "app/console_win32.h"

BOOL WINAPI console_ctrl_handler(DWORD event) {
    return event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? TRUE : FALSE;
}

bool install_console_handler() {
    return SetConsoleCtrlHandler(console_ctrl_handler, TRUE) != 0;
}
