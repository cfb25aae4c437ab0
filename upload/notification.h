#pragma once
// Toasts: small dark cards that slide up into the bottom-right corner of the primary screen,
// stay a while without taking the focus, and fade away. They delete themselves when closed.

#include <QString>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPropertyAnimation;

class ToastNotification : public QWidget {
    Q_OBJECT
public:
    ToastNotification(const QString& title, const QString& message,
                      const QString& icon_type = QStringLiteral("success"), int duration_ms = 4000);

    // Places the toast below the primary screen's available area, shows it, slides it up and
    // starts the display time.
    void show_animated();

    int duration_ms() const { return _duration_ms; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void _dismiss();

    int _duration_ms;
    QPropertyAnimation* _slide = nullptr;
    QGraphicsOpacityEffect* _opacity = nullptr;
    QPropertyAnimation* _fade = nullptr;
};

// Each shows its toast and returns it. The toast may already be gone by the time the caller
// looks again (a click or its own fade deletes it): hold it through a QPointer.
ToastNotification* show_uploading();
// An empty `url` means the file was stored but the server has no public address for it.
// `link_copied` false (the user keeps the clipboard to themselves) shows the link without
// claiming it was copied.
ToastNotification* show_upload_success(const QString& url, long long elapsed_ms = 0,
                                       bool link_copied = true);
ToastNotification* show_upload_error(const QString& error);

// The link as the success toast shows it: whole below 50 characters, otherwise its first 20,
// "..." and its last 25.
QString shorten_url(const QString& url);

// The success toast's message when an upload has no link.
inline constexpr char UPLOAD_NO_LINK_MESSAGE[] =
    "Uploaded \u2014 no link: set a URL prefix for this server";
