#pragma once
// The console control handler that keeps Ctrl+C and Ctrl+Break from ending the program. No Qt here.

#include <windows.h>

// TRUE (handled) for CTRL_C_EVENT and CTRL_BREAK_EVENT; FALSE for every other event, which then
// gets the default handling (closing the console, logging off, shutting down).
BOOL WINAPI console_ctrl_handler(DWORD event);

// Adds the handler for the life of the process. A failure is not fatal to start-up: the result
// only tells, and callers may ignore it.
bool install_console_handler();
