#include "app/process_hooks.h"

#include "app/console_win32.h"

#include <QFile>

#include <windows.h>
#include <dbghelp.h>

#include <csignal>
#include <cstdio>
#include <io.h>

namespace {

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "Fatal fault: exception 0x%08lx at %p\n",
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    void* frames[62];
    const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i) std::fprintf(stderr, "  #%u %p\n", i, frames[i]);
    std::fflush(stderr);
    return EXCEPTION_CONTINUE_SEARCH;
}

} // namespace

void redirect_missing_std_streams(const QString& log_path) {
    const std::wstring path = log_path.toStdWString();
    if (_fileno(stderr) < 0 || _get_osfhandle(_fileno(stderr)) < 0) _wfreopen(path.c_str(), L"a", stderr);
    if (_fileno(stdout) < 0 || _get_osfhandle(_fileno(stdout)) < 0) _wfreopen(path.c_str(), L"a", stdout);
}

void install_fatal_fault_handler() { SetUnhandledExceptionFilter(on_unhandled_exception); }

void ignore_interrupt_signal() { std::signal(SIGINT, SIG_IGN); }

void install_console_control_handler() { install_console_handler(); }
