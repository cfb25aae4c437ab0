// The cached on-screen layer of capture and annotations.

#include "canvas/paint_cache.h"

#include "canvas/band_painter.h"
#include "canvas/canvas.h"

#include <QPainter>

#include <cmath>

void AnnotationLayerCache::clear() {
    _image = QImage();
    _drawn.clear();
    _reaches.clear();
}

QRectF AnnotationLayerCache::_reach(const AnnotationCanvas& canvas, const Annotation& ann) const {
    const double scale = _zoom * _dpr;
    const QRectF r = ann_draw_bounds(ann, QRectF(QPointF(0, 0), canvas.screenshot.size()));
    return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale)
        .adjusted(-1, -1, 1, 1);
}

void AnnotationLayerCache::_repaint(const AnnotationCanvas& canvas, const QRect& rows) {
    if (rows.intersected(_image.rect()).isEmpty()) return;
    // Whole bands are painted, as the first paint painted them.
    const QRect area = band_rows(_image.width(), _image.height(), _split, rows);
    const QList<Annotation>& list = canvas.annotations;
    std::vector<qsizetype> reaching;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (_reaches[size_t(i)].intersects(area)) reaching.push_back(i);
    try {
        for (qsizetype i : reaching)
            canvas._prepare_text_outlines(i, i + 1);
    } catch (...) {
        // Such a text is skipped in its bands like any item that fails.
    }
    const bool opaque = _image.format() == QImage::Format_RGB32;
    const QImage& shot = canvas._shot_image;
    const double scale = _zoom * _dpr;
    auto base = [&](QPainter& p, const QRect& band) {
        p.save();
        // Edge pixels the scaled capture covers only in part must not blend with what the band
        // showed before.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(band, Qt::transparent);
        // The capture covers the layer when it is opaque; Source spares the blend and gives the
        // same result.
        if (!opaque) p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.drawImage(0, 0, shot);
        p.restore();
    };
    auto draw = [&](QPainter& p, const QRect& band) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        for (qsizetype i : reaching) {
            if (!_reaches[size_t(i)].intersects(band)) continue;
            p.save();
            try {
                canvas._draw(p, list[i]);
            } catch (...) {
                // As on screen: an item that fails is skipped.
            }
            p.restore();
        }
    };
    bool ok = true;
    if (_split) {
        ok = paint_in_bands(
            _image,
            [&](QPainter& p, const QRect& band) {
                base(p, band);
                draw(p, band);
            },
            true, area);
    } else {
        ok = paint_in_bands(_image, base, true, area) && paint_in_bands(_image, draw, false, area);
    }
    if (!ok) clear();
}

bool AnnotationLayerCache::prepare(const AnnotationCanvas& canvas) {
    const qreal dpr = canvas.devicePixelRatioF();
    const QSize device = canvas.size() * dpr;
    if (qint64(device.width()) * device.height() > MAX_PIXELS) {
        clear();
        return false;
    }
    const QList<Annotation>& live = canvas.annotations;
    const qint64 key = canvas.screenshot.cacheKey();
    const QImage::Format format = canvas.screenshot.hasAlphaChannel()
                                      ? QImage::Format_ARGB32_Premultiplied
                                      : QImage::Format_RGB32;
    if (_image.isNull() || _zoom != canvas.zoom() || _dpr != dpr || _shot_key != key ||
        _image.size() != device || _image.format() != format) {
        _zoom = canvas.zoom();
        _dpr = dpr;
        _shot_key = key;
        _image = QImage(device, format);
        if (_image.isNull()) return false;
        _image.setDevicePixelRatio(dpr);
        _drawn = live;
        _reaches.clear();
        _reaches.reserve(size_t(live.size()));
        for (const Annotation& ann : live)
            _reaches.push_back(_reach(canvas, ann));
        const double scale = _zoom * _dpr;
        _split = bandable(live, 0, live.size(), scale);
        _repaint(canvas, _image.rect());
        return !_image.isNull();
    }

    // The run that changed lies between the unchanged head and tail of the list.
    const qsizetype old_size = _drawn.size(), new_size = live.size();
    qsizetype head = 0;
    while (head < old_size && head < new_size && _drawn[head] == live[head])
        ++head;
    if (head == old_size && head == new_size) return true;
    qsizetype tail = 0;
    while (tail < old_size - head && tail < new_size - head &&
           _drawn[old_size - 1 - tail] == live[new_size - 1 - tail])
        ++tail;

    QRectF damage;
    for (qsizetype i = head; i < old_size - tail; ++i)
        damage |= _reaches[size_t(i)];
    std::vector<QRectF> reaches;
    reaches.reserve(size_t(new_size));
    reaches.insert(reaches.end(), _reaches.begin(), _reaches.begin() + head);
    for (qsizetype i = head; i < new_size - tail; ++i) {
        reaches.push_back(_reach(canvas, live[i]));
        damage |= reaches.back();
    }
    reaches.insert(reaches.end(), _reaches.end() - tail, _reaches.end());
    _reaches = std::move(reaches);
    _drawn = live;

    const double scale = _zoom * _dpr;
    const bool split = _split && bandable(live, head, new_size - tail, scale);
    // Hairline pens come out differently when their lines are clipped: without bands the rows of
    // the damage cannot be painted on their own either.
    const bool whole = !split || _split != split;
    _split = whole ? bandable(live, 0, new_size, scale) : split;
    const QRect rows =
        whole ? _image.rect()
              : QRect(0, int(std::floor(damage.top())), _image.width(),
                      int(std::ceil(damage.bottom())) - int(std::floor(damage.top())) + 1);
    if (!damage.isEmpty() || whole) _repaint(canvas, rows);
    return !_image.isNull();
}
