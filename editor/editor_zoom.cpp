// Zoom in the editor: Ctrl+wheel over the canvas (keeping the image point under the pointer), the
// keyboard steps, and the application-wide event filter that also keeps Ctrl+C for the window.
#include "editor/editor.h"

#include "base/log.h"
#include "canvas/canvas.h"

#include <QKeyEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <exception>

bool EditorWindow::eventFilter(QObject* watched, QEvent* event) {
    // Every event of the application passes here once per open editor: cheap type and object
    // comparisons come before any ancestry walk.
    try {
        if (!watched || !canvas) return false;
        const QEvent::Type type = event->type();
        if (type == QEvent::Wheel) {
            if (watched != canvas) return false;
            auto* wheel = static_cast<QWheelEvent*>(event);
            if (!(wheel->modifiers() & Qt::ControlModifier)) return false;
            _handle_scroll_zoom(wheel);
            return true;
        }
        if (type == QEvent::ShortcutOverride) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() != Qt::Key_C || !(key->modifiers() & Qt::ControlModifier)) return false;
            if (watched == this || !watched->isWidgetType()) return false;
            // Not accepted: the key goes on to this window's own Ctrl+C shortcut.
            return isAncestorOf(static_cast<QWidget*>(watched));
        }
    } catch (...) {
        qCWarning(lc_editor).noquote() << "eventFilter error\n" << describe_current_exception();
    }
    return false;
}

void EditorWindow::_handle_scroll_zoom(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    const double factor = delta > 0 ? ZOOM_STEP : 1.0 / ZOOM_STEP;
    const double old_zoom = canvas->zoom();
    const double new_zoom = std::clamp(old_zoom * factor, ZOOM_MIN, ZOOM_MAX);
    if (std::abs(new_zoom - old_zoom) < 0.001) return;

    const QPointF pos = event->position();
    QScrollBar* hbar = scroll->horizontalScrollBar();
    QScrollBar* vbar = scroll->verticalScrollBar();
    const int old_h = hbar->value();
    const int old_v = vbar->value();

    canvas->set_zoom(new_zoom);

    const double ratio = new_zoom / old_zoom;
    hbar->setValue(static_cast<int>(pos.x() * (ratio - 1) + old_h));
    vbar->setValue(static_cast<int>(pos.y() * (ratio - 1) + old_v));
}

void EditorWindow::_zoom_fit() {
    canvas->set_zoom(editor_fit_zoom(canvas->screenshot.size(), scroll->viewport()->size(), false));
}

void EditorWindow::_zoom_100() {
    canvas->set_zoom(1.0);
}

void EditorWindow::_zoom_in() {
    canvas->set_zoom(canvas->zoom() * ZOOM_STEP);
}

void EditorWindow::_zoom_out() {
    canvas->set_zoom(canvas->zoom() / ZOOM_STEP);
}
