#pragma once
// Reporting errors that escape the user-interface thread or a worker thread.

#include <QString>

#include <functional>

// Logs an error that escaped the user-interface thread: "Unhandled exception:\n<trace>" at critical
// level, then prints the trace to the standard error stream.
void report_unhandled_exception(const QString& trace);

// Runs a worker thread's body; an escaping error is logged as
// "Unhandled thread exception in <description>:\n<trace>" and the thread simply ends.
void run_worker_guarded(const QString& description, const std::function<void()>& body);
