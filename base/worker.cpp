/*
 * Turns escaped exceptions into critical log entries; run_worker_guarded also swallows what the
 * body throws, because an exception leaving a thread's function would make C++ end the whole
 * program.
 */
#include "base/worker.h"

#include "base/log.h"

#include <cstdio>

void report_unhandled_exception(const QString& trace) {
    qCCritical(lc_kestrova, "Unhandled exception:\n%s", qUtf8Printable(trace));
    try {
        std::fprintf(stderr, "Unhandled exception:\n%s\n", qUtf8Printable(trace));
        std::fflush(stderr);
    } catch (...) {
    }
}

void run_worker_guarded(const QString& description, const std::function<void()>& body) {
    try {
        body();
    } catch (...) {
        qCCritical(lc_kestrova, "Unhandled thread exception in %s:\n%s",
                   qUtf8Printable(description), qUtf8Printable(describe_current_exception()));
    }
}
