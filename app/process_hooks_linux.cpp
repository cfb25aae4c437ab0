#include "app/process_hooks.h"

#include <QFile>

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool g_stderr_is_log = false;

constexpr int FATAL_SIGNALS[] = {SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGBUS};

bool fd_is_open(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

void write_text(const char* text) {
    const ssize_t ignored = write(STDERR_FILENO, text, std::strlen(text));
    (void)ignored;
}

const char* signal_name(int signo) {
    switch (signo) {
    case SIGSEGV:
        return "SIGSEGV (segmentation fault)";
    case SIGILL:
        return "SIGILL (illegal instruction)";
    case SIGABRT:
        return "SIGABRT (abort)";
    case SIGFPE:
        return "SIGFPE (floating-point fault)";
    case SIGBUS:
        return "SIGBUS (bus error)";
    default:
        return "unknown signal";
    }
}

// Only async-signal-safe calls from here on: the process state is unknown.
void on_fatal_signal(int signo) {
    write_text("Fatal fault: ");
    write_text(signal_name(signo));
    write_text("\nStack trace of the failing thread (most recent call first):\n");
    void* frames[128];
    const int count = backtrace(frames, 128);
    backtrace_symbols_fd(frames, count, STDERR_FILENO);
    // Die of the same signal so the exit status tells what happened.
    signal(signo, SIG_DFL);
    raise(signo);
}

} // namespace

void redirect_missing_std_streams(const QString& log_path) {
    const QByteArray path = QFile::encodeName(log_path);
    for (int fd : {STDERR_FILENO, STDOUT_FILENO}) {
        if (fd_is_open(fd)) continue;
        if (fd == STDERR_FILENO) g_stderr_is_log = true;
        const int log_fd = open(path.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (log_fd < 0) continue;
        if (log_fd != fd) {
            dup2(log_fd, fd);
            close(log_fd);
        }
    }
}

void tell_console(const QString& line) {
    if (g_stderr_is_log || !fd_is_open(STDERR_FILENO)) return;
    std::fprintf(stderr, "%s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

void install_fatal_fault_handler() {
    // backtrace() loads its unwinder on first use, which is not safe inside a signal handler.
    void* warm_up[1];
    backtrace(warm_up, 1);
    // A stack overflow leaves no room on the faulting stack for the handler: it runs on a stack
    // of its own (for the user-interface thread, where runaway recursion would happen).
    static char alternate_stack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternate_stack;
    stack.ss_size = sizeof alternate_stack;
    const bool on_own_stack = sigaltstack(&stack, nullptr) == 0;
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | (on_own_stack ? SA_ONSTACK : 0);
    for (int signo : FATAL_SIGNALS)
        sigaction(signo, &action, nullptr);
}

void ignore_interrupt_signal() {
    signal(SIGINT, SIG_IGN);
}

void install_console_control_handler() {}
