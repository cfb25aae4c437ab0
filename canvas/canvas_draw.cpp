// The look of each annotation kind, and the decoration of the selected one.

#include "canvas/canvas.h"

#include <QPainter>

void AnnotationCanvas::_draw(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_arrow(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_line(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_rect(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_ellipse(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_pen(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_marker(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_text(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_text_bold(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_blur(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_crop_preview(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_draw_number(QPainter&, const Annotation&) const {}
void AnnotationCanvas::_render_text_with_outline(QPainter&, QPointF, const QFont&, const QString&,
                                                 const QColor&) const {}
void AnnotationCanvas::_draw_selection(QPainter&, const Annotation&) const {}
