#include "capture/region_overlay.h"

#include "capture/region_selector.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>
#include <vector>

namespace {

QRect united(const std::vector<QRect>& rects) {
    QRect box;
    for (const QRect& r : rects)
        box = box.united(r);
    return box;
}

// Qt keeps a screen's native top-left corner and divides only its size by the scale factor, so
// the corner plus the physical size is the screen's rectangle in the platform's own pixels.
QRect physical_rect(const QScreen* screen) {
    const QRect g = screen->geometry();
    const qreal dpr = screen->devicePixelRatio();
    return QRect(g.topLeft(), QSize(qRound(g.width() * dpr), qRound(g.height() * dpr)));
}

} // namespace

std::optional<std::vector<QRect>> screen_parts(const QList<QScreen*>& screens,
                                               const QSize& picture) {
    if (screens.isEmpty() || picture.isEmpty()) return std::nullopt;
    std::vector<QRect> physical;
    std::vector<QRect> logical;
    for (const QScreen* screen : screens) {
        physical.push_back(physical_rect(screen));
        logical.push_back(screen->geometry());
    }
    // The X11 and Windows grabs: the bounding box of the screens in physical pixels.
    const QRect box = united(physical);
    if (box.size() == picture) {
        for (QRect& r : physical)
            r.translate(-box.topLeft());
        return physical;
    }
    // A compositor's picture of its logical desktop at one scale for all (a portal grab).
    const QRect logical_box = united(logical);
    const double k = double(picture.width()) / logical_box.width();
    if (std::abs(logical_box.height() * k - picture.height()) > 1.0) return std::nullopt;
    std::vector<QRect> parts;
    for (const QRect& g : logical) {
        const QPoint tl = g.topLeft() - logical_box.topLeft();
        const QRect r(QPoint(qRound(tl.x() * k), qRound(tl.y() * k)),
                      QSize(qRound(g.width() * k), qRound(g.height() * k)));
        parts.push_back(r.intersected(QRect(QPoint(0, 0), picture)));
    }
    return parts;
}

RegionOverlay::RegionOverlay(const QPixmap& screenshot, const QList<QScreen*>& screens)
    : _picture(screenshot) {
    QList<QScreen*> ordered = screens;
    if (QScreen* primary = QGuiApplication::primaryScreen(); ordered.removeOne(primary))
        ordered.prepend(primary);
    const auto parts = screen_parts(ordered, screenshot.size());
    if (!parts) {
        // A grab that does not show the screens as they lie: the whole picture on the primary
        // screen, as a single overlay always showed it.
        auto* window = new RegionSelector(screenshot);
        _windows.append(window);
        connect(window, &RegionSelector::region_selected, this, [this](const QPixmap& region) {
            if (_finished) return;
            _finished = true;
            emit region_selected(region);
        });
        connect(window, &RegionSelector::cancelled, this, [this] {
            if (_finished) return;
            _finished = true;
            emit cancelled();
        });
    } else {
        for (qsizetype i = 0; i < ordered.size(); ++i)
            _windows.append(new RegionSelector(screenshot, ordered[i], (*parts)[i], this));
    }
    for (qsizetype i = 0; i < _windows.size(); ++i)
        connect(_windows[i].data(), &QObject::destroyed, this, [this, i] {
            // A window deleted from outside ends the capture for every screen. It is half
            // destroyed by now: forgotten first, so that nothing calls it any more.
            _windows[i].clear();
            if (!_finished) _cancel();
        });
}

RegionOverlay::~RegionOverlay() {
    _finished = true;
    for (const QPointer<RegionSelector>& window : _windows)
        delete window.data();
}

void RegionOverlay::show() {
    // The primary screen's window last, so that it ends up on top and with the focus.
    for (qsizetype i = _windows.size() - 1; i >= 0; --i) {
        if (RegionSelector* window = _windows[i].data()) {
            window->showFullScreen();
            window->raise();
        }
    }
    if (RegionSelector* first = _windows.value(0).data()) first->activateWindow();
}

QList<RegionSelector*> RegionOverlay::windows() const {
    QList<RegionSelector*> out;
    if (_finished) return out;
    for (const QPointer<RegionSelector>& window : _windows)
        if (window) out.append(window.data());
    return out;
}

QRect RegionOverlay::selection() const {
    QRect box;
    for (const QPointer<RegionSelector>& window : _windows)
        if (window) box = box.united(window->selection_rect().translated(window->corner()));
    return box;
}

QRect RegionOverlay::picture_selection() const {
    QRect box;
    for (const QPointer<RegionSelector>& window : _windows) {
        if (!window) continue;
        const QRect local = window->selection_rect();
        if (local.isEmpty()) continue;
        box = box.united(window->picture_rect(local).translated(window->part().topLeft()));
    }
    return box;
}

QString RegionOverlay::size_label() const {
    const QRect picture = picture_selection();
    return QString("%1 \u00d7 %2").arg(picture.width()).arg(picture.height());
}

void RegionOverlay::_press(const QPoint& global) {
    if (_finished) return;
    _origin = _current = global;
    _selecting = true;
    _sync_windows();
}

void RegionOverlay::_move(const QPoint& global) {
    if (_finished || !_selecting) return;
    _current = global;
    _sync_windows();
}

void RegionOverlay::_release(const QPoint& global) {
    if (_finished || !_selecting) return;
    _selecting = false;
    _current = global;
    _sync_windows();
    const QRect chosen = selection();
    const QRect picture = picture_selection();
    if (chosen.width() > 5 && chosen.height() > 5 && !picture.isEmpty()) {
        const QPixmap region = _picture.copy(picture);
        _finish();
        emit region_selected(region);
    } else {
        _cancel();
    }
}

void RegionOverlay::_cancel() {
    if (_finished) return;
    _finish();
    emit cancelled();
}

void RegionOverlay::_finish() {
    _finished = true;
    for (const QPointer<RegionSelector>& window : _windows)
        if (window) window->_close_quietly();
}

void RegionOverlay::_sync_windows() {
    // Every window's label tells the whole selection: where each showed its marks is taken
    // before any of them changes.
    std::vector<QRect> before;
    for (const QPointer<RegionSelector>& window : _windows)
        before.push_back(window ? window->_marked_area() : QRect());
    for (const QPointer<RegionSelector>& window : _windows) {
        if (!window) continue;
        const QPoint corner = window->corner();
        window->origin = *_origin - corner;
        window->current = *_current - corner;
        window->selecting = _selecting;
    }
    for (qsizetype i = 0; i < _windows.size(); ++i)
        if (RegionSelector* window = _windows[i].data())
            window->update(before[size_t(i)] | window->_marked_area());
}
