// The look of each annotation kind, and the decoration of the selected one. Every routine draws
// in image coordinates; on screen the painter already carries the zoom.

#include "canvas/canvas.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Draws annotations as stacked passes of one QPainter: where a kind has a white rim, the white
// goes down first and the colour over it. _draw picks the routine by the annotation's tool. The
// routines set the pen and brush they need and leave them changed afterwards, so none may count on
// the painter's earlier state. Text takes its shapes from _text_outlines, which
// _prepare_text_outlines can fill beforehand, and blur reads _shot_image. _draw_selection and
// _selected_reach work as a pair: the second computes the widget area that the first, together
// with the annotation, can touch.
const QColor WHITE(255, 255, 255);
const QColor SELECTION_BLUE(0, 120, 212);
// Pens of the selection decoration, in screen pixels.
constexpr double SELECTION_BOX_PEN = 1.5;
// Both pen widths are used twice: _draw_selection divides them by the zoom, _selected_reach takes
// them as they are, in widget pixels.
constexpr double HANDLE_PEN = 2;

QPen make_pen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::SquareCap,
              Qt::PenJoinStyle join = Qt::BevelJoin, Qt::PenStyle style = Qt::SolidLine) {
    return QPen(QBrush(color), width, style, cap, join);
}

// Replaces the colour's own alpha rather than scaling it, so a half-transparent colour comes out
// with exactly `alpha`.
QColor with_alpha(const QColor& color, int alpha) {
    QColor c(color);
    c.setAlpha(alpha);
    return c;
}

// Needs at least one point, since front() of an empty list is undefined; the callers return early
// below two.
QPainterPath polyline_path(const QList<QPointF>& points) {
    QPainterPath path(points.front());
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    return path;
}

// Rectangles and ellipses share everything but the shape and the pen ends.
template <typename DrawShape>
void draw_box_shape(QPainter& p, const Annotation& ann, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
                    DrawShape draw_shape) {
    const QRectF r = normalized_rect(ann.points.front(), ann.points.back());
    const double w = ann.width;
    if (ann.filled) {
        // The fill is painted in both passes, so it covers more than its alpha suggests: 75/255 of
        // the background passes each time, about 9% after two, leaving the inside roughly 91%
        // opaque.
        const QBrush fill(with_alpha(ann.color, 180));
        p.setPen(make_pen(WHITE, 2 * OUTLINE, cap, join));
        p.setBrush(fill);
        draw_shape(r);
        p.setPen(make_pen(ann.color, w, cap, join));
        p.setBrush(fill);
        draw_shape(r);
    } else {
        p.setBrush(Qt::NoBrush);
        // Both strokes are centred on the same edge, so the extra 2 * OUTLINE leaves a white rim
        // of OUTLINE on each side of the coloured line.
        p.setPen(make_pen(WHITE, w + 2 * OUTLINE, cap, join));
        draw_shape(r);
        p.setPen(make_pen(ann.color, w, cap, join));
        draw_shape(r);
    }
}

} // namespace

// A tool that matches no branch draws nothing.
void AnnotationCanvas::_draw(QPainter& p, const Annotation& ann) const {
    const QString& t = ann.tool;
    if (t == TOOL_ARROW)
        _draw_arrow(p, ann);
    else if (t == TOOL_LINE)
        _draw_line(p, ann);
    else if (t == TOOL_RECT)
        _draw_rect(p, ann);
    else if (t == TOOL_ELLIPSE)
        _draw_ellipse(p, ann);
    else if (t == TOOL_PEN)
        _draw_pen(p, ann);
    else if (t == TOOL_MARKER)
        _draw_marker(p, ann);
    else if (t == TOOL_TEXT)
        _draw_text(p, ann);
    else if (t == TOOL_TEXTBOLD)
        _draw_text_bold(p, ann);
    else if (t == TOOL_BLUR)
        _draw_blur(p, ann);
    else if (t == TOOL_CROP)
        _draw_crop_preview(p, ann);
    else if (t == TOOL_NUMBER)
        _draw_number(p, ann);
}

void AnnotationCanvas::_draw_arrow(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    const QPointF s = ann.points.front(), e = ann.points.back();
    const QPointF d = e - s;
    const double len = std::hypot(d.x(), d.y());
    // Also keeps the division below away from a zero length.
    if (len < 3) return;
    const QPointF u = d / len;
    // The direction turned by a quarter, used to spread the two back corners of the head.
    const QPointF n(-u.y(), u.x());
    const double w = ann.width;
    // With width 6 the head is 30 long and 19.5 across: an arrow from (0, 0) to (100, 0) gets m =
    // (70, 0) and back corners at (70, 9.75) and (70, -9.75). From width 4 down the minimum of 22
    // applies.
    const double head = std::max(5 * w, 22.0);
    const double base = 0.65 * head;
    // When the arrow is shorter than its head the base lies behind the tail and the shaft runs
    // backwards to it; the head keeps its full size either way.
    const QPointF m = e - head * u;
    QPainterPath head_path(e);
    head_path.lineTo(m + (base / 2) * n);
    head_path.lineTo(m - (base / 2) * n);
    head_path.closeSubpath();

    // Both white passes come before both coloured ones; otherwise the white rim of the head would
    // cut across the end of the coloured shaft. The shaft stops at m, not at the tip, so its round
    // cap stays behind the point.
    p.setBrush(Qt::NoBrush);
    p.setPen(make_pen(WHITE, w + 2 * OUTLINE, Qt::RoundCap));
    p.drawLine(s, m);
    p.setPen(make_pen(WHITE, 1.5 * OUTLINE));
    p.setBrush(WHITE);
    p.drawPath(head_path);
    p.setBrush(Qt::NoBrush);
    p.setPen(make_pen(ann.color, w, Qt::RoundCap));
    p.drawLine(s, m);
    p.setPen(Qt::NoPen);
    p.setBrush(ann.color);
    p.drawPath(head_path);
}

void AnnotationCanvas::_draw_line(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    const QPointF s = ann.points.front(), e = ann.points.back();
    p.setBrush(Qt::NoBrush);
    p.setPen(make_pen(WHITE, ann.width + 2 * OUTLINE, Qt::RoundCap));
    p.drawLine(s, e);
    p.setPen(make_pen(ann.color, ann.width, Qt::RoundCap));
    p.drawLine(s, e);
}

void AnnotationCanvas::_draw_rect(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    // The miter join keeps the corners sharp; make_pen's default bevel would cut them off.
    draw_box_shape(p, ann, Qt::SquareCap, Qt::MiterJoin, [&](const QRectF& r) { p.drawRect(r); });
}

void AnnotationCanvas::_draw_ellipse(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    draw_box_shape(p, ann, Qt::RoundCap, Qt::RoundJoin, [&](const QRectF& r) { p.drawEllipse(r); });
}

void AnnotationCanvas::_draw_pen(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    const QPainterPath path = polyline_path(ann.points);
    p.setBrush(Qt::NoBrush);
    // The whole stroke is laid down in white before any colour, so where it crosses itself the rim
    // of one part does not cover the colour of another.
    p.setPen(make_pen(WHITE, ann.width + 2 * OUTLINE, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
    p.setPen(make_pen(ann.color, ann.width, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(path);
}

void AnnotationCanvas::_draw_marker(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    // One path, stroked once, so where the stroke crosses itself it does not get darker.
    p.setBrush(Qt::NoBrush);
    // There is no white pass here, as it would show through the translucent colour. Width 6 gives
    // a stroke of 24.
    p.setPen(make_pen(with_alpha(ann.color, 90), 4.0 * ann.width, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(polyline_path(ann.points));
}

namespace {

// Shared by the drawing routines and _prepare_text_outlines, so both ask for outlines with the
// same font. Qt does not accept point sizes below 1, hence the lower limit.
QFont text_font(int point_size, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(std::max(1, point_size));
    font.setBold(bold);
    return font;
}

} // namespace

void AnnotationCanvas::_draw_text(QPainter& p, const Annotation& ann) const {
    if (ann.text.isEmpty() || ann.points.isEmpty()) return;
    _render_text_with_outline(p, ann.points.front(), text_font(ann.font_size, false), ann.text,
                              ann.color);
}

void AnnotationCanvas::_draw_text_bold(QPainter& p, const Annotation& ann) const {
    if (ann.text.isEmpty() || ann.points.isEmpty()) return;
    _render_text_with_outline(p, ann.points.front(), text_font(ann.font_size, true), ann.text,
                              ann.color);
}

void AnnotationCanvas::_render_text_with_outline(QPainter& p, QPointF position, const QFont& font,
                                                 const QString& text, const QColor& color) const {
    // The shared pointer keeps the outline alive for the whole drawing, whatever happens to the
    // cache meanwhile.
    const std::shared_ptr<const TextOutline> outline = _text_outlines.get(position, font, text);
    if (!outline) return;
    p.setPen(Qt::NoPen);
    p.setBrush(WHITE);
    p.drawPath(private_copy(outline->rim));
    p.setBrush(color);
    p.drawPath(private_copy(outline->glyphs));
}

void AnnotationCanvas::_prepare_text_outlines(qsizetype from, qsizetype to) const {
    // The range is clamped to the list: from -1 to 100 over three annotations visits 0 to 2.
    for (qsizetype i = std::max<qsizetype>(from, 0); i < std::min(to, annotations.size()); ++i) {
        const Annotation& ann = annotations[i];
        const bool bold = ann.tool == TOOL_TEXTBOLD;
        if ((!bold && ann.tool != TOOL_TEXT) || ann.text.isEmpty() || ann.points.isEmpty())
            continue;
        // Called only for its effect on the cache. Position, font and text must be those the text
        // routines pass, or painting would ask for a different outline.
        _text_outlines.get(ann.points.front(), text_font(ann.font_size, bold), ann.text);
    }
}

void AnnotationCanvas::_draw_blur(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    try {
        // Clipped to the capture, so a region dragged past its edge blurs just the part inside,
        // and a region wholly outside ends at the next test.
        const QRect r = normalized_rect(ann.points.front(), ann.points.back())
                            .toRect()
                            .intersected(QRect(0, 0, screenshot.width(), screenshot.height()));
        if (r.isEmpty() || r.width() < 4 || r.height() < 4) return;
        // From the captured image itself: earlier annotations vanish under the patch. Images,
        // not pixmaps, so that the export threads can blur too.
        const QImage patch = _shot_image.copy(r);
        if (patch.isNull() || patch.size().isEmpty()) return;
        // Blocks grow with the region: fixed 8-pixel blocks leave large text readable.
        const int block = blur_block_size(r.size());
        // Shrinking averages each block into about one pixel, and enlarging blends those pixels
        // back over the region. With a block of 10, 200 by 45 becomes 20 by 4; a side shorter than
        // the block still keeps one pixel.
        const QImage small =
            patch.scaled(std::max(1, r.width() / block), std::max(1, r.height() / block),
                         Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (small.isNull()) return;
        const QImage blurred =
            small.scaled(patch.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (blurred.isNull()) return;
        p.drawImage(r.topLeft(), blurred);
    } catch (...) {
        // A blur that cannot be made is simply not drawn.
    }
}

void AnnotationCanvas::_draw_number(QPainter& p, const Annotation& ann) const {
    if (ann.points.isEmpty()) return;
    const QPointF c = ann.points.front();
    // Width 4 stays at the minimum radius of 14, width 6 gives 18 and a font size of 15 (15.3
    // truncated).
    const double r = std::max(14, 3 * ann.width);
    p.setPen(make_pen(WHITE, 3));
    p.setBrush(ann.color);
    p.drawEllipse(c, r, r);
    p.setPen(make_pen(WHITE, 1));
    p.setFont(text_font(static_cast<int>(r * 0.85), true));
    // The text box is the square around the disc, so centring in it centres the number on the
    // point.
    p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
               QString::number(ann.number));
}

void AnnotationCanvas::_draw_crop_preview(QPainter& p, const Annotation& ann) const {
    if (ann.points.size() < 2) return;
    const QRectF r = normalized_rect(ann.points.front(), ann.points.back());
    const double w = screenshot.width(), h = screenshot.height();
    const double right = r.left() + r.width(), bottom = r.top() + r.height();

    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    // The four shades meet without overlapping, as an overlap would be darkened twice. For a 100
    // by 80 capture and a crop of 50 by 40 at (20, 10): 100 by 10 above, 100 by 30 below, 20 by 40
    // left and 30 by 40 right.
    p.drawRect(QRectF(0, 0, w, r.top()));
    p.drawRect(QRectF(0, bottom, w, h - bottom));
    p.drawRect(QRectF(0, r.top(), r.left(), r.height()));
    p.drawRect(QRectF(right, r.top(), w - right, r.height()));

    // Divided by the zoom because the painter multiplies it back: at zoom 0.5 the pen is 4 image
    // pixels, which is 2 on screen.
    p.setPen(make_pen(WHITE, 2 / _zoom, Qt::SquareCap, Qt::BevelJoin, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawRect(r);

    const QString label = QStringLiteral("%1 \u00D7 %2")
                              .arg(static_cast<int>(r.width()))
                              .arg(static_cast<int>(r.height()));
    QFont font(QStringLiteral("Segoe UI"));
    // Truncated to whole points, so zoom 2 gives 4; beyond zoom 9 the size stays at 1.
    font.setPointSize(std::max(1, static_cast<int>(9 / _zoom)));
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    const int box_w = fm.horizontalAdvance(label) + 12;
    const int box_h = fm.height() + 6;
    const int box_x = static_cast<int>(r.x()) + 4;
    int box_y = static_cast<int>(r.y()) - box_h - 4;
    if (box_y < 0) box_y = static_cast<int>(r.y()) + 4; // no room above: inside the rectangle
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 180));
    p.drawRoundedRect(QRectF(box_x, box_y, box_w, box_h), 3, 3);
    p.setPen(WHITE);
    // drawText at a point takes the baseline, here 5 above the bottom of the box; the 6 at the
    // left is half of the 12 added to the text's width.
    p.drawText(QPointF(box_x + 6, box_y + box_h - 5), label);
}

void AnnotationCanvas::_draw_selection(QPainter& p, const Annotation& ann) const {
    const QRectF box = _ann_bounding_rect(ann);
    if (!box.isNull()) {
        p.setBrush(Qt::NoBrush);
        // The RGB of SELECTION_BLUE written out again with its own alpha; a new selection colour
        // has to be changed in both places.
        p.setPen(make_pen(QColor(0, 120, 212, 140), SELECTION_BOX_PEN / _zoom, Qt::SquareCap,
                          Qt::BevelJoin, Qt::DashLine));
        p.drawRect(box);
    }
    const double radius = HANDLE_RADIUS / _zoom;
    for (const AnnotationHandle& handle : _get_handles(ann)) {
        p.setBrush(WHITE);
        p.setPen(make_pen(SELECTION_BLUE, HANDLE_PEN / _zoom));
        p.drawEllipse(handle.point, radius, radius);
    }
}

// Must cover everything _draw and _draw_selection paint for this annotation; anything larger drawn
// there needs a matching margin here, or a drag leaves traces behind.
QRect AnnotationCanvas::_selected_reach() const {
    if (!_has_valid_selection()) return {};
    const Annotation& ann = annotations[_selected_idx];
    const double z = _zoom;
    auto on_widget = [z](const QRectF& r) {
        return QRectF(r.x() * z, r.y() * z, r.width() * z, r.height() * z);
    };
    // Antialiasing may tint a pixel beyond each exact extent; the layer's own damage adds one
    // device pixel more.
    constexpr double AA = 2;
    QRectF reach = on_widget(ann_draw_bounds(ann, QRectF(QPointF(0, 0), screenshot.size())));
    const QRectF box = _ann_bounding_rect(ann);
    if (!box.isNull()) {
        // Half the pen lies outside the box, so the margin is 0.75 + 2 = 2.75. It is added after
        // scaling because the decoration keeps its screen size at every zoom.
        const double m = SELECTION_BOX_PEN / 2 + AA;
        reach |= on_widget(box).adjusted(-m, -m, m, m);
    }
    // Handle radius, the outer half of its pen (1) and the antialiasing margin (2); only the
    // centre is scaled by the zoom.
    const double r = HANDLE_RADIUS + HANDLE_PEN / 2 + AA;
    for (const AnnotationHandle& handle : _get_handles(ann)) {
        const QPointF c = handle.point * z;
        reach |= QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r);
    }
    // toAlignedRect rounds outwards, so no partly covered pixel is lost.
    return reach.toAlignedRect().adjusted(-1, -1, 1, 1);
}
