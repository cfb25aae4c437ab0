// capture_screen() and the platform-neutral pieces it falls back on.
#include "capture/capture.h"

#include "base/log.h"
#include "capture/capture_desktop.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

QRect bounding_box(const std::vector<QRect>& rects) {
    QRect box;
    for (const QRect& r : rects)
        box = box.united(r);
    return box;
}

QImage compose_desktop(const std::vector<ScreenPiece>& pieces) {
    std::vector<QRect> rects;
    rects.reserve(pieces.size());
    for (const ScreenPiece& piece : pieces)
        rects.push_back(piece.physical);
    const QRect box = bounding_box(rects);
    if (box.isEmpty()) return {};
    QImage desktop(box.size(), QImage::Format_RGB32);
    if (desktop.isNull()) return {};
    desktop.fill(Qt::black);
    QPainter painter(&desktop);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    for (const ScreenPiece& piece : pieces) {
        QImage image = piece.image;
        // Pieces are physical pixels already; a ratio other than 1 would make QPainter shrink them.
        image.setDevicePixelRatio(1.0);
        painter.drawImage(piece.physical.topLeft() - box.topLeft(), image);
    }
    return desktop;
}

QPixmap grab_whole_screen(QScreen* screen) {
    if (!screen) return {};
    QPixmap pixmap = screen->grabWindow(0);
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

QPixmap grab_screens_separately(const QList<QScreen*>& screens) {
    std::vector<ScreenPiece> pieces;
    for (QScreen* screen : screens) {
        QImage image = grab_whole_screen(screen).toImage();
        if (image.isNull()) continue;
        // Qt keeps a screen's native top-left corner and divides only its size by the scale
        // factor, so the corner plus the grab's physical size is the screen's physical rectangle.
        pieces.push_back({QRect(screen->geometry().topLeft(), image.size()), std::move(image)});
    }
    QPixmap pixmap = QPixmap::fromImage(compose_desktop(pieces));
    pixmap.setDevicePixelRatio(1.0);
    return pixmap;
}

QPixmap capture_screen() {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) {
        qCWarning(lc_kestrova) << "capture: no screen to grab";
        return {};
    }
    try {
        if (std::optional<QPixmap> desktop = grab_virtual_desktop(screens);
            desktop && !desktop->isNull()) {
            desktop->setDevicePixelRatio(1.0);
            return *desktop;
        }
    } catch (const std::exception& error) {
        qCWarning(lc_kestrova) << "capture: whole-desktop grab failed:" << error.what();
    }
    return grab_whole_screen(screens.first());
}
