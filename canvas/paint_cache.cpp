// The cached on-screen layer of capture and settled annotations.

#include "canvas/paint_cache.h"

#include "canvas/canvas.h"

#include <QPainter>

void AnnotationLayerCache::clear() {
    _image = QImage();
    _drawn.clear();
    _last_seen.clear();
}

void AnnotationLayerCache::_rebuild_base(const AnnotationCanvas& canvas) {
    const QSize device = canvas.size() * _dpr;
    const QImage::Format format = canvas.screenshot.hasAlphaChannel()
                                      ? QImage::Format_ARGB32_Premultiplied
                                      : QImage::Format_RGB32;
    if (_image.size() != device || _image.format() != format) _image = QImage(device, format);
    _drawn.clear();
    if (_image.isNull()) return;
    _image.setDevicePixelRatio(_dpr);
    if (format == QImage::Format_ARGB32_Premultiplied) _image.fill(Qt::transparent);
    QPainter p(&_image);
    if (!p.isActive()) {
        _image = QImage();
        return;
    }
    // The capture covers the layer when it is opaque; Source spares the blend with the
    // uninitialised pixels and gives the same result.
    if (format == QImage::Format_RGB32) p.setCompositionMode(QPainter::CompositionMode_Source);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(_zoom, _zoom);
    p.drawPixmap(0, 0, canvas.screenshot);
}

void AnnotationLayerCache::_draw_onto(const AnnotationCanvas& canvas, qsizetype from,
                                      qsizetype to) {
    QPainter p(&_image);
    if (!p.isActive()) return;
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(_zoom, _zoom);
    for (qsizetype i = from; i < to; ++i) {
        p.save();
        try {
            canvas._draw(p, canvas.annotations[i]);
        } catch (...) {
            // As on screen: an item that fails is skipped.
        }
        p.restore();
    }
}

int AnnotationLayerCache::prepare(const AnnotationCanvas& canvas) {
    const qreal dpr = canvas.devicePixelRatioF();
    const QSize logical = canvas.size();
    if (qint64(logical.width() * dpr) * qint64(logical.height() * dpr) > MAX_PIXELS) {
        clear();
        return -1;
    }
    const qint64 key = canvas.screenshot.cacheKey();
    if (_image.isNull() || _zoom != canvas.zoom() || _dpr != dpr || _shot_key != key ||
        _image.size() != logical * dpr) {
        _zoom = canvas.zoom();
        _dpr = dpr;
        _shot_key = key;
        _rebuild_base(canvas);
        if (_image.isNull()) return -1;
    }
    const QList<Annotation>& live = canvas.annotations;

    // Something under the layer's top changed: keep only the part below it.
    qsizetype keep = 0;
    while (keep < _drawn.size() && keep < live.size() && _drawn[keep] == live[keep]) ++keep;
    if (keep < _drawn.size()) {
        _rebuild_base(canvas);
        if (_image.isNull()) return -1;
        _draw_onto(canvas, 0, keep);
    }

    // Annotations unchanged since the previous paint have settled and join the layer.
    qsizetype settled = keep;
    while (settled < live.size() && settled < _last_seen.size() &&
           _last_seen[settled] == live[settled])
        ++settled;
    if (settled > keep) _draw_onto(canvas, keep, settled);
    _drawn = live.mid(0, settled);
    _last_seen = live;
    return static_cast<int>(settled);
}
