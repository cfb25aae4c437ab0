// The cached on-screen layer of capture and settled annotations.

#include "canvas/paint_cache.h"

#include "canvas/band_painter.h"
#include "canvas/canvas.h"

#include <QPainter>

#include <vector>

void AnnotationLayerCache::clear() {
    _image = QImage();
    _drawn.clear();
    _upper = QImage();
    _upper_drawn.clear();
    _upper_from = -1;
    _last_seen.clear();
}

void AnnotationLayerCache::_rebuild_base(const AnnotationCanvas& canvas) {
    const QSize device = canvas.size() * _dpr;
    const bool opaque = !canvas.screenshot.hasAlphaChannel();
    const QImage::Format format =
        opaque ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
    if (_image.size() != device || _image.format() != format) _image = QImage(device, format);
    _drawn.clear();
    if (_image.isNull()) return;
    _image.setDevicePixelRatio(_dpr);
    const QImage& shot = canvas._shot_image;
    const double scale = _zoom * _dpr;
    const bool ok = paint_in_bands(_image, [&](QPainter& p, const QRect& band) {
        // At a fractional device pixel ratio the capture only partly covers the last device
        // row and column, which blend with what lies below: never leave that uninitialised.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(band, opaque ? QColor(Qt::black) : QColor(Qt::transparent));
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.drawImage(0, 0, shot);
    });
    if (!ok) _image = QImage();
}

bool AnnotationLayerCache::_stable(const QList<Annotation>& live, qsizetype from,
                                   qsizetype to) const {
    if (to > _last_seen.size()) return false;
    for (qsizetype i = from; i < to; ++i)
        if (!(_last_seen[i] == live[i])) return false;
    return true;
}

void AnnotationLayerCache::_draw_onto(QImage& layer, const AnnotationCanvas& canvas, qsizetype from,
                                      qsizetype to) {
    if (from >= to) return;
    const double scale = _zoom * _dpr;
    const QRectF image_rect(QPointF(0, 0), canvas.screenshot.size());
    const bool split = bandable(canvas.annotations, from, to, scale);
    const bool banded = split && band_count(layer.height()) > 1;
    std::vector<QRectF> reach;
    if (banded) {
        reach.reserve(static_cast<size_t>(to - from));
        for (qsizetype i = from; i < to; ++i) {
            const QRectF r = ann_draw_bounds(canvas.annotations[i], image_rect);
            reach.push_back(
                QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale)
                    .adjusted(-1, -1, 1, 1));
        }
    }
    try {
        canvas._prepare_text_outlines(from, to);
    } catch (...) {
        // Such a text is skipped in its bands like any item that fails.
    }
    paint_in_bands(
        layer,
        [&](QPainter& p, const QRect& band) {
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.scale(scale, scale);
            for (qsizetype i = from; i < to; ++i) {
                if (banded && !reach[static_cast<size_t>(i - from)].intersects(band)) continue;
                p.save();
                try {
                    canvas._draw(p, canvas.annotations[i]);
                } catch (...) {
                    // As on screen: an item that fails is skipped.
                }
                p.restore();
            }
        },
        split);
}

LayerPlan AnnotationLayerCache::prepare(const AnnotationCanvas& canvas) {
    const qreal dpr = canvas.devicePixelRatioF();
    const QSize logical = canvas.size();
    if (qint64(logical.width() * dpr) * qint64(logical.height() * dpr) > MAX_PIXELS) {
        clear();
        return {};
    }
    const qint64 key = canvas.screenshot.cacheKey();
    if (_image.isNull() || _zoom != canvas.zoom() || _dpr != dpr || _shot_key != key ||
        _image.size() != logical * dpr) {
        _zoom = canvas.zoom();
        _dpr = dpr;
        _shot_key = key;
        _rebuild_base(canvas);
        _upper_drawn.clear();
        _upper_from = -1;
        if (_image.isNull()) return {};
    }
    const QList<Annotation>& live = canvas.annotations;

    // Something under the layer's top changed: keep only the part below it.
    qsizetype keep = 0;
    while (keep < _drawn.size() && keep < live.size() && _drawn[keep] == live[keep])
        ++keep;
    if (keep < _drawn.size()) {
        _rebuild_base(canvas);
        if (_image.isNull()) return {};
        _draw_onto(_image, canvas, 0, keep);
    }

    // Annotations unchanged since the previous paint have settled and join the layer.
    qsizetype settled = keep;
    while (settled < live.size() && settled < _last_seen.size() &&
           _last_seen[settled] == live[settled])
        ++settled;
    if (settled > keep) _draw_onto(_image, canvas, keep, settled);
    _drawn = live.mid(0, settled);

    // The first live annotation is the one changing; what lies above it may have settled.
    LayerPlan plan{static_cast<int>(settled), static_cast<int>(live.size()), false};
    const qsizetype from = settled + 1;
    const bool worth_it = live.size() - from >= UPPER_MIN;
    if (worth_it && _upper_from == from && _upper_drawn == live.mid(from)) {
        plan.live_end = static_cast<int>(from);
        plan.upper = true;
    } else if (worth_it && _stable(live, from, live.size())) {
        if (_upper.size() != _image.size()) {
            _upper = QImage(_image.size(), QImage::Format_ARGB32_Premultiplied);
            _upper.setDevicePixelRatio(_dpr);
        }
        if (!_upper.isNull()) {
            _upper.fill(Qt::transparent);
            _draw_onto(_upper, canvas, from, live.size());
            _upper_drawn = live.mid(from);
            _upper_from = from;
            plan.live_end = static_cast<int>(from);
            plan.upper = true;
        }
    } else if (worth_it) {
        // Many annotations of unknown history (the first paint, a list swapped in by undo):
        // drawing them live would cost a whole frame each time; they join the layer at once, and
        // if one of them turns out to be moving, the next frame sorts the layers out again.
        _draw_onto(_image, canvas, settled, live.size());
        _drawn = live;
        plan = LayerPlan{static_cast<int>(live.size()), static_cast<int>(live.size()), false};
    }
    if (!plan.upper && !worth_it) {
        // Nothing left to lay over: let the memory go.
        _upper = QImage();
        _upper_drawn.clear();
        _upper_from = -1;
    }
    _last_seen = live;
    return plan;
}
