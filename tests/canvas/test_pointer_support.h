#pragma once
// Shown canvases and annotations for the pointer tests, driven through pointer_events.h.

#include "canvas/canvas.h"
#include "pointer_events.h"

#include <QPixmap>
#include <QTest>

#include <memory>

// A shown canvas on a plain grey capture; shown, because an in-place text box only counts as
// open while it is visible.
inline std::unique_ptr<AnnotationCanvas> make_canvas(int width = 400, int height = 300,
                                                     double zoom = 1.0) {
    QPixmap capture(width, height);
    capture.fill(QColor(128, 128, 128));
    auto canvas = std::make_unique<AnnotationCanvas>(capture, zoom);
    canvas->show();
    if (!QTest::qWaitForWindowExposed(canvas.get())) qWarning("canvas window not exposed");
    return canvas;
}

inline Annotation make_ann(const QString& tool, QList<QPointF> points, int width = 6) {
    return Annotation(tool, QColor(0, 0, 255), width, std::move(points));
}
