/*
 * Registers two process-wide hooks that print the cause of a fatal fault and then the raw return
 * addresses of the thread they run on, leaving the end of the process to the system.
 */
#include "app/fault_handler_win32.h"

#include <windows.h>

#include <csignal>
#include <cstdio>

namespace {

void write_stack_trace() {
    void* frames[62];
    const USHORT count = CaptureStackBackTrace(0, 62, frames, nullptr);
    for (USHORT i = 0; i < count; ++i)
        std::fprintf(stderr, "  #%u %p\n", i, frames[i]);
    // The process is about to end and may not flush its streams itself, which would lose the
    // trace.
    std::fflush(stderr);
}

LONG WINAPI on_unhandled_exception(EXCEPTION_POINTERS* info) {
    std::fprintf(stderr, "Fatal fault: exception 0x%08lx at %p\n",
                 info->ExceptionRecord->ExceptionCode, info->ExceptionRecord->ExceptionAddress);
    std::fprintf(stderr, "Stack trace of the failing thread (most recent call first):\n");
    write_stack_trace();
    // Passes the exception on, so the system's usual handling still ends the process.
    return EXCEPTION_CONTINUE_SEARCH;
}

// Runs on the thread that called abort(), which then ends the process itself.
void on_abort(int) {
    std::fprintf(stderr, "Fatal fault: SIGABRT (abort)\n");
    std::fprintf(stderr, "Stack trace of the failing thread (most recent call first):\n");
    write_stack_trace();
}

} // namespace

void install_win32_fault_handler() {
    SetUnhandledExceptionFilter(on_unhandled_exception);
    std::signal(SIGABRT, on_abort);
}
