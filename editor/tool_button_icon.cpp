/*
 * Paints a tool's icon onto a transparent square pixmap, choosing the strokes by comparing the
 * tool name with fixed strings. A shared setup gives the painter its colour and a starting pen,
 * and the matching branch then adjusts pen, brush or font for its own shape. A name that matches
 * no branch draws nothing, which leaves the icon blank.
 */
#include "editor/tool_button.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
// The painter's pen can only be read, not changed in place, so a copy is altered and set again;
// its colour and style carry over.
void set_pen_width(QPainter& p, qreal width) {
    QPen pen = p.pen();
    pen.setWidthF(width);
    p.setPen(pen);
}

void draw_centred_text(QPainter& p, int size, const QFont& font, const QString& text) {
    p.setFont(font);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, text);
}

QFont arial(int points, bool bold) {
    QFont font("Arial", points);
    font.setBold(bold);
    return font;
}
} // namespace

QIcon _make_tool_icon(const QString& tool, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 1.8));
    const qreal m = 3;
    // With the default size of 22, s is 22 - 2 * 3 = 16 and the shapes span 3 to 19. Offsets such
    // as m + 7 are fixed pixels and do not scale with size.
    const qreal s = size - 2 * m;

    if (tool == "arrow") {
        set_pen_width(p, 2);
        p.drawLine(QPointF(m + 2, m + s - 2), QPointF(m + s - 2, m + 2));
        // At size 22 the tip is at (17, 5), and the two barbs end at (12, 5) and (17, 10).
        p.drawLine(QPointF(m + s - 2, m + 2), QPointF(m + s - 7, m + 2));
        p.drawLine(QPointF(m + s - 2, m + 2), QPointF(m + s - 2, m + 7));
    } else if (tool == "line") {
        set_pen_width(p, 2.5);
        p.drawLine(QPointF(m, m + s), QPointF(m + s, m));
    } else if (tool == "rect") {
        set_pen_width(p, 2);
        p.drawRect(QRectF(m + 1, m + 2, s - 2, s - 4));
    } else if (tool == "ellipse") {
        set_pen_width(p, 2);
        p.drawEllipse(QRectF(m + 1, m + 2, s - 2, s - 4));
    } else if (tool == "pen") {
        set_pen_width(p, 2);
        QPainterPath path(QPointF(m, m + 0.7 * s));
        path.cubicTo(QPointF(m + 0.3 * s, m), QPointF(m + 0.6 * s, m + s),
                     QPointF(m + s, m + 0.3 * s));
        p.drawPath(path);
    } else if (tool == "marker") {
        p.setPen(QPen(color, 5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(m + 1, m + s - 1), QPointF(m + s - 1, m + 1));
    } else if (tool == "text") {
        draw_centred_text(p, size, arial(11, false), "Aa");
    } else if (tool == "textbold") {
        set_pen_width(p, 2);
        draw_centred_text(p, size, arial(11, true), "Aa");
    } else if (tool == "blur") {
        set_pen_width(p, 1.5);
        QColor fill = color;
        // Only the fill becomes translucent, 50 of 255; the outline keeps the pen's full colour.
        fill.setAlpha(50);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(m + 1, m + 1, s - 2, s - 2), 3, 3);
        p.setBrush(Qt::NoBrush);
        set_pen_width(p, 1);
        for (qreal y : {m + 5, m + 9, m + 13})
            p.drawLine(QPointF(m + 4, y), QPointF(m + s - 4, y));
    } else if (tool == "crop") {
        set_pen_width(p, 2);
        p.drawLine(QPointF(m + 4, m), QPointF(m + 4, m + s - 4));
        p.drawLine(QPointF(m, m + s - 4), QPointF(m + s - 4, m + s - 4));
        p.drawLine(QPointF(m + s - 4, m + 4), QPointF(m + s - 4, m + s));
        p.drawLine(QPointF(m + 4, m + 4), QPointF(m + s, m + 4));
    } else if (tool == "number") {
        set_pen_width(p, 1.5);
        p.setBrush(color);
        p.drawEllipse(QRectF(m + 1, m + 1, s - 2, s - 2));
        p.setBrush(Qt::NoBrush);
        // The digit needs its own dark pen, since in the disc's colour it would not show.
        p.setPen(QPen(QColor(40, 40, 40), 1));
        draw_centred_text(p, size, arial(9, true), "1");
    }
    p.end();
    return QIcon(pixmap);
}
