#include "app/application.h"

#include "base/log.h"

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
