#pragma once
// Process-level set-up done before Qt starts: missing standard streams, the fatal-fault handler,
// the interrupt signal and the console control handler. One implementation per platform.

#include <QString>

// Points each standard stream the process was started without (a windowed start) at the log file,
// opened for appending. Streams that exist are left alone.
void redirect_missing_std_streams(const QString& log_path);

// Writes one line to the standard error stream the program was started with, for problems the
// user must hear of at once. Nothing when that stream was missing and now is the log, which gets
// its own line through the logger.
void tell_console(const QString& line);

// On a fatal fault (segmentation fault, illegal instruction, abort, floating-point fault, bus
// error) writes a stack trace to the standard error stream, then dies of the same signal.
void install_fatal_fault_handler();

// Ctrl+C in the terminal that started the program must not end it.
void ignore_interrupt_signal();

// Windows consoles: swallow Ctrl+C and Ctrl+Break. Nothing to do elsewhere.
void install_console_control_handler();
