#pragma once
// Helpers shared by the editor and capture-flow tests: the settings file, the upload toasts on
// screen, and pictures whose every pixel names its own position.

#include "settings/settings.h"
#include "upload/notification.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QString>

#include <functional>

namespace editor_test {

inline void write_settings(const std::function<void(SettingsRecord&)>& change) {
    SettingsRecord settings = load_settings();
    change(settings);
    save_settings(settings);
}

// Pixel (x, y) is rgb(x & 255, y & 255, (x >> 8) << 4 | (y >> 8)): unique up to 4096 x 4096.
inline QImage position_pattern(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = qRgb(x & 255, y & 255, ((x >> 8) << 4) | (y >> 8));
    }
    return image;
}

inline QList<ToastNotification*> visible_toasts() {
    QList<ToastNotification*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* toast = qobject_cast<ToastNotification*>(w); toast && toast->isVisible())
            found.append(toast);
    return found;
}

inline bool toast_says(const QWidget* toast, const QString& text) {
    for (const QLabel* label : toast->findChildren<QLabel*>())
        if (label->text() == text) return true;
    return false;
}

inline bool any_toast_says(const QString& text) {
    for (const ToastNotification* toast : visible_toasts())
        if (toast_says(toast, text)) return true;
    return false;
}

inline void close_all_toasts() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<ToastNotification*>(w)) w->close();
}

} // namespace editor_test
