#pragma once
// Small builders shared by the canvas tests: captures of known colours and annotations.

#include "canvas/canvas.h"

#include <QImage>
#include <QPixmap>

#include <memory>

inline QPixmap solid_capture(int w, int h, QColor color = QColor(40, 80, 120)) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(color);
    return QPixmap::fromImage(image);
}

// Left half one colour, right half another: a blur over the seam shows a mix of both.
inline QPixmap split_capture(int w, int h, QColor left, QColor right) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixelColor(x, y, x < w / 2 ? left : right);
    return QPixmap::fromImage(image);
}

inline std::unique_ptr<AnnotationCanvas> make_canvas(int w = 400, int h = 300, double zoom = 1.0) {
    return std::make_unique<AnnotationCanvas>(solid_capture(w, h), zoom);
}

inline Annotation two_point(const QString& tool, QPointF a, QPointF b, int width = 6,
                            QColor color = QColor(255, 0, 0)) {
    return Annotation(tool, color, width, {a, b});
}

inline Annotation badge(QPointF c, int number, int width = 2, QColor color = QColor(0, 0, 255)) {
    return Annotation(TOOL_NUMBER, color, width, {c}, {}, 24, number);
}
