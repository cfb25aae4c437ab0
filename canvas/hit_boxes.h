#pragma once
// The hit boxes of a canvas's annotations, kept between pointer moves: a move then tests a few
// rectangles instead of measuring every text and walking every stroke. An entry is checked
// against the live annotation at each use and made again when it differs, so nobody has to
// invalidate anything.

#include "canvas/annotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>

#include <vector>

class HitBoxCache {
public:
    // The same answer as hit_test(annotations, pos, zoom).
    int hit_test(const QList<Annotation>& annotations, QPointF pos, double zoom);

private:
    void _update(const QList<Annotation>& annotations, double zoom);

    QList<Annotation> _seen;
    std::vector<QRectF> _boxes;
    double _zoom = 0;
};
