// Mouse handling of the canvas: drawing, selecting, moving, resizing, cropping, cursors.

#include "canvas/canvas.h"

#include <QMouseEvent>

void AnnotationCanvas::mousePressEvent(QMouseEvent*) {}
void AnnotationCanvas::mouseMoveEvent(QMouseEvent*) {}
void AnnotationCanvas::mouseReleaseEvent(QMouseEvent*) {}
void AnnotationCanvas::mouseDoubleClickEvent(QMouseEvent*) {}

void AnnotationCanvas::_prepare_move(QPointF, int) {}
void AnnotationCanvas::_apply_move(QPointF) {}
void AnnotationCanvas::_start_handle_drag(QPointF, const QString&, const Annotation&) {}
void AnnotationCanvas::_apply_handle_resize(QPointF) {}
void AnnotationCanvas::_update_cursor() {}
void AnnotationCanvas::_update_hover_cursor(QPointF) {}

QPointF AnnotationCanvas::_constrain_line(QPointF, QPointF end) { return end; }
QPointF AnnotationCanvas::_constrain_square(QPointF, QPointF end) { return end; }
QPointF AnnotationCanvas::_constrain_circle(QPointF, QPointF end) { return end; }
QPointF AnnotationCanvas::_constrain_straight(QPointF, QPointF end) { return end; }
std::pair<QPointF, QPointF> AnnotationCanvas::_draw_from_center(QPointF start, QPointF end) {
    return {start, end};
}
