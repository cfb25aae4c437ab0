// On-screen painting of the canvas at its zoom: the cached layer of capture and settled
// annotations, then whatever is still changing, the annotation being dragged out and the
// selection decoration.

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
        const LayerPlan plan = _layer_cache.prepare(*this);
        const QRect exposed = event->rect();
        auto blit = [&](const QImage& layer) {
            const qreal dpr = layer.devicePixelRatio();
            p.drawImage(QRectF(exposed), layer,
                        QRectF(exposed.x() * dpr, exposed.y() * dpr, exposed.width() * dpr,
                               exposed.height() * dpr));
        };
        if (plan.lower >= 0) blit(_layer_cache.lower());
        p.scale(_zoom, _zoom);
        if (plan.lower < 0) p.drawPixmap(0, 0, screenshot);
        auto draw_item = [&](auto&& paint_one) {
            p.save();
            try {
                paint_one();
            } catch (...) {
                // One item that fails is left out of this frame; the next paint tries again.
            }
            p.restore();
        };
        const qsizetype live_end = plan.lower < 0 ? annotations.size() : plan.live_end;
        for (qsizetype i = std::max(plan.lower, 0); i < live_end; ++i)
            draw_item([&] { _draw(p, annotations[i]); });
        if (plan.upper) {
            p.save();
            p.resetTransform();
            blit(_layer_cache.upper());
            p.restore();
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
