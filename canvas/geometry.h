#pragma once
// Pure geometry on annotations, in image coordinates: distances, containment with the
// on-screen tolerances, text and selection boxes, resize handles. No widget needed; the zoom is
// passed where a screen-pixel tolerance has to be turned into image pixels.

#include "canvas/annotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

// Resize handle ids. An id names a place on the normalised shape, not a stored point.
inline const QString HANDLE_START = QStringLiteral("start");
inline const QString HANDLE_END = QStringLiteral("end");
inline const QString HANDLE_TL = QStringLiteral("tl");
inline const QString HANDLE_TR = QStringLiteral("tr");
inline const QString HANDLE_BL = QStringLiteral("bl");
inline const QString HANDLE_BR = QStringLiteral("br");
inline const QString HANDLE_TEXT_RESIZE = QStringLiteral("text_resize");

struct AnnotationHandle {
    QPointF point;
    QString id;
    bool operator==(const AnnotationHandle&) const = default;
};

// Edge in pixels of the blocks a blur of this region is reduced to: 8, or a third of the shorter
// side once that is larger, so that big text is never left readable.
int blur_block_size(QSize region);

// The rectangle with corners a and b, with non-negative width and height.
QRectF normalized_rect(QPointF a, QPointF b);

double point_to_segment_dist(QPointF p, QPointF a, QPointF b);
bool point_near_rect_edge(QPointF p, QPointF p1, QPointF p2, double threshold);
bool point_near_ellipse_edge(QPointF p, QPointF p1, QPointF p2, double threshold);
QRectF polyline_bounds(const QList<QPointF>& points);
// The text's box: 4 pixels around the glyph advances and line spacings of "Arial".
QRectF text_bounding_rect(const Annotation& ann);
// Hit tolerance for a stroke of `width` at `zoom`: half the stroke plus 4, at least 8 on screen.
double hit_tolerance(int width, double zoom);
bool ann_contains(const Annotation& ann, QPointF pos, double zoom);
// Index of the topmost annotation under pos, or -1.
int hit_test(const QList<Annotation>& annotations, QPointF pos, double zoom);
// A rectangle outside which ann_contains is false at `zoom`: the cheap first test of a hit.
// Null when the annotation can never be hit.
QRectF hit_box(const Annotation& ann, double zoom);
// The selection box; a null rectangle for none.
QRectF ann_bounding_rect(const Annotation& ann);
// A rectangle that holds every pixel the annotation's drawing routine can touch (strokes,
// outlines, arrow heads, text rims); a null rectangle when it draws nothing. `image` bounds what
// the crop preview dims.
QRectF ann_draw_bounds(const Annotation& ann, const QRectF& image);
// Width of the thinnest pen the annotation's drawing routine strokes with, in image pixels;
// infinity when it strokes nothing (text, blur).
double thinnest_pen(const Annotation& ann);
// Whether painting the annotations at `scale` device pixels per image pixel can be split into
// bands: no hairline pens (see band_painter.h).
bool bandable(const QList<Annotation>& annotations, qsizetype from, qsizetype to, double scale);
QList<AnnotationHandle> get_handles(const Annotation& ann);
// The first handle within HANDLE_HIT_RADIUS screen pixels of pos; an empty string for none.
QString handle_at(QPointF pos, const Annotation& ann, double zoom);
