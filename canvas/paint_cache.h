#pragma once
// The on-screen layer of the canvas: the capture at the current zoom with every annotation drawn
// on it, so that a repaint costs a blit instead of the whole list.
//
// The layer checks itself against the live list at every paint; nobody has to invalidate it.
// What changed since the last paint (a dragged annotation, a list swapped in by undo, an added
// or deleted one) is found as the run between the unchanged head and tail of the list, and only
// the rectangle where the old and the new state of that run reach is painted again: the capture
// and every annotation reaching into it, in order, clipped to it. A drag therefore costs what the
// annotations around the moved one cost, however many lie below it. Repainted pixels come out as
// painting the whole layer gives them: a path's coverage of a pixel does not depend on the clip,
// the capture comes from a kept copy at the layer's scale (a scaled image's pixels depend on
// where its spans begin), each band is painted as the first paint painted it, and drawing onto
// an opaque layer and then onto the widget gives the same pixels as drawing everything onto the
// widget.

#include "canvas/annotation.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <vector>

class AnnotationCanvas;

class AnnotationLayerCache {
public:
    // Layers larger than this (in device pixels) are not kept; the canvas then paints directly.
    static constexpr qint64 MAX_PIXELS = qint64(3840) * 2160 * 2;

    // Brings the layer up to date with the canvas; false when there is none and the canvas must
    // paint everything itself.
    bool prepare(const AnnotationCanvas& canvas);
    const QImage& layer() const { return _image; }
    void clear();

private:
    // Paints the pixels of `damage` (device pixels) afresh.
    void _repaint(const AnnotationCanvas& canvas, const QRect& damage);
    // The capture alone at the layer's scale.
    void _paint_base(const AnnotationCanvas& canvas, QImage& target) const;
    // Where an annotation may leave pixels on the layer, in device pixels.
    QRectF _reach(const AnnotationCanvas& canvas, const Annotation& ann) const;

    QImage _image;
    QImage _base;                 // the capture alone, kept while the scale is not 1
    QList<Annotation> _drawn;     // what the layer shows, bottom first
    std::vector<QRectF> _reaches; // _reach of each of _drawn
    bool _split = true;           // every annotation drawn may be painted in bands
    double _zoom = 0;
    qreal _dpr = 0;
    qint64 _shot_key = 0;
};
