#include "capture/region_selector.h"

#include "capture/region_overlay.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>

RegionSelector::RegionSelector(const QPixmap& screenshot)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), full_res(screenshot) {
    setObjectName("region_selector");
    // The whole screen, task bar included.
    const QRect geometry = QGuiApplication::primaryScreen()->geometry();
    setGeometry(geometry);
    setCursor(Qt::CrossCursor);
    _part = full_res.rect();

    sx = geometry.width() > 0 ? double(full_res.width()) / geometry.width() : 1.0;
    sy = geometry.height() > 0 ? double(full_res.height()) / geometry.height() : 1.0;
    display = full_res.scaled(geometry.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    display.setDevicePixelRatio(1.0);
    // The paint covers every pixel: the background Qt would fill first is never seen.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

RegionSelector::RegionSelector(const QPixmap& screenshot, QScreen* screen, const QRect& part,
                               RegionOverlay* group)
    : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), full_res(screenshot),
      _part(part), _group(group) {
    setObjectName("region_selector");
    // Placed before it is shown: some platforms honour only the screen, not a position.
    setScreen(screen);
    const QRect geometry = screen->geometry();
    setGeometry(geometry);
    setCursor(Qt::CrossCursor);

    sx = geometry.width() > 0 ? double(part.width()) / geometry.width() : 1.0;
    sy = geometry.height() > 0 ? double(part.height()) / geometry.height() : 1.0;
    // The screen's own pixels, one per device pixel: nothing is scaled on the way. A picture of
    // this screen alone is shown as it is, without a copy of 4K pixels to pay for.
    display = part == full_res.rect() ? full_res : full_res.copy(part);
    display.setDevicePixelRatio(sx);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

QPoint RegionSelector::corner() const {
    // A Wayland client is never told where its window is; a window of the group fills its screen.
    return _group && screen() ? screen()->geometry().topLeft() : geometry().topLeft();
}

QRect RegionSelector::selection_rect() const {
    if (!origin || !current) return {};
    // Both end pixels belong to the selection whichever way the drag went (QRect::normalized
    // would drop them on a drag up or to the left). A drag that runs off the overlay keeps only
    // the part over the picture.
    const QPoint top_left(std::min(origin->x(), current->x()), std::min(origin->y(), current->y()));
    const QPoint bottom_right(std::max(origin->x(), current->x()),
                              std::max(origin->y(), current->y()));
    return QRect(top_left, bottom_right).intersected(rect());
}

QRect RegionSelector::picture_rect(const QRect& selection) const {
    return QRect(int(selection.left() * sx), int(selection.top() * sy), int(selection.width() * sx),
                 int(selection.height() * sy));
}

QString RegionSelector::size_label(const QRect& selection) const {
    const QRect picture = picture_rect(selection);
    return QString("%1 \u00d7 %2").arg(picture.width()).arg(picture.height());
}

RegionSelector::Label RegionSelector::_label(const QFontMetrics& metrics) const {
    if (!origin || !current) return {};
    // In a group the label tells the whole selection's size and sits at its corner, on whichever
    // screen that corner is.
    Label label;
    QRect anchor;
    if (_group) {
        label.text = _group->size_label();
        anchor = _group->selection().translated(-corner());
        if (anchor.isEmpty()) anchor = QRect(*origin, QSize(1, 1));
    } else {
        const QRect r = selection_rect();
        label.text = size_label(r);
        anchor = r.isEmpty() ? QRect(*origin, QSize(1, 1)) : r;
    }
    const int box_w = metrics.horizontalAdvance(label.text) + 12;
    const int box_h = metrics.height() + 6;
    const int box_x = anchor.left() + 4;
    int box_y = anchor.top() - box_h - 4;
    if (box_y < 0) box_y = anchor.top() + 4;
    label.box = QRect(box_x, box_y, box_w, box_h);
    return label;
}

QRect RegionSelector::_marked_area() const {
    if (!origin || !current) return {};
    // The outline's pen and the label's antialiased corners reach a little beyond their
    // rectangles; the label's text is measured generously.
    const QRect r = selection_rect();
    const QRect outline = r.isEmpty() ? QRect() : r.adjusted(-3, -3, 3, 3);
    const QRect box = _label(fontMetrics()).box;
    return outline | box.adjusted(-4, -4, box.width() / 2 + 4, 4);
}

void RegionSelector::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Everything is painted whole; the update region clips it to what changed, so a drag pays
    // only for the pixels around the selection.
    const QRectF shown(QPointF(0, 0), display.deviceIndependentSize());
    if (!shown.contains(QRectF(rect()))) p.fillRect(rect(), palette().brush(backgroundRole()));
    // The picture under a translucent black layer, dimmed where it is drawn: a dimmed copy of
    // the whole picture would be one more screen of fresh memory at every capture.
    p.drawPixmap(QPoint(0, 0), display);
    p.fillRect(shown, QColor(0, 0, 0, 100));
    if (!origin || !current) return;

    const QRect r = selection_rect();
    if (!r.isEmpty()) {
        p.save();
        p.setClipRect(r);
        p.drawPixmap(QPoint(0, 0), display);
        p.restore();
        p.setPen(QPen(QColor(0, 120, 255), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(r);
    }

    const Label label = _label(p.fontMetrics());
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 160));
    p.drawRoundedRect(label.box, 3, 3);
    p.setPen(Qt::white);
    p.setFont(QFont("Segoe UI", 9));
    p.drawText(label.box.left() + 6, label.box.top() + label.box.height() - 5, label.text);
}

void RegionSelector::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || _finished) return;
    if (_group) {
        _group->_press(corner() + event->position().toPoint());
        return;
    }
    origin = current = event->position().toPoint();
    selecting = true;
    update();
}

void RegionSelector::mouseMoveEvent(QMouseEvent* event) {
    if (!selecting) return;
    if (_group) {
        _group->_move(corner() + event->position().toPoint());
        return;
    }
    // Repainted where the marks were and are.
    const QRect before = _marked_area();
    current = event->position().toPoint();
    update(before | _marked_area());
}

void RegionSelector::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !selecting) return;
    if (_group) {
        _group->_release(corner() + event->position().toPoint());
        return;
    }
    selecting = false;
    current = event->position().toPoint();
    const QRect r = selection_rect();
    if (r.width() > 5 && r.height() > 5)
        _finish_selected(full_res.copy(picture_rect(r)));
    else
        _finish_cancelled();
}

void RegionSelector::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (_group)
            _group->_cancel();
        else
            _finish_cancelled();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RegionSelector::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Escape must work at once, without a click first. In a group only the primary screen's
    // window takes the focus; the others would steal it from one another.
    if (_group && _group->windows().value(0) != this) return;
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);
}

void RegionSelector::closeEvent(QCloseEvent* event) {
    // Closed from outside (a window manager's close): that is giving up, and the owner must hear
    // it.
    if (!_finished) {
        _finished = true;
        selecting = false;
        if (_group)
            _group->_cancel();
        else
            emit cancelled();
    }
    event->accept();
}

void RegionSelector::_finish_selected(const QPixmap& region) {
    if (_finished) return;
    _finished = true;
    emit region_selected(region);
    close();
}

void RegionSelector::_finish_cancelled() {
    if (_finished) return;
    _finished = true;
    selecting = false;
    emit cancelled();
    close();
}

void RegionSelector::_close_quietly() {
    _finished = true;
    selecting = false;
    close();
}
