/*
 * Paints one of six vector pictures, chosen by page number, in a widget with a nominal height of
 * 200 px. paintEvent opens a painter and hands it to paint, which scales a shortened widget, works
 * out the centre and calls the matching drawing function. Those functions are static and place
 * their shapes at fixed offsets from the centre; only the toolbar drawing looks at the width. Pen,
 * brush and font carry over from step to step, so the order of the set calls within a drawing
 * matters.
 */
#include "onboarding/tutorial_illustrations.h"

#include "settings/builtin_server.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

const QColor FRAME_GREY{80, 80, 100};
const QColor SAMPLE_RED{255, 59, 48};
const QColor SAMPLE_BLUE{0, 122, 255};

QColor rgba(int r, int g, int b, int a) {
    return QColor(r, g, b, a);
}

// Rounds towards minus infinity, where integer division rounds towards zero: 857 gives 428, and -3
// gives -2 rather than -1.
int floor_half(int value) {
    return static_cast<int>(std::floor(value / 2.0));
}

QPen round_pen(const QColor& colour, qreal width) {
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap);
}

// The top-left of the upload drawing's copy sign.
QPoint copy_sign_origin(int cx, int cy) {
    return {cx + 70, cy + 42};
}

} // namespace

// The host comes without scheme, port or path. An empty origin, or one written without a scheme so
// that QUrl reads it as a path, gives an empty host and therefore the placeholder.
QString sample_link_host() {
    const Deployment deployment = load_deployment();
    const QString host = QUrl(QString::fromStdString(deployment.origin)).host();
    return host.isEmpty() ? QString::fromLatin1(SAMPLE_LINK_PLACEHOLDER_HOST) : host;
}

// The host is read once and kept, so a deployment changed later does not show until the widget is
// built again.
PageIllustration::PageIllustration(int page_id, QWidget* parent)
    : QWidget(parent), _page_id(page_id) {
    setFixedHeight(HEIGHT);
    // Only the upload drawing names the host; the others need no deployment lookup.
    if (page_id == 4) _link_host = sample_link_host();
}

// The lower bound keeps the height positive, which paint needs in order to scale; the upper bound
// means the picture is shrunk but not enlarged.
void PageIllustration::set_scaled_height(int height) {
    setFixedHeight(std::clamp(height, 1, HEIGHT));
}

// The painter comes back with its scale, render hint, pen, brush and font changed, so a caller
// that goes on drawing has to save and restore it. A page number outside 0 to 5 paints nothing.
void PageIllustration::paint(QPainter& p, QSize size) const {
    int w = size.width(), h = size.height();
    if (h > 0 && h < HEIGHT) {
        // Drawn at its own height and as wide as it then needs to be to span the widget.
        const qreal scale = qreal(h) / HEIGHT;
        // For a 600 x 140 widget the scale is 0.7 and the width becomes 857 logical pixels. The
        // centre must be computed after this, from the new w and h: here (428, 100).
        p.scale(scale, scale);
        w = qRound(w / scale);
        h = HEIGHT;
    }
    const int cx = floor_half(w), cy = floor_half(h);
    p.setRenderHint(QPainter::Antialiasing);
    switch (_page_id) {
    case 0:
        _draw_welcome(p, w, h, cx, cy);
        break;
    case 1:
        _draw_capture(p, w, h, cx, cy);
        break;
    case 2:
        _draw_tools(p, w, h, cx, cy);
        break;
    case 3:
        _draw_protips(p, w, h, cx, cy);
        break;
    case 4:
        _draw_upload(p, w, h, cx, cy, _link_host);
        break;
    case 5:
        _draw_ready(p, w, h, cx, cy);
        break;
    default:
        break;
    }
}

void PageIllustration::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, size());
}

void PageIllustration::_draw_welcome(QPainter& p, int, int, int cx, int cy) {
    QRadialGradient glow(cx, cy, 90);
    glow.setColorAt(0.0, rgba(0, 120, 212, 50));
    glow.setColorAt(0.5, rgba(0, 120, 212, 15));
    glow.setColorAt(1.0, rgba(0, 120, 212, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPoint(cx, cy), 90, 90);

    const QRect tile(cx - 36, cy - 36, 72, 72);
    QLinearGradient fill(tile.topLeft(), tile.bottomRight());
    fill.setColorAt(0.0, QColor(0, 130, 230));
    fill.setColorAt(1.0, QColor(0, 90, 180));
    p.setBrush(fill);
    p.drawRoundedRect(tile, 16, 16);

    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 36, QFont::Bold));
    p.drawText(tile, Qt::AlignCenter, QStringLiteral("K"));

    p.setPen(Qt::NoPen);
    // Eight dots 45 degrees apart on a circle of radius 62. The diagonal ones lie about 43 px out
    // on both axes, clear of the tile's half width of 36. The alpha cycles through 60, 90 and 120.
    for (int i = 0; i < 8; ++i) {
        const double angle = i * std::numbers::pi / 4;
        const int x = static_cast<int>(cx + 62 * std::cos(angle));
        const int y = static_cast<int>(cy + 62 * std::sin(angle));
        p.setBrush(rgba(0, 120, 212, 60 + 30 * (i % 3)));
        p.drawEllipse(QPoint(x, y), 3, 3);
    }
}

void PageIllustration::_draw_capture(QPainter& p, int, int, int cx, int cy) {
    p.setPen(QPen(FRAME_GREY, 2));
    p.setBrush(QColor(30, 30, 42));
    p.drawRoundedRect(QRect(cx - 60, cy - 50, 120, 80), 6, 6);

    const QRect screen(cx - 54, cy - 44, 108, 68);
    QLinearGradient fill(screen.topLeft(), screen.bottomRight());
    fill.setColorAt(0.0, QColor(25, 30, 45));
    fill.setColorAt(1.0, QColor(20, 25, 35));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRect(screen);

    const QPoint centre = screen.center();
    p.setPen(QPen(ACCENT, 1.5, Qt::DashLine));
    p.drawLine(QPoint(centre.x(), screen.top()), QPoint(centre.x(), screen.bottom()));
    p.drawLine(QPoint(screen.left(), centre.y()), QPoint(screen.right(), centre.y()));

    const QRect selection(centre.x() - 20, centre.y() - 14, 40, 28);
    p.setPen(QPen(ACCENT, 1.5));
    p.setBrush(rgba(0, 120, 212, 25));
    p.drawRect(selection);

    p.setPen(QPen(ACCENT, 2));
    p.setBrush(Qt::white);
    for (const QPoint& corner : {selection.topLeft(), selection.topRight(), selection.bottomLeft(),
                                 selection.bottomRight()})
        p.drawEllipse(corner, 3, 3);

    // The frame's lower edge, cy - 50 + 80, from which the stand hangs.
    const int b = cy + 30;
    p.setPen(QPen(FRAME_GREY, 2));
    p.drawLine(cx - 8, b, cx + 8, b);
    p.drawLine(cx, b, cx, b + 12);
    p.drawLine(cx - 16, b + 12, cx + 16, b + 12);
}

// Leaves 40 px free on both sides until the bar reaches its limit of 340, at a width of 420; a
// width of 300 gives 220.
QRect PageIllustration::tools_bar_rect(int w, int cx, int cy) {
    const int tw = std::min(w - 80, 340);
    return {cx - floor_half(tw), cy - 18, tw, 36};
}

// Takes 20 px off each end and divides the rest by the ten icons: a bar of 340 gives 30 px, one of
// 220 gives 18, the icon size itself.
double PageIllustration::tools_icon_spacing(int bar_width) {
    return (bar_width - 40) / 10.0;
}

void PageIllustration::_draw_tools(QPainter& p, int w, int, int cx, int cy) {
    const QRect bar = tools_bar_rect(w, cx, cy);
    p.setPen(QPen(QColor(60, 60, 70), 1));
    p.setBrush(QColor(42, 42, 42));
    p.drawRoundedRect(bar, 8, 8);

    // The names are those _draw_mini_tool compares with, and their number must match the loop
    // below and the divisor in tools_icon_spacing.
    static const char* const tools[] = {"arrow",  "pen",  "rect", "line", "ellipse",
                                        "marker", "text", "blur", "crop", "number"};
    const double spacing = tools_icon_spacing(bar.width());
    for (int i = 0; i < 10; ++i) {
        const int x = static_cast<int>(bar.left() + 20 + i * spacing);
        const int y = bar.top() + 9;
        QColor colour(180, 180, 200);
        if (i == 3) {
            p.setPen(Qt::NoPen);
            p.setBrush(ACCENT);
            p.drawRoundedRect(QRect(x - 3, y - 3, 24, 24), 4, 4);
            colour = Qt::white;
        }
        _draw_mini_tool(p, QString::fromLatin1(tools[i]), x, y, 18, colour);
    }

    p.setPen(QPen(SAMPLE_RED, 2));
    p.drawLine(cx - 60, cy + 40, cx - 20, cy + 60);
    p.drawLine(cx - 20, cy + 60, cx - 28, cy + 54);
    p.drawLine(cx - 20, cy + 60, cx - 26, cy + 64);

    p.setPen(QPen(SAMPLE_BLUE, 2));
    // Needed because the last icon, the number, leaves its fill colour in the brush, which would
    // otherwise fill this rectangle.
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(cx + 10, cy + 38, 50, 30));
}

void PageIllustration::_draw_protips(QPainter& p, int, int, int cx, int cy) {
    const QRect cap(cx - 70, cy - 18, 52, 36);
    p.setPen(QPen(FRAME_GREY, 1.5));
    p.setBrush(QColor(50, 50, 65));
    p.drawRoundedRect(cap, 6, 6);
    p.setPen(TEXT_WHITE);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::Bold));
    p.drawText(cap, Qt::AlignCenter, QStringLiteral("Shift"));

    p.setPen(TEXT_MUTED);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 16));
    p.drawText(QRect(cx - 14, cy - 18, 20, 36), Qt::AlignCenter, QStringLiteral("+"));

    const QRect drag(cx + 10, cy - 18, 42, 36);
    p.setPen(QPen(FRAME_GREY, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(drag, 6, 6);
    p.setPen(TEXT_WHITE);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 9, QFont::Bold));
    p.drawText(drag, Qt::AlignCenter, QStringLiteral("Drag"));

    // No font is set for this caption: it uses the 9 pt bold of the Drag key above.
    p.setPen(QPen(ACCENT, 1));
    p.drawText(QRect(cx - 80, cy - 60, 160, 20), Qt::AlignCenter,
               QStringLiteral("= Perfect straight line"));

    p.setPen(round_pen(SAMPLE_RED, 3));
    p.drawLine(cx - 60, cy + 40, cx + 60, cy + 40);
    p.setPen(round_pen(SAMPLE_BLUE, 3));
    p.drawLine(cx - 60, cy + 70, cx + 10, cy + 20);
    p.setPen(QPen(TEXT_MUTED, 1, Qt::DashLine));
    p.drawLine(cx - 60, cy + 70, cx + 60, cy + 70);

    p.setPen(TEXT_MUTED);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 8));
    p.drawText(QPoint(cx - 30, cy + 82), QStringLiteral("45\u00b0"));
}

void PageIllustration::_draw_upload(QPainter& p, int, int, int cx, int cy, const QString& host) {
    QPainterPath cloud(QPointF(cx - 40, cy + 10));
    cloud.cubicTo(cx - 55, cy + 10, cx - 55, cy - 10, cx - 40, cy - 15);
    cloud.cubicTo(cx - 40, cy - 35, cx - 15, cy - 40, cx - 5, cy - 30);
    cloud.cubicTo(cx + 5, cy - 42, cx + 30, cy - 38, cx + 35, cy - 22);
    cloud.cubicTo(cx + 55, cy - 22, cx + 55, cy, cx + 42, cy + 10);
    cloud.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(rgba(0, 120, 212, 25));
    p.drawPath(cloud);
    p.setPen(QPen(ACCENT, 2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(cloud);

    // The shaft reaches below the cloud, as if the file were rising into it.
    p.setPen(round_pen(ACCENT_LIGHT, 3));
    p.drawLine(cx, cy + 30, cx, cy - 5);
    p.drawLine(cx, cy - 5, cx - 10, cy + 5);
    p.drawLine(cx, cy - 5, cx + 10, cy + 5);

    p.setPen(TEXT_MUTED);
    // fit_sample_link is an argument of drawText, so it runs first and leaves its chosen font on
    // the painter, ready for the text.
    const QRect link_box = sample_link_rect(cx, cy);
    p.drawText(link_box, Qt::AlignCenter,
               fit_sample_link(p, host + QLatin1String(SAMPLE_LINK_PATH), link_box.width()));

    const QPoint copy_sign = copy_sign_origin(cx, cy);
    const int bx = copy_sign.x(), by = copy_sign.y();
    p.setPen(QPen(SUCCESS_GREEN, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(bx, by, 14, 16));
    p.drawRect(QRect(bx + 3, by - 3, 14, 16));
    p.setPen(SUCCESS_GREEN);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 7));
    p.drawText(QRect(bx + 18, by, 40, 16), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Copied!"));
}

// The copy sign starts at cx + 70, so the width is 70 - 4 + 100 = 166 px. Taking it from
// copy_sign_origin keeps the two apart if the sign is moved.
QRect PageIllustration::sample_link_rect(int cx, int cy) {
    const int left = cx - 100;
    return {left, cy + 45, copy_sign_origin(cx, cy).x() - 4 - left, 20};
}

// The metrics are the painter's own, so the font has to be set before each test. The size goes 9,
// 8.5, 8, 7.5, 7; std::max lands exactly on the minimum, which ends the loop after five tries at
// most.
QString PageIllustration::fit_sample_link(QPainter& p, const QString& link, int width) {
    QFont font(QStringLiteral("Consolas"), 9);
    while (true) {
        p.setFont(font);
        if (p.fontMetrics().horizontalAdvance(link) <= width ||
            font.pointSizeF() <= SAMPLE_LINK_MIN_POINT_SIZE)
            break;
        font.setPointSizeF(std::max(font.pointSizeF() - 0.5, SAMPLE_LINK_MIN_POINT_SIZE));
    }
    // A host too long even then keeps both its ends: the start of the host and the file name.
    return p.fontMetrics().elidedText(link, Qt::ElideMiddle, width);
}

void PageIllustration::_draw_ready(QPainter& p, int, int, int cx, int cy) {
    // Raised by 10 px to make room for the two text lines, which end at oy + 90, or 180 of the 200
    // px.
    const int ox = cx, oy = cy - 10;
    QRadialGradient glow(ox, oy, 70);
    glow.setColorAt(0.0, rgba(76, 217, 100, 40));
    glow.setColorAt(0.6, rgba(76, 217, 100, 10));
    glow.setColorAt(1.0, rgba(76, 217, 100, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(QPoint(ox, oy), 70, 70);

    p.setPen(QPen(SUCCESS_GREEN, 3));
    p.setBrush(rgba(76, 217, 100, 20));
    p.drawEllipse(QPoint(ox, oy), 38, 38);

    // The ring's brush stays set, so the check's open path also tints the triangle it encloses.
    QPainterPath check(QPointF(ox - 16, oy - 10));
    check.lineTo(ox - 4, oy + 2);
    check.lineTo(ox + 18, oy - 20);
    p.setPen(QPen(SUCCESS_GREEN, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(check);

    p.setPen(TEXT_MUTED);
    p.setFont(QFont(QStringLiteral("Consolas"), 10));
    // The combination is literal text here and again in PAGES, so a changed default has to be
    // edited in both places.
    p.drawText(QRect(ox - 80, oy + 50, 160, 20), Qt::AlignCenter, QStringLiteral("Ctrl+Alt+5"));
    p.setPen(TEXT_SECONDARY);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 9));
    p.drawText(QRect(ox - 100, oy + 70, 200, 20), Qt::AlignCenter,
               QStringLiteral("to take your first screenshot"));
}
