#include "app/application.h"

#include "app/log.h"

#include <cstdio>

KestrovaApplication::KestrovaApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool KestrovaApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        // The event loop must go on: the user may have other editors with unsaved work open.
        report_unhandled_exception(describe_current_exception());
        return false;
    }
}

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
