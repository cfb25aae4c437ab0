// Pure annotation geometry: distances, containment, text and selection boxes, handles.

#include "canvas/geometry.h"

#include <QFont>
#include <QFontMetrics>
#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Crop is left out on purpose of the two callers' switch: a crop gets neither a selection box from
// ann_bounding_rect nor corner handles from get_handles.
bool is_two_point_box_tool(const QString& tool) {
    return tool == TOOL_RECT || tool == TOOL_ELLIPSE || tool == TOOL_BLUR;
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A point inside a rectangle, edges included; a rectangle with no area contains nothing.
bool rect_contains(const QRectF& r, QPointF p) {
    if (r.width() <= 0 || r.height() <= 0) return false;
    return p.x() >= r.left() && p.x() <= r.right() && p.y() >= r.top() && p.y() <= r.bottom();
}

// The floor of 14 holds up to width 4; width 5 gives 15. Hit test, hit box, selection box and draw
// bounds share this radius, so a change here moves them together.
int badge_radius(int width) {
    return std::max(14, 3 * width);
}

} // namespace

// The division is on integers, so the floor of 8 holds until the shorter side reaches 27; a 300 by
// 90 region gives 30. An empty region still gives 8, never a zero block size.
int blur_block_size(QSize region) {
    return std::max(8, std::min(region.width(), region.height()) / 3);
}

QRectF normalized_rect(QPointF a, QPointF b) {
    const double left = std::min(a.x(), b.x());
    const double top = std::min(a.y(), b.y());
    return {left, top, std::abs(b.x() - a.x()), std::abs(b.y() - a.y())};
}

// Projects p onto the line through a and b as a fraction t of the segment, then clamps t so that
// points beyond an end measure to that end. With a (0,0), b (10,0) and p (13,4), t is 1.3, clamped
// to 1, and the distance is 5.
double point_to_segment_dist(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // len2 is a squared length, so this catches segments shorter than about 0.03 pixels and keeps
    // the division below away from zero.
    if (len2 < 0.001) return distance(p, a);
    const QPointF ap = p - a;
    const double t = std::clamp((ap.x() * d.x() + ap.y() * d.y()) / len2, 0.0, 1.0);
    return distance(p, a + t * d);
}

// The edge is a band: inside the rectangle grown by the threshold but not inside the one shrunk by
// it. For a 100 by 50 rectangle and threshold 10, a point 5 pixels inside the border is near, the
// centre is not.
bool point_near_rect_edge(QPointF p, QPointF p1, QPointF p2, double threshold) {
    const QRectF r = normalized_rect(p1, p2);
    const QRectF outer = r.adjusted(-threshold, -threshold, threshold, threshold);
    if (!rect_contains(outer, p)) return false;
    const QRectF inner = r.adjusted(threshold, threshold, -threshold, -threshold);
    // A rectangle no wider or higher than twice the threshold has no inner part left, so its whole
    // area counts as edge.
    return !(inner.width() > 0 && inner.height() > 0 && rect_contains(inner, p));
}

// Scales the point by the radii so that the ellipse becomes a unit circle, then compares its
// distance from the centre with 1.
bool point_near_ellipse_edge(QPointF p, QPointF p1, QPointF p2, double threshold) {
    const QRectF r = normalized_rect(p1, p2);
    if (r.width() < 1 || r.height() < 1) return false;
    const double rx = r.width() / 2, ry = r.height() / 2;
    const QPointF c = r.center();
    const double nx = (p.x() - c.x()) / rx, ny = (p.y() - c.y()) / ry;
    const double dist = std::sqrt(nx * nx + ny * ny);
    // The threshold becomes a fraction of the smaller radius. Radii 100 and 50 with threshold 8
    // give 0.16, raised to 0.3, so along the long axis hits lie between 70 and 130 from the
    // centre. Above 1, as with radii of 5, even the centre is a hit. hit_box repeats this formula.
    const double margin = std::clamp(threshold / std::min(rx, ry), 0.3, 1.2);
    return std::abs(dist - 1) < margin;
}

// A single point gives a rectangle of zero size at that point, which callers can still grow; an
// empty list gives a null one at the origin.
QRectF polyline_bounds(const QList<QPointF>& points) {
    if (points.isEmpty()) return {};
    double x0 = points.front().x(), x1 = x0, y0 = points.front().y(), y1 = y0;
    for (const QPointF& pt : points) {
        x0 = std::min(x0, pt.x());
        x1 = std::max(x1, pt.x());
        y0 = std::min(y0, pt.y());
        y1 = std::max(y1, pt.y());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

// The first point is the left end of the first line's baseline, which is why the top lies one
// ascent above it. Two lines with a spacing of 20 make a box 48 high.
QRectF text_bounding_rect(const Annotation& ann) {
    if (ann.text.isEmpty() || ann.points.isEmpty()) return {};
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(ann.font_size);
    // Bold advances differ from regular ones, so the measuring font has to match the tool.
    font.setBold(ann.tool == TOOL_TEXTBOLD);
    const QFontMetrics fm(font);
    const QStringList lines = ann.text.split(QLatin1Char('\n'));
    int max_w = 0;
    for (const QString& line : lines)
        max_w = std::max(max_w, fm.horizontalAdvance(line));
    const double total_h = fm.lineSpacing() * std::max<qsizetype>(lines.size(), 1);
    const QPointF p = ann.points.front();
    return {p.x() - 4, p.y() - fm.ascent() - 4, max_w + 8.0, total_h + 8};
}

// The second term turns 8 screen pixels into image pixels, so zoom must be positive. Width 4 gives
// 8 at zoom 1 and 16 at zoom 0.5; width 20 gives 14 at both 1 and 2.
double hit_tolerance(int width, double zoom) {
    return std::max(width / 2.0 + 4, 8 / zoom);
}

// Strokes and outlines are hit near their line, while text, badges and blurs are hit over their
// area. A tool without a branch, such as crop, is never hit. Any reach widened here must be
// widened in hit_box too.
bool ann_contains(const Annotation& ann, QPointF pos, double zoom) {
    const double t = hit_tolerance(ann.width, zoom);
    const QString& tool = ann.tool;
    const auto& pts = ann.points;
    if (tool == TOOL_ARROW || tool == TOOL_LINE) {
        return pts.size() >= 2 && point_to_segment_dist(pos, pts.front(), pts.back()) < t + 4;
    }
    if (tool == TOOL_RECT)
        return pts.size() >= 2 && point_near_rect_edge(pos, pts.front(), pts.back(), t);
    if (tool == TOOL_ELLIPSE)
        return pts.size() >= 2 && point_near_ellipse_edge(pos, pts.front(), pts.back(), t);
    if (tool == TOOL_PEN || tool == TOOL_MARKER) {
        // Starting at the second point means that a stroke of a single point cannot be hit.
        for (qsizetype i = 1; i < pts.size(); ++i)
            if (point_to_segment_dist(pos, pts[i - 1], pts[i]) < t) return true;
        return false;
    }
    // Text without content has a null box, which rect_contains rejects.
    if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD)
        return rect_contains(text_bounding_rect(ann), pos);
    if (tool == TOOL_NUMBER)
        return !pts.isEmpty() && distance(pos, pts.front()) <= badge_radius(ann.width) + 4;
    if (tool == TOOL_BLUR)
        return pts.size() >= 2 && rect_contains(normalized_rect(pts.front(), pts.back()), pos);
    return false;
}

// Walks from the end because later annotations lie on top; the first match is therefore the
// topmost.
int hit_test(const QList<Annotation>& annotations, QPointF pos, double zoom) {
    for (qsizetype i = annotations.size() - 1; i >= 0; --i)
        if (ann_contains(annotations[i], pos, zoom)) return static_cast<int>(i);
    return -1;
}

// Mirrors ann_contains branch by branch with the same tolerances. HitBoxCache skips ann_contains
// outside this box, so a box that is too small would lose real hits.
QRectF hit_box(const Annotation& ann, double zoom) {
    const double t = hit_tolerance(ann.width, zoom);
    const QString& tool = ann.tool;
    const auto& pts = ann.points;
    // One pixel beyond every reach, so rounding at the border can never lose a hit.
    auto grown = [](const QRectF& r, double m) { return r.adjusted(-m - 1, -m - 1, m + 1, m + 1); };
    if (tool == TOOL_ARROW || tool == TOOL_LINE)
        return pts.size() < 2 ? QRectF() : grown(normalized_rect(pts.front(), pts.back()), t + 4);
    if (tool == TOOL_RECT)
        return pts.size() < 2 ? QRectF() : grown(normalized_rect(pts.front(), pts.back()), t);
    if (tool == TOOL_ELLIPSE) {
        if (pts.size() < 2) return {};
        const QRectF r = normalized_rect(pts.front(), pts.back());
        // The same cut-off as in point_near_ellipse_edge, so an ellipse that cannot be hit has a
        // null box.
        if (r.width() < 1 || r.height() < 1) return {};
        // point_near_ellipse_edge reaches out to (1 + margin) radii from the centre.
        const double rx = r.width() / 2, ry = r.height() / 2;
        const double margin = std::clamp(t / std::min(rx, ry), 0.3, 1.2);
        // The margin is relative, so each axis grows by its own radius: a 100 by 40 ellipse with t
        // 8 has margin 0.4 and grows by 20 sideways and 8 up and down, plus the one pixel.
        return grown(r.adjusted(-margin * rx, -margin * ry, margin * rx, margin * ry), 0);
    }
    if (tool == TOOL_PEN || tool == TOOL_MARKER)
        return pts.size() < 2 ? QRectF() : grown(polyline_bounds(pts), t);
    if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD) {
        const QRectF box = text_bounding_rect(ann);
        return box.width() <= 0 || box.height() <= 0 ? QRectF() : grown(box, 0);
    }
    if (tool == TOOL_NUMBER) {
        if (pts.isEmpty()) return {};
        const double r = badge_radius(ann.width) + 4;
        return grown({pts.front().x() - r, pts.front().y() - r, 2 * r, 2 * r}, 0);
    }
    if (tool == TOOL_BLUR)
        return pts.size() < 2 ? QRectF() : grown(normalized_rect(pts.front(), pts.back()), 0);
    return {};
}

// Not a bound for repainting: for a marker it adds half the width, where ann_draw_bounds adds
// twice the width.
QRectF ann_bounding_rect(const Annotation& ann) {
    const auto& pts = ann.points;
    const double half = ann.width / 2.0;
    const QString& tool = ann.tool;
    auto grown = [](const QRectF& r, double m) { return r.adjusted(-m, -m, m, m); };
    if (is_two_point_box_tool(tool)) {
        if (pts.size() < 2) return {};
        return grown(normalized_rect(pts.front(), pts.back()), half + OUTLINE + 2);
    }
    if (tool == TOOL_ARROW || tool == TOOL_LINE) {
        if (pts.size() < 2) return {};
        return grown(normalized_rect(pts.front(), pts.back()), half + OUTLINE + 8);
    }
    if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD) return text_bounding_rect(ann);
    if (tool == TOOL_PEN || tool == TOOL_MARKER) {
        if (pts.isEmpty()) return {};
        return grown(polyline_bounds(pts), half + OUTLINE + 2);
    }
    if (tool == TOOL_NUMBER) {
        if (pts.isEmpty()) return {};
        const double h = badge_radius(ann.width) + OUTLINE + 2;
        const QPointF c = pts.front();
        return {c.x() - h, c.y() - h, 2 * h, 2 * h};
    }
    return {};
}

// AnnotationLayerCache repaints just the area these bounds give, so a margin smaller than what is
// drawn would leave stale pixels behind. Too large a margin merely costs time.
QRectF ann_draw_bounds(const Annotation& ann, const QRectF& image) {
    const auto& pts = ann.points;
    const QString& tool = ann.tool;
    // A negative width would otherwise shrink the rectangle instead of growing it.
    const double w = std::abs(ann.width);
    auto grown = [](const QRectF& r, double m) { return r.adjusted(-m, -m, m, m); };
    // 2 pixels of slack for antialiasing beyond each exact extent.
    constexpr double AA = 2;
    if (tool == TOOL_ARROW) {
        if (pts.size() < 2) return {};
        // Widths up to 4 use the minimum of 22; width 5 gives 25. The margin goes on all four
        // sides, whichever way the arrow points.
        const double head = std::max(5 * w, 22.0);
        return grown(normalized_rect(pts.front(), pts.back()), head + w / 2 + OUTLINE + AA);
    }
    if (tool == TOOL_LINE) {
        if (pts.size() < 2) return {};
        return grown(normalized_rect(pts.front(), pts.back()), w / 2 + OUTLINE + AA);
    }
    if (tool == TOOL_RECT || tool == TOOL_ELLIPSE) {
        if (pts.size() < 2) return {};
        // Miter joins of a rectangle reach exactly half the pen beyond each corner.
        return grown(normalized_rect(pts.front(), pts.back()), w / 2 + OUTLINE + AA);
    }
    if (tool == TOOL_PEN) {
        if (pts.size() < 2) return {};
        return grown(polyline_bounds(pts), w / 2 + OUTLINE + AA);
    }
    if (tool == TOOL_MARKER) {
        if (pts.size() < 2) return {};
        // The marker's pen is four widths wide, as in thinnest_pen, so it reaches two widths to
        // each side.
        return grown(polyline_bounds(pts), 2 * w + AA);
    }
    if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD) {
        const QRectF box = text_bounding_rect(ann);
        if (box.isNull()) return {};
        // Glyphs may overhang their advance or dip below the line spacing; half the point
        // size covers any Latin face by far.
        return grown(box, std::max(1, ann.font_size) / 2.0 + AA);
    }
    if (tool == TOOL_BLUR) {
        if (pts.size() < 2) return {};
        return grown(normalized_rect(pts.front(), pts.back()), AA);
    }
    if (tool == TOOL_NUMBER) {
        if (pts.isEmpty()) return {};
        // 1.5 is half of the 3 pixel pen that thinnest_pen gives for a badge.
        const double r = badge_radius(ann.width) + 1.5 + AA;
        return {pts.front().x() - r, pts.front().y() - r, 2 * r, 2 * r};
    }
    if (tool == TOOL_CROP) return pts.size() < 2 ? QRectF() : grown(image, AA);
    return {};
}

// The result feeds bandable, so it has to follow the pens in use: too large a value would let
// hairlines be split into bands.
double thinnest_pen(const Annotation& ann) {
    const QString& tool = ann.tool;
    const double w = ann.width;
    if (tool == TOOL_ARROW) return std::min(w, 1.5 * OUTLINE);
    if (tool == TOOL_LINE || tool == TOOL_RECT || tool == TOOL_ELLIPSE || tool == TOOL_PEN)
        return w;
    if (tool == TOOL_MARKER) return 4 * w;
    if (tool == TOOL_NUMBER) return 3;
    if (tool == TOOL_CROP) return 0; // dashed frame and label: never split
    // Infinity passes the test in bandable at any positive scale, so text and blur never prevent
    // bands.
    return std::numeric_limits<double>::infinity();
}

// Checks the half-open range from `from` to `to`; an empty range is bandable. At scale 0.5 a line
// of width 2 comes to 1.0 and refuses bands, while width 3 comes to 1.5 and passes.
bool bandable(const QList<Annotation>& annotations, qsizetype from, qsizetype to, double scale) {
    // A little above one device pixel, clear of the rasteriser's own threshold.
    constexpr double HAIRLINE = 1.05;
    for (qsizetype i = from; i < to; ++i)
        if (thinnest_pen(annotations[i]) * scale <= HAIRLINE) return false;
    return true;
}

// The order matters, since handle_at takes the first match: on a very small box the top left
// corner wins.
QList<AnnotationHandle> get_handles(const Annotation& ann) {
    const auto& pts = ann.points;
    const QString& tool = ann.tool;
    if (tool == TOOL_ARROW || tool == TOOL_LINE) {
        if (pts.size() < 2) return {};
        return {{pts.front(), HANDLE_START}, {pts.back(), HANDLE_END}};
    }
    if (is_two_point_box_tool(tool)) {
        if (pts.size() < 2) return {};
        // Normalising first keeps each id on its visible corner, whichever way the shape was
        // dragged.
        const QRectF r = normalized_rect(pts.front(), pts.back());
        return {{r.topLeft(), HANDLE_TL},
                {r.topRight(), HANDLE_TR},
                {r.bottomLeft(), HANDLE_BL},
                {r.bottomRight(), HANDLE_BR}};
    }
    if (tool == TOOL_TEXT || tool == TOOL_TEXTBOLD) {
        const QRectF r = text_bounding_rect(ann);
        if (r.isNull()) return {};
        return {{r.bottomRight(), HANDLE_TEXT_RESIZE}};
    }
    return {};
}

QString handle_at(QPointF pos, const Annotation& ann, double zoom) {
    // Dividing by zoom keeps the grab area the same size on screen: at zoom 2 it spans half as
    // many image pixels.
    const double r = HANDLE_HIT_RADIUS / zoom;
    for (const AnnotationHandle& h : get_handles(ann))
        if (distance(pos, h.point) <= r) return h.id;
    return {};
}
