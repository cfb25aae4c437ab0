/*
 * Gives a windowed Windows process usable standard streams by reopening missing ones on the log,
 * and passes fault and console handling to the Win32 helpers; g_stderr_is_log carries the outcome
 * to tell_console, so the redirect must run before it.
 */
#include "app/process_hooks.h"

#include "app/console_win32.h"
#include "app/fault_handler_win32.h"

#include <QFile>

#include <windows.h>

#include <csignal>
#include <cstdio>
#include <io.h>

namespace {
bool g_stderr_is_log = false;
}

void redirect_missing_std_streams(const QString& log_path) {
    const std::wstring path = log_path.toStdWString();
    // Binary mode: the log's lines end in "\n" only, also those that come through the streams.
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0) {
        // Set before the reopen, so tell_console stays quiet even if that fails.
        g_stderr_is_log = true;
        _wfreopen(path.c_str(), L"ab", stderr);
    }
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0)
        _wfreopen(path.c_str(), L"ab", stdout);
}

void tell_console(const QString& line) {
    if (g_stderr_is_log) return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

void install_fatal_fault_handler() {
    install_win32_fault_handler();
}

void ignore_interrupt_signal() {
    std::signal(SIGINT, SIG_IGN);
}

void install_console_control_handler() {
    install_console_handler();
}
