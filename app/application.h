#pragma once
// The Qt application with the process-wide hook for errors that escape an event handler or slot.

#include "base/worker.h"

#include <QApplication>

class KestrovaApplication : public QApplication {
public:
    KestrovaApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
