#pragma once
// The on-screen layer of the canvas: the capture at the current zoom with the bottom part of the
// annotation list already drawn on it. A repaint blits the layer and draws only what lies above
// it (the annotations still changing, the one being dragged out, the selection), so a frame
// costs a blit plus a few annotations instead of the whole list.
//
// The layer checks itself against the live list at every paint; nobody has to invalidate it.
// An annotation joins the layer once it has stayed unchanged from one paint to the next, so the
// one being moved or resized keeps being drawn live. A change below the layer's top rebuilds it
// up to the changed annotation. Drawing onto an opaque layer and then onto the widget gives the
// same pixels as drawing everything onto the widget.

#include "canvas/annotation.h"

#include <QImage>
#include <QList>

class AnnotationCanvas;

class AnnotationLayerCache {
public:
    // Layers larger than this (in device pixels) are not kept; the canvas then paints directly.
    static constexpr qint64 MAX_PIXELS = qint64(3840) * 2160 * 2;

    // Brings the layer up to date and returns how many annotations, from the bottom of the
    // list, it shows; -1 when no layer can be kept (too large, or allocation failed).
    int prepare(const AnnotationCanvas& canvas);
    const QImage& image() const { return _image; }
    void clear();

private:
    void _rebuild_base(const AnnotationCanvas& canvas);
    void _draw_onto(const AnnotationCanvas& canvas, qsizetype from, qsizetype to);

    QImage _image;
    QList<Annotation> _drawn;     // what the layer shows, bottom first
    QList<Annotation> _last_seen; // the list at the previous paint
    double _zoom = 0;
    qreal _dpr = 0;
    qint64 _shot_key = 0;
};
