/*
 * Draws one small tool icon in a square of side s at (x, y), picked by comparing the tool's name.
 * A name that matches none draws nothing, and pen, brush and font stay as the chosen branch left
 * them.
 */
#include "onboarding/tutorial_illustrations.h"

#include <QPainter>
#include <QPainterPath>

void PageIllustration::_draw_mini_tool(QPainter& p, const QString& tool, int x, int y, int s,
                                       const QColor& c) {
    const qreal m = 3;
    // At the toolbar's size of 18 these are (x + 3, y + 15) and (x + 15, y + 3).
    const QPointF low_left(x + m, y + s - m), high_right(x + s - m, y + m);
    p.setPen(QPen(c, 1.5));
    p.setBrush(Qt::NoBrush);

    if (tool == QLatin1String("arrow")) {
        p.drawLine(low_left, high_right);
        p.drawLine(high_right, QPointF(x + s - 5, y + m));
    } else if (tool == QLatin1String("pen")) {
        QPainterPath curve(QPointF(x + m, y + 0.7 * s));
        curve.cubicTo(x + 0.4 * s, y + m, x + 0.6 * s, y + s - m, x + s - m, y + 0.3 * s);
        p.drawPath(curve);
    } else if (tool == QLatin1String("rect")) {
        p.drawRect(QRectF(x + m, y + m + 2, s - 2 * m, s - 2 * m - 4));
    } else if (tool == QLatin1String("line")) {
        p.drawLine(low_left, high_right);
    } else if (tool == QLatin1String("ellipse")) {
        p.drawEllipse(QRectF(x + m, y + m + 2, s - 2 * m, s - 2 * m - 4));
    } else if (tool == QLatin1String("marker")) {
        p.setPen(QPen(c, 4, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(low_left, high_right);
    } else if (tool == QLatin1String("text")) {
        p.setFont(QFont(QStringLiteral("Arial"), 8));
        p.drawText(QRect(x, y, s, s), Qt::AlignCenter, QStringLiteral("A"));
    } else if (tool == QLatin1String("blur")) {
        p.setPen(QPen(c, 1));
        // These offsets do not scale with s; at 18 the lines lie at y + 6, y + 10 and y + 14.
        for (const qreal dy : {3.0, 7.0, 11.0})
            p.drawLine(QPointF(x + m + 2, y + m + dy), QPointF(x + s - m - 2, y + m + dy));
    } else if (tool == QLatin1String("crop")) {
        p.drawLine(QPointF(x + m + 3, y + m), QPointF(x + m + 3, y + s - m - 3));
        p.drawLine(QPointF(x + m, y + s - m - 3), QPointF(x + s - m - 3, y + s - m - 3));
    } else if (tool == QLatin1String("number")) {
        // The fill stays in the brush after the return, so a caller that draws on must set its
        // own.
        p.setBrush(c);
        p.drawEllipse(QRectF(x + m, y + m, s - 2 * m, s - 2 * m));
        p.setPen(QColor(30, 30, 40));
        p.setFont(QFont(QStringLiteral("Arial"), 7, QFont::Bold));
        p.drawText(QRect(x, y, s, s), Qt::AlignCenter, QStringLiteral("1"));
    }
}
