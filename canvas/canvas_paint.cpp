// On-screen painting of the canvas at its zoom: the cached layer of capture and annotations,
// then the annotation being drawn out and the selection decoration.

#include "base/log.h"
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
        const bool cached = _layer_cache.prepare(*this);
        if (cached) {
            const QImage& layer = _layer_cache.layer();
            const QRect exposed = event->rect();
            const qreal dpr = layer.devicePixelRatio();
            p.drawImage(QRectF(exposed), layer,
                        QRectF(exposed.x() * dpr, exposed.y() * dpr, exposed.width() * dpr,
                               exposed.height() * dpr));
        }
        p.scale(_zoom, _zoom);
        auto draw_item = [&](auto&& paint_one) {
            p.save();
            try {
                paint_one();
            } catch (...) {
                // One item that fails is left out of this frame; the next paint tries again.
            }
            p.restore();
        };
        if (!cached) {
            p.drawPixmap(0, 0, screenshot);
            for (const Annotation& ann : annotations)
                draw_item([&] { _draw(p, ann); });
        }
        if (current_ann) draw_item([&] { _draw(p, *current_ann); });
        if (_has_valid_selection())
            draw_item([&] { _draw_selection(p, annotations[_selected_idx]); });
    } catch (const std::exception& error) {
        qCWarning(lc_canvas).noquote() << "paintEvent error" << describe_exception(error);
    } catch (...) {
        qCWarning(lc_canvas).noquote() << "paintEvent error" << describe_current_exception();
    }
}
