#include "onboarding/tutorial_illustrations.h"

#include <QPainter>

#include <cmath>

namespace {

void paint_card_background(QPainter& p, QSize size) {
    p.setPen(QPen(CARD_BORDER, 1));
    p.setBrush(BG_CARD);
    p.drawRoundedRect(QRect(QPoint(0, 0), size), 8, 8);
}

QColor with_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

} // namespace

TutorialCard::TutorialCard(const QString& lead, const QString& title, const QString& description,
                           const QColor& accent, QWidget* parent)
    : QWidget(parent), _lead(lead), _title(title), _description(description), _accent(accent) {}

void TutorialCard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p, size());
}

FeatureCard::FeatureCard(const QString& icon_text, const QString& title, const QString& description,
                         const QColor& accent, QWidget* parent)
    : TutorialCard(icon_text, title, description, accent, parent) {
    setMinimumSize(160, 110);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(110);
}

void FeatureCard::paint(QPainter& p, QSize size) const {
    const int w = size.width();
    p.setRenderHint(QPainter::Antialiasing);
    paint_card_background(p, size);

    p.setPen(Qt::NoPen);
    p.setBrush(with_alpha(_accent, 35));
    p.drawEllipse(QPoint(24, 28), 18, 18);

    // A word such as "Shift" is wider than the square around the disc and is cut to it.
    p.setPen(_accent);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 14, QFont::Bold));
    p.drawText(QRect(6, 10, 36, 36), Qt::AlignCenter, _lead);

    p.setPen(TEXT_WHITE);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    p.drawText(QRect(52, 12, w - 62, 22), Qt::AlignLeft | Qt::AlignVCenter, _title);

    p.setPen(TEXT_SECONDARY);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 9));
    p.drawText(QRect(52, 36, w - 62, 60), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               _description);
}

HotkeyBadge::HotkeyBadge(const QString& keys, const QString& label, const QString& description,
                         const QColor& accent, QWidget* parent)
    : TutorialCard(keys, label, description, accent, parent) {
    setFixedHeight(72);
}

QRect HotkeyBadge::key_cap_rect(const QPainter& p, const QString& keys, int h) {
    const int kw = p.fontMetrics().horizontalAdvance(keys) + 18;
    // Rounded down also for a badge squeezed below the cap's height.
    const int top = static_cast<int>(std::floor((h - 26) / 2.0));
    return {14, top, kw, 26};
}

void HotkeyBadge::paint(QPainter& p, QSize size) const {
    const int w = size.width();
    p.setRenderHint(QPainter::Antialiasing);
    paint_card_background(p, size);

    p.setFont(QFont(QStringLiteral("Consolas"), 10, QFont::Bold));
    const QRect cap = key_cap_rect(p, _lead, size.height());
    p.setPen(QPen(_accent, 1));
    p.setBrush(with_alpha(_accent, 40));
    p.drawRoundedRect(cap, 4, 4);
    p.drawText(cap, Qt::AlignCenter, _lead);

    const int tx = cap.right() + 16;
    p.setPen(TEXT_WHITE);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold));
    p.drawText(QRect(tx, 12, w - tx - 10, 22), Qt::AlignLeft | Qt::AlignVCenter, _title);

    p.setPen(TEXT_SECONDARY);
    p.setFont(QFont(QStringLiteral("Segoe UI"), 9));
    p.drawText(QRect(tx, 34, w - tx - 10, 22), Qt::AlignLeft | Qt::AlignVCenter, _description);
}
