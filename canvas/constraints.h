#pragma once
// Pure geometry behind the pointer modifiers and the drag arithmetic of the annotation canvas.
// Everything is in image coordinates unless a name says otherwise; nothing here needs a widget.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>

#include <optional>
#include <utility>

// Shift with a line or an arrow: the direction from `start` snaps to the nearest multiple of 45
// degrees (an exact half-way angle goes to the even multiple), the length is kept.
QPointF constrain_line(QPointF start, QPointF end);

// Shift with a rectangle, blur or crop: the corner opposite `start` of the square whose side is the
// larger of the two extents; a zero extent counts as positive.
QPointF constrain_square(QPointF start, QPointF end);

// Shift with an ellipse: the corner of the bounding square of a circle (same as the square).
QPointF constrain_circle(QPointF start, QPointF end);

// Shift with a freehand tool: `end` moved onto the horizontal or vertical line through `start`,
// whichever is nearer to the pointer's direction.
QPointF constrain_straight(QPointF start, QPointF end);

// Alt: `center` stays the centre; returns the mirror of `end` through it, then `end`.
std::pair<QPointF, QPointF> draw_from_center(QPointF center, QPointF end);

// Shift while moving a selection: the pointer locked to the dominant axis of its travel from
// `drag_start`.
QPointF lock_to_dominant_axis(QPointF drag_start, QPointF pos);

// The corner of `rect` (normalised) that stays put while the corner handle `handle` ("tl", "tr",
// "bl", "br") is dragged; any other id has no fixed corner.
std::optional<QPointF> fixed_corner_for(const QString& handle, const QRectF& rect);

// Font size after dragging a text's resize handle vertically by `dy` image pixels when its text box
// was `box_height` high and its size `start_size`: grows with the box, shrinks to at most 0.3 of
// it, and stays within [8, 200].
int text_resize_font_size(int start_size, double box_height, double dy);

// Point size of the in-place text box for a text size at a zoom: rounded, halves to even, never
// below 8.
int text_display_point_size(int text_size, double zoom);

// The widget rectangle to repaint for a new freehand segment from `prev` to `pos` (image
// coordinates) drawn `width` pixels wide at `zoom`: the segment's extent plus the stroke's reach.
QRect freehand_repaint_rect(QPointF prev, QPointF pos, int width, double zoom);
