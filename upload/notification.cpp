/*
 * Builds the upload toasts and runs them from slide-in to deletion. The three `show_` functions
 * word a message and pass it to `show_toast`, which creates a parentless widget and starts it. The
 * slide and the display timer start together; the timer leads to `_dismiss`, whose fade ends in
 * `close()`, and a click closes the toast directly. Closing deletes the widget, and its
 * animations, effect and labels go with it as children.
 */
#include "upload/notification.h"

#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace {
struct IconLook {
    char32_t glyph;
    const char* color;
    const char* disc;
};

// Any type other than "success" and "error", such as "uploading", gets the blue arrow.
IconLook icon_look(const QString& icon_type) {
    if (icon_type == "success") return {U'\u2713', "#4cd964", "#2a3a2a"};
    if (icon_type == "error") return {U'\u2717', "#ff3b30", "#3a2a2a"};
    return {U'\u2191', "#007aff", "#2a2a3a"};
}

// Cuts by characters, not UTF-16 units, so a cut never splits a character in two.
QString first_chars(const QString& text, int count) {
    // One entry per code point: an emoji that takes two UTF-16 units counts as one here.
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= count) return text;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), count);
}

// The counterpart of `first_chars`: skips `size - count` code points, so 60 characters with a
// count of 25 start at index 35.
QString last_chars(const QString& text, int count) {
    const QList<uint> chars = text.toUcs4();
    if (chars.size() <= count) return text;
    return QString::fromUcs4(
        reinterpret_cast<const char32_t*>(chars.constData()) + chars.size() - count, count);
}

QLabel* plain_label(const QString& text, QWidget* parent) {
    // Server texts reach these labels: never interpret them as markup.
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The returned pointer does not own the toast, which deletes itself on closing.
ToastNotification* show_toast(const QString& title, const QString& message,
                              const QString& icon_type, int duration_ms) {
    auto* toast = new ToastNotification(title, message, icon_type, duration_ms);
    toast->show_animated();
    return toast;
}
} // namespace

ToastNotification::ToastNotification(const QString& title, const QString& message,
                                     const QString& icon_type, int duration_ms)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool),
      _duration_ms(duration_ms) {
    setObjectName("toast");
    // Leaves the window's corners see-through; `paintEvent` draws the rounded card, as there is no
    // background otherwise.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_ShowWithoutActivating);
    // The toast has no parent to delete it, so closing must; without this each toast would stay in
    // memory.
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(340, 80);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(12);

    const IconLook look = icon_look(icon_type);
    auto* icon = plain_label(QString::fromUcs4(&look.glyph, 1), this);
    icon->setObjectName("toast_icon");
    icon->setFixedSize(32, 32);
    icon->setAlignment(Qt::AlignCenter);
    // A radius of 16 is half of the fixed 32 pixel side, which turns the square label into a disc.
    icon->setStyleSheet(QString("color:%1;background:%2;font-size:22px;font-weight:bold;"
                                "border-radius:16px;padding:0px;")
                            .arg(look.color, look.disc));
    layout->addWidget(icon);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    text->setContentsMargins(0, 0, 0, 0);
    auto* title_label = plain_label(title, this);
    title_label->setObjectName("toast_title");
    QFont title_font("Segoe UI", 10);
    title_font.setBold(true);
    title_label->setFont(title_font);
    title_label->setStyleSheet("color:#ffffff;background:transparent;");
    auto* message_label = plain_label(message, this);
    message_label->setObjectName("toast_message");
    message_label->setFont(QFont("Segoe UI", 8));
    message_label->setStyleSheet("color:#aaaaaa;background:transparent;");
    message_label->setWordWrap(true);
    text->addWidget(title_label);
    text->addWidget(message_label);
    // The stretch gives the texts all the width the icon leaves: 340 less two margins of 16, the
    // icon's 32 and the gap of 12 is 264 pixels.
    layout->addLayout(text, 1);
}

void ToastNotification::show_animated() {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // `right()` and `bottom()` name the last pixel inside the area. For an area of 1920 by 1040 at
    // the origin they are 1919 and 1039, so the toast comes to rest at (1563, 943) and starts at y
    // 1049.
    const QPoint target(area.right() - width() - 16, area.bottom() - height() - 16);
    const QPoint start(target.x(), area.bottom() + 10);
    move(start);
    show();

    _slide = new QPropertyAnimation(this, "pos", this);
    _slide->setDuration(300);
    _slide->setEasingCurve(QEasingCurve::OutCubic);
    _slide->setStartValue(start);
    _slide->setEndValue(target);
    _slide->start();
    // Counted from the slide's start; bound to the toast, so a toast already gone is not touched.
    QTimer::singleShot(_duration_ms, this, &ToastNotification::_dismiss);
}

void ToastNotification::_dismiss() {
    // A fade already under way goes on; a second one would replace the effect that the first is
    // animating.
    if (_fade) return;
    // Set on the toast itself, the effect fades the labels together with the card.
    _opacity = new QGraphicsOpacityEffect(this);
    setGraphicsEffect(_opacity);
    _fade = new QPropertyAnimation(_opacity, "opacity", this);
    _fade->setDuration(400);
    _fade->setEasingCurve(QEasingCurve::InQuad);
    _fade->setStartValue(1.0);
    _fade->setEndValue(0.0);
    // The close at the end of the fade is also what deletes the toast.
    connect(_fade, &QPropertyAnimation::finished, this, &QWidget::close);
    _fade->start();
}

void ToastNotification::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(0, 0, width(), height()), 10, 10);
    p.fillPath(card, QColor(30, 30, 30, 240));
    p.setPen(QColor(60, 60, 60));
    p.drawPath(card);
}

// Closes at once, without the fade.
void ToastNotification::mousePressEvent(QMouseEvent*) {
    close();
}

QString shorten_url(const QString& url) {
    if (url.toUcs4().size() < 50) return url;
    // Gives 20 + 3 + 25 = 48 characters, so even a link of exactly 50 gets shorter.
    return first_chars(url, 20) + "..." + last_chars(url, 25);
}

ToastNotification* show_uploading() {
    // The 15 seconds are a limit of its own: showing a success or error toast does not close this
    // one.
    return show_toast("Uploading...", "Sending screenshot to server", "uploading", 15000);
}

ToastNotification* show_upload_success(const QString& url, long long elapsed_ms, bool link_copied) {
    // Zero, the default, stands for a time not given and leaves the figure out.
    const QString title =
        elapsed_ms != 0 ? QString("Uploaded (%1ms)").arg(elapsed_ms) : QString("Uploaded");
    // Without a link `link_copied` has no effect.
    const QString message = url.isEmpty()
                                ? QString::fromUtf8(UPLOAD_NO_LINK_MESSAGE)
                                : (link_copied ? "Link copied: " : "Link: ") + shorten_url(url);
    return show_toast(title, message, "success", 4000);
}

ToastNotification* show_upload_error(const QString& error) {
    // A figure stays on one line with the word after it ("after 0 ms", "3 retries").
    static const QRegularExpression figure_space(QStringLiteral("(\\d) (?=\\S)"));
    QString message = first_chars(error, 80);
    // Swaps one character for one, so the cut to 80 still holds. The lookahead does not consume
    // the next character, so in "5 3 times" both spaces are replaced.
    message.replace(figure_space, QStringLiteral("\\1") + QChar(0x00A0));
    return show_toast("Upload Failed", message, "error", 4000);
}
