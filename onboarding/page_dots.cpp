/*
 * Draws a centred row of page dots with the current one widened to a pill; set_current only stores
 * the index and schedules the repaint.
 */
#include "onboarding/tutorial.h"

#include "onboarding/tutorial_palette.h"

#include <QPainter>

#include <cmath>

PageDots::PageDots(int count, QWidget* parent) : QWidget(parent), _count(count) {
    setFixedHeight(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PageDots::set_current(int index) {
    _current = index;
    update();
}

void PageDots::paint(QPainter& p, QSize size) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Each dot is 8 px wide with an 8 px gap, hence the step of 16: six dots take 88 px and start
    // at x 106 in a width of 300.
    const int row = 8 * _count + 8 * (_count - 1);
    const int x0 = static_cast<int>(std::floor((size.width() - row) / 2.0));
    const int y = size.height() / 2;
    for (int i = 0; i < _count; ++i) {
        const int x = x0 + 16 * i;
        if (i == _current) {
            p.setBrush(ACCENT);
            // Reaches 4 px past the dot on both sides, which still leaves 4 px to each neighbour.
            p.drawRoundedRect(QRect(x - 4, y - 4, 16, 8), 4, 4);
        } else {
            p.setBrush(DOT_OFF);
            p.drawEllipse(QPoint(x + 4, y), 4, 4);
        }
    }
}

void PageDots::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, size());
}
