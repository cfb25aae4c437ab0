// The cached on-screen layer of capture and annotations.

#include "canvas/paint_cache.h"

#include "canvas/band_painter.h"
#include "canvas/canvas.h"

#include <QPainter>

void AnnotationLayerCache::clear() {
    _image = QImage();
    _base = QImage();
    _drawn.clear();
    _reaches.clear();
}

QRectF AnnotationLayerCache::_reach(const AnnotationCanvas& canvas, const Annotation& ann) const {
    const double scale = _zoom * _dpr;
    const QRectF r = ann_draw_bounds(ann, QRectF(QPointF(0, 0), canvas.screenshot.size()));
    return QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale)
        .adjusted(-1, -1, 1, 1);
}

void AnnotationLayerCache::_paint_base(const AnnotationCanvas& canvas, QImage& target) const {
    const bool opaque = target.format() == QImage::Format_RGB32;
    const QImage& shot = canvas._shot_image;
    const double scale = _zoom * _dpr;
    paint_in_bands(target, [&](QPainter& p, const QRect& band) {
        // Edge pixels the scaled capture covers only in part must not blend with what the band
        // held before.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(band, Qt::transparent);
        // The capture covers the layer when it is opaque; Source spares the blend and gives the
        // same result.
        if (!opaque) p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        p.drawImage(0, 0, shot);
    });
}

void AnnotationLayerCache::_repaint(const AnnotationCanvas& canvas, const QRect& damage) {
    const QList<Annotation>& list = canvas.annotations;
    const double scale = _zoom * _dpr;
    QRect area = damage.intersected(_image.rect());
    // A scaled image's pixels depend on where the clip lets its spans begin: the area takes in
    // the whole width of a blur it cuts into.
    for (bool grown = scale != 1; grown;) {
        grown = false;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (list[i].tool != TOOL_BLUR) continue;
            const QRect reach = _reaches[size_t(i)].toAlignedRect().intersected(_image.rect());
            if (!reach.intersects(area)) continue;
            const QRect across(reach.left(), area.top(), reach.width(), area.height());
            if (!area.contains(across)) {
                area |= across;
                grown = true;
            }
        }
    }
    if (area.isEmpty()) return;
    std::vector<qsizetype> reaching;
    for (qsizetype i = 0; i < list.size(); ++i)
        if (_reaches[size_t(i)].intersects(area)) reaching.push_back(i);
    try {
        for (qsizetype i : reaching)
            canvas._prepare_text_outlines(i, i + 1);
    } catch (...) {
        // Such a text is skipped in its bands like any item that fails.
    }
    // The capture's pixels: at scale 1 drawing it anywhere gives the same ones; otherwise they
    // come from the kept scaled copy.
    const bool direct = scale == 1;
    if (!direct && _base.size() != _image.size()) {
        _base = QImage(_image.size(), _image.format());
        if (_base.isNull()) {
            clear();
            return;
        }
        _paint_base(canvas, _base);
    }
    if (direct) _base = QImage();
    auto base = [&](QPainter& p, const QRect& clip) {
        if (direct) {
            p.save();
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.fillRect(clip, Qt::transparent);
            if (_image.format() != QImage::Format_RGB32)
                p.setCompositionMode(QPainter::CompositionMode_SourceOver);
            p.drawImage(clip.topLeft(), canvas._shot_image, clip);
            p.restore();
            return;
        }
        p.save();
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(clip.topLeft(), _base, clip);
        p.restore();
    };
    auto draw = [&](QPainter& p, const QRect& clip) {
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(scale, scale);
        for (qsizetype i : reaching) {
            if (!_reaches[size_t(i)].intersects(clip)) continue;
            p.save();
            try {
                canvas._draw(p, list[i]);
            } catch (...) {
                // As on screen: an item that fails is skipped.
            }
            p.restore();
        }
    };
    // Pixels outside the area keep what they show; inside it, a path's coverage does not depend
    // on the clip, so they come out as painting the whole layer gives them.
    auto clipped = [&](QPainter& p, const QRect& band, bool with_base, bool with_annotations) {
        const QRect clip = band & area;
        if (clip.isEmpty()) return;
        // A clip on the whole band would still change how hairlines are drawn.
        if (clip != band) p.setClipRect(clip);
        if (with_base) base(p, clip);
        if (with_annotations) draw(p, clip);
    };
    bool ok = true;
    if (_split) {
        ok = paint_in_bands(
            _image, [&](QPainter& p, const QRect& band) { clipped(p, band, true, true); }, true,
            area);
    } else {
        ok = paint_in_bands(
                 _image, [&](QPainter& p, const QRect& band) { clipped(p, band, true, false); },
                 true, area) &&
             paint_in_bands(
                 _image, [&](QPainter& p, const QRect& band) { clipped(p, band, false, true); },
                 false, area);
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
        _base = QImage();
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
    if (whole) {
        _repaint(canvas, _image.rect());
    } else if (!damage.isEmpty()) {
        _repaint(canvas, damage.toAlignedRect());
    }
    return !_image.isNull();
}
