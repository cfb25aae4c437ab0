// The canvas's geometry questions, answered by the pure functions of geometry.h at its zoom.

#include "canvas/canvas.h"

// Passes the canvas's geometry questions on to free functions and returns their answers unchanged.
// Hit testing, containment and handle lookup hand over _zoom as well, so they follow the current
// zoom; the remaining calls read no canvas state and depend on their arguments alone. Positions
// are expected in image coordinates, so the mouse code converts with _to_image first. It reads a
// _hit_test result of 0 or more as an index into annotations.
int AnnotationCanvas::_hit_test(QPointF pos) const {
    return _hit_boxes.hit_test(annotations, pos, _zoom);
}
bool AnnotationCanvas::_ann_contains(const Annotation& ann, QPointF pos) const {
    return ann_contains(ann, pos, _zoom);
}
double AnnotationCanvas::_point_to_segment_dist(QPointF p, QPointF a, QPointF b) {
    return point_to_segment_dist(p, a, b);
}
bool AnnotationCanvas::_point_near_rect_edge(QPointF p, QPointF p1, QPointF p2, double threshold) {
    return point_near_rect_edge(p, p1, p2, threshold);
}
bool AnnotationCanvas::_point_near_ellipse_edge(QPointF p, QPointF p1, QPointF p2,
                                                double threshold) {
    return point_near_ellipse_edge(p, p1, p2, threshold);
}
QRectF AnnotationCanvas::_text_bounding_rect(const Annotation& ann) {
    return text_bounding_rect(ann);
}
QRectF AnnotationCanvas::_polyline_bounds(const QList<QPointF>& points) {
    return polyline_bounds(points);
}
QRectF AnnotationCanvas::_ann_bounding_rect(const Annotation& ann) {
    return ann_bounding_rect(ann);
}
QList<AnnotationHandle> AnnotationCanvas::_get_handles(const Annotation& ann) {
    return get_handles(ann);
}
QString AnnotationCanvas::_handle_at(QPointF pos, const Annotation& ann) const {
    return handle_at(pos, ann, _zoom);
}
