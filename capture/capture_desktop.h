#pragma once
// The pieces behind capture_screen(): the platform's whole-desktop grab, the per-screen fallback
// and the composition they share. Tests call them one by one.

#include <QImage>
#include <QList>
#include <QPixmap>
#include <QRect>

#include <optional>
#include <vector>

class QScreen;

// One screen's picture and where it lies on the virtual desktop, both in physical pixels.
struct ScreenPiece {
    QRect physical;
    QImage image;
};

// The bounding box of all pieces with each piece drawn at its place. Parts that no piece covers
// are opaque black, so the result never shows uninitialised memory.
QImage compose_desktop(const std::vector<ScreenPiece>& pieces);

// The bounding box of the rectangles (empty for none).
QRect bounding_box(const std::vector<QRect>& rects);

// One whole screen at its physical resolution with device pixel ratio 1.0.
QPixmap grab_whole_screen(QScreen* screen);

// Every screen grabbed on its own through Qt and placed at its physical position.
QPixmap grab_screens_separately(const QList<QScreen*>& screens);

// The platform's grab of the whole virtual desktop; nothing when it cannot be had here.
std::optional<QPixmap> grab_virtual_desktop(const QList<QScreen*>& screens);
