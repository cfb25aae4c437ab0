#include "canvas/constraints.h"

#include "canvas/geometry.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace {

// A sign that treats zero as positive, so a square dragged straight along one axis still opens
// towards positive coordinates on the other.
double sign_of(double v) {
    return v < 0 ? -1.0 : 1.0;
}

// Rounds to the nearest integer with exact halves going to the even neighbour. The tolerance lets
// angles that are meant to be half-way (22.5 degrees from atan2) count as ties despite the last
// bit of floating-point noise.
double round_half_even(double q) {
    const double lower = std::floor(q);
    const double frac = q - lower;
    if (std::abs(frac - 0.5) < 1e-9) return std::fmod(lower, 2.0) == 0.0 ? lower : lower + 1.0;
    return std::round(q);
}

} // namespace

QPointF constrain_line(QPointF start, QPointF end) {
    const QPointF d = end - start;
    const double length = std::hypot(d.x(), d.y());
    const double octant = round_half_even(std::atan2(d.y(), d.x()) / (M_PI / 4.0));
    // Exact unit vectors, so a snapped horizontal or vertical line carries no rounding residue.
    static constexpr double h = 0.70710678118654752440;
    static constexpr double dirs[8][2] = {{1, 0},  {h, h},   {0, 1},  {-h, h},
                                          {-1, 0}, {-h, -h}, {0, -1}, {h, -h}};
    const int k = ((static_cast<int>(octant) % 8) + 8) % 8;
    return start + QPointF(length * dirs[k][0], length * dirs[k][1]);
}

QPointF constrain_square(QPointF start, QPointF end) {
    const QPointF d = end - start;
    const double side = std::max(std::abs(d.x()), std::abs(d.y()));
    return start + QPointF(side * sign_of(d.x()), side * sign_of(d.y()));
}

QPointF constrain_circle(QPointF start, QPointF end) {
    return constrain_square(start, end);
}

QPointF constrain_straight(QPointF start, QPointF end) {
    const QPointF d = end - start;
    if (std::abs(d.x()) >= std::abs(d.y())) return {end.x(), start.y()};
    return {start.x(), end.y()};
}

std::pair<QPointF, QPointF> draw_from_center(QPointF center, QPointF end) {
    return {center - (end - center), end};
}

QPointF lock_to_dominant_axis(QPointF drag_start, QPointF pos) {
    const double dx = std::abs(pos.x() - drag_start.x());
    const double dy = std::abs(pos.y() - drag_start.y());
    if (dx >= dy) return {pos.x(), drag_start.y()};
    return {drag_start.x(), pos.y()};
}

std::optional<QPointF> fixed_corner_for(const QString& handle, const QRectF& rect) {
    const QRectF r = rect.normalized();
    if (handle == HANDLE_TL) return r.bottomRight();
    if (handle == HANDLE_TR) return r.bottomLeft();
    if (handle == HANDLE_BL) return r.topRight();
    if (handle == HANDLE_BR) return r.topLeft();
    return std::nullopt;
}

int text_resize_font_size(int start_size, double box_height, double dy) {
    const double scale = std::max(0.3, 1.0 + dy / box_height);
    // Truncate first, then clamp, so a huge or tiny scale cannot overflow the integer.
    const double scaled = std::trunc(start_size * scale);
    return static_cast<int>(std::clamp(scaled, 8.0, 200.0));
}

int text_display_point_size(int text_size, double zoom) {
    // nearbyint follows the default rounding mode: to nearest, ties to even.
    return std::max(8, static_cast<int>(std::nearbyint(text_size * zoom)));
}

QRect freehand_repaint_rect(QPointF prev, QPointF pos, int width, double zoom) {
    const int pad = static_cast<int>((4 * width + 10) * zoom) + 2;
    const int left = static_cast<int>(std::min(prev.x(), pos.x()) * zoom) - pad;
    const int top = static_cast<int>(std::min(prev.y(), pos.y()) * zoom) - pad;
    const int right = static_cast<int>(std::max(prev.x(), pos.x()) * zoom) + pad;
    const int bottom = static_cast<int>(std::max(prev.y(), pos.y()) * zoom) + pad;
    return QRect(QPoint(left, top), QPoint(right, bottom));
}
