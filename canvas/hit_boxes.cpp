/*
 * Answers pointer hit tests through one box per annotation. Each query first brings the boxes up
 * to date with the list and zoom, then walks from the last entry down and runs ann_contains where
 * pos lies inside a box.
 */
#include "canvas/hit_boxes.h"

#include "canvas/geometry.h"

void HitBoxCache::_update(const QList<Annotation>& annotations, double zoom) {
    // The tolerances in hit_box depend on the zoom, so a new zoom makes the kept boxes stale.
    if (zoom != _zoom) {
        _seen.clear();
        _boxes.clear();
        _zoom = zoom;
    }
    const qsizetype n = annotations.size();
    _boxes.resize(size_t(n));
    // Unchanged entries share their data with the live list, which makes the comparison cheap.
    for (qsizetype i = 0; i < n; ++i)
        if (i >= _seen.size() || !(_seen[i] == annotations[i]))
            _boxes[size_t(i)] = hit_box(annotations[i], zoom);
    _seen = annotations;
}

int HitBoxCache::hit_test(const QList<Annotation>& annotations, QPointF pos, double zoom) {
    _update(annotations, zoom);
    for (qsizetype i = annotations.size() - 1; i >= 0; --i) {
        const QRectF& box = _boxes[size_t(i)];
        if (box.isNull() || pos.x() < box.left() || pos.x() > box.right() || pos.y() < box.top() ||
            pos.y() > box.bottom())
            continue;
        if (ann_contains(annotations[i], pos, zoom)) return static_cast<int>(i);
    }
    return -1;
}
