#pragma once
// Counts a widget's paint events and gathers the regions they repainted, for the tests and the
// benchmarks that wait for the widget's own repaint.

#include <QEvent>
#include <QObject>
#include <QPaintEvent>
#include <QRegion>

class PaintCount : public QObject {
public:
    int count = 0;
    QRegion painted;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted |= static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }
};
