#pragma once
// The fatal-fault handler on Windows, free of Qt so that mingw-w64 builds it and its test runs
// under Wine. Access violations, illegal instructions and floating-point faults reach the
// unhandled-exception filter; abort() raises no exception at all (it raises SIGABRT and then ends
// the process), so it gets a signal handler of its own. Both write a stack trace of the failing
// thread to the standard error stream, which is the log file when start-up redirected it.

void install_win32_fault_handler();
