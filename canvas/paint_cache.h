#pragma once
// The on-screen layers of the canvas, so that a repaint costs a blit and a few annotations
// instead of the whole list:
//   - the lower layer: the capture at the current zoom with the bottom part of the list drawn on
//     it (opaque when the capture is);
//   - the upper layer: when one annotation low in the list is being moved or resized, everything
//     above it, drawn once on a transparent layer and laid over the live one at every frame.
//
// The layers check themselves against the live list at every paint; nobody has to invalidate
// them. An annotation joins a layer once it has stayed unchanged from one paint to the next, so
// the one being dragged keeps being drawn live. A change below a layer's top rebuilds it.
// Drawing onto an opaque lower layer and then onto the widget gives the same pixels as drawing
// everything onto the widget; the upper layer is the same picture up to a rounding of one step
// per channel where translucent strokes are laid over one another.

#include "canvas/annotation.h"

#include <QImage>
#include <QList>

class AnnotationCanvas;

struct LayerPlan {
    int lower = -1;     // annotations [0, lower) are on the lower layer; -1: no layers at all
    int live_end = 0;   // [lower, live_end) are to be drawn live
    bool upper = false; // [live_end, end) are on the upper layer, laid over the live ones
};

class AnnotationLayerCache {
public:
    // Layers larger than this (in device pixels) are not kept; the canvas then paints directly.
    static constexpr qint64 MAX_PIXELS = qint64(3840) * 2160 * 2;
    // Fewer live annotations above the dragged one than this are simply drawn.
    static constexpr int UPPER_MIN = 8;

    LayerPlan prepare(const AnnotationCanvas& canvas);
    const QImage& lower() const { return _image; }
    const QImage& upper() const { return _upper; }
    void clear();

private:
    void _rebuild_base(const AnnotationCanvas& canvas);
    void _draw_onto(QImage& layer, const AnnotationCanvas& canvas, qsizetype from, qsizetype to);
    bool _stable(const QList<Annotation>& live, qsizetype from, qsizetype to) const;

    QImage _image;
    QList<Annotation> _drawn; // what the lower layer shows, bottom first
    QImage _upper;
    QList<Annotation> _upper_drawn; // what the upper layer shows
    qsizetype _upper_from = -1;     // index of its first annotation in the list
    QList<Annotation> _last_seen;   // the list at the previous paint
    double _zoom = 0;
    qreal _dpr = 0;
    qint64 _shot_key = 0;
};
