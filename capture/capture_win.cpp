// The whole virtual desktop on Windows: one GDI copy of all monitors when there are two or more;
// a single screen goes through Qt's own grab.
#include "capture/capture_desktop.h"

#include "capture/gdi_capture_win32.h"

std::optional<QPixmap> grab_virtual_desktop(const QList<QScreen*>& screens) {
    if (screens.size() < 2) return std::nullopt;
    std::optional<GdiDesktopImage> desktop = gdi_capture_virtual_desktop();
    if (!desktop) return std::nullopt;
    const QImage view(desktop->bgra.data(), desktop->width, desktop->height, desktop->width * 4,
                      QImage::Format_ARGB32);
    // The view borrows the buffer, which dies with this call: the pixmap gets its own copy.
    QPixmap pixmap = QPixmap::fromImage(view.copy());
    if (pixmap.isNull()) return std::nullopt;
    return pixmap;
}
