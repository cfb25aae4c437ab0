/*
 * Paints the tutorial's two kinds of card and tells whether their texts fit. TutorialCard keeps
 * the texts and the accent colour, and its paintEvent passes the widget's size to paint. In both
 * cards, paint and texts_fit take fonts and rectangles from the same helpers, so the check
 * measures the layout that is drawn; keep it that way when moving or resizing a text.
 */
#include "onboarding/tutorial_illustrations.h"

#include <QPainter>

#include <cmath>

namespace {

// Leaves its pen and brush set on the painter, so callers choose their own colours afterwards.
void paint_card_background(QPainter& p, QSize size) {
    p.setPen(QPen(CARD_BORDER, 1));
    p.setBrush(BG_CARD);
    p.drawRoundedRect(QRect(QPoint(0, 0), size), 8, 8);
}

QColor with_alpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

QFont title_font() {
    return QFont(QStringLiteral("Segoe UI"), 11, QFont::DemiBold);
}

QFont description_font() {
    return QFont(QStringLiteral("Segoe UI"), 9);
}

QFont key_font() {
    return QFont(QStringLiteral("Consolas"), 10, QFont::Bold);
}

constexpr int FEATURE_TEXT_LEFT = 52;
constexpr int FEATURE_DESCRIPTION_FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

// Starts right of the disc and stops 10 px before the card's edge: at the minimum width of 160 the
// text gets 98 px.
QRect feature_title_rect(int w) {
    return {FEATURE_TEXT_LEFT, 12, w - 62, 22};
}

QRect feature_description_rect(int w) {
    return {FEATURE_TEXT_LEFT, 36, w - 62, 60};
}

QRect badge_label_rect(int tx, int w) {
    return {tx, 12, w - tx - 10, 22};
}

// Whether `text` drawn into `box` with `flags` needs no more room than the box has.
bool fits_in(const QFontMetrics& metrics, const QRect& box, int flags, const QString& text) {
    // Without wrapping, a text that is too long comes back wider than the box; with wrapping it
    // comes back taller, or wider if a single word is too long. Hence both dimensions are
    // compared.
    const QRect needed = metrics.boundingRect(box, flags, text);
    return needed.width() <= box.width() && needed.height() <= box.height();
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
    // Fixes the height alone; the minimum width of 160 set above still holds and the card can grow
    // sideways.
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
    // The square around the disc: centre (24, 28) and radius 18 span 6 to 42 across and 10 to 46
    // down.
    p.drawText(QRect(6, 10, 36, 36), Qt::AlignCenter, _lead);

    p.setPen(TEXT_WHITE);
    p.setFont(title_font());
    p.drawText(feature_title_rect(w), Qt::AlignLeft | Qt::AlignVCenter, _title);

    p.setPen(TEXT_SECONDARY);
    p.setFont(description_font());
    p.drawText(feature_description_rect(w), FEATURE_DESCRIPTION_FLAGS, _description);
}

// The metrics are made for `device`, because fonts sized in points take a different number of
// pixels at another resolution. The lead is not checked.
bool FeatureCard::texts_fit(QSize size, const QPaintDevice* device) const {
    const int w = size.width();
    return fits_in(QFontMetrics(title_font(), device), feature_title_rect(w),
                   Qt::AlignLeft | Qt::AlignVCenter, _title) &&
           fits_in(QFontMetrics(description_font(), device), feature_description_rect(w),
                   FEATURE_DESCRIPTION_FLAGS, _description);
}

HotkeyBadge::HotkeyBadge(const QString& keys, const QString& label, const QString& description,
                         const QColor& accent, QWidget* parent)
    : TutorialCard(keys, label, description, accent, parent) {
    setFixedHeight(72);
}

// Measures with the painter's current font, so the key font must be set first.
QRect HotkeyBadge::key_cap_rect(const QPainter& p, const QString& keys, int h) {
    return key_cap_rect(p.fontMetrics(), keys, h);
}

QRect HotkeyBadge::key_cap_rect(const QFontMetrics& metrics, const QString& keys, int h) {
    const int kw = metrics.horizontalAdvance(keys) + 18;
    // Rounded down also for a badge squeezed below the cap's height.
    const int top = static_cast<int>(std::floor((h - 26) / 2.0));
    return {14, top, kw, 26};
}

// `metrics` must belong to the description font. `flags` is always written, so it may not be null;
// the caller has to use it together with the returned box.
QRect HotkeyBadge::description_rect(const QFontMetrics& metrics, const QString& text, int tx,
                                    QSize size, int* flags) {
    const QRect line(tx, 34, size.width() - tx - 10, 22);
    *flags = Qt::AlignLeft | Qt::AlignVCenter;
    // With tx = 117 in a badge 300 px wide the line has 173 px: a text of 173 px stays on it, one
    // of 174 px wraps.
    if (metrics.horizontalAdvance(text) <= line.width()) return line;
    // Too narrow for one line: wrap onto a second one, down to 6 px above the bottom edge.
    *flags |= Qt::TextWordWrap;
    // At the badge's height of 72 this leaves 72 - 34 - 6 = 32 px.
    return {tx, line.top(), line.width(), size.height() - line.top() - 6};
}

void HotkeyBadge::paint(QPainter& p, QSize size) const {
    const int w = size.width();
    p.setRenderHint(QPainter::Antialiasing);
    paint_card_background(p, size);

    p.setFont(key_font());
    const QRect cap = key_cap_rect(p, _lead, size.height());
    p.setPen(QPen(_accent, 1));
    p.setBrush(with_alpha(_accent, 40));
    p.drawRoundedRect(cap, 4, 4);
    // Still uses the accent pen that outlined the cap.
    p.drawText(cap, Qt::AlignCenter, _lead);

    // right() is the cap's last pixel column: a cap 88 px wide ends at 101, so the texts start at
    // 117. texts_fit repeats this 16 and has to change with it.
    const int tx = cap.right() + 16;
    p.setPen(TEXT_WHITE);
    p.setFont(title_font());
    p.drawText(badge_label_rect(tx, w), Qt::AlignLeft | Qt::AlignVCenter, _title);

    p.setPen(TEXT_SECONDARY);
    p.setFont(description_font());
    int flags = 0;
    // The description font is already set here, as p.fontMetrics() reads the current one.
    const QRect box = description_rect(p.fontMetrics(), _description, tx, size, &flags);
    p.drawText(box, flags, _description);
}

// Goes through the same steps as paint with metrics in place of a painter. The cap is measured
// first because its width decides where the texts begin: longer keys leave less room for both the
// label and the description.
bool HotkeyBadge::texts_fit(QSize size, const QPaintDevice* device) const {
    const int tx =
        key_cap_rect(QFontMetrics(key_font(), device), _lead, size.height()).right() + 16;
    const QFontMetrics description(description_font(), device);
    int flags = 0;
    const QRect box = description_rect(description, _description, tx, size, &flags);
    return fits_in(QFontMetrics(title_font(), device), badge_label_rect(tx, size.width()),
                   Qt::AlignLeft | Qt::AlignVCenter, _title) &&
           fits_in(description, box, flags, _description);
}
