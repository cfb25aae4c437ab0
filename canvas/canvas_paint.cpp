// On-screen painting of the canvas at its zoom: the cached layer of capture and settled
// annotations, then whatever is still changing, the annotation being dragged out and the
// selection decoration.

#include "app/log.h"
#include "canvas/canvas.h"

#include <QPaintEvent>
#include <QPainter>

#include <exception>

void AnnotationCanvas::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    if (!p.isActive()) return;
    try {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const int layered = _layer_cache.prepare(*this);
        if (layered >= 0) {
            const QRect exposed = event->rect();
            const qreal dpr = _layer_cache.image().devicePixelRatio();
            p.drawImage(QRectF(exposed), _layer_cache.image(),
                        QRectF(exposed.x() * dpr, exposed.y() * dpr, exposed.width() * dpr,
                               exposed.height() * dpr));
        }
        p.scale(_zoom, _zoom);
        if (layered < 0) p.drawPixmap(0, 0, screenshot);
        auto draw_item = [&](auto&& paint_one) {
            p.save();
            try {
                paint_one();
            } catch (...) {
                // One item that fails is left out of this frame; the next paint tries again.
            }
            p.restore();
        };
        for (qsizetype i = std::max(layered, 0); i < annotations.size(); ++i)
            draw_item([&] { _draw(p, annotations[i]); });
        if (current_ann) draw_item([&] { _draw(p, *current_ann); });
        if (_has_valid_selection())
            draw_item([&] { _draw_selection(p, annotations[_selected_idx]); });
    } catch (const std::exception& error) {
        qCWarning(lc_canvas).noquote() << "paintEvent error" << describe_exception(error);
    } catch (...) {
        qCWarning(lc_canvas).noquote() << "paintEvent error" << describe_current_exception();
    }
}
