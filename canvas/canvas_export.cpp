// The flattened export picture and the clipboard, file and byte exports. Exports never show the
// selection, the annotation being dragged out or an open text box: text being typed is committed
// first, the selection is cleared, and _render draws only the committed list.

#include "base/log.h"
#include "canvas/band_painter.h"
#include "canvas/canvas.h"
#include "canvas/png_writer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

bool is_png(const QString& fmt) {
    return fmt.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0;
}

} // namespace

// PNG through the fast writer; everything else (JPEG) through Qt's writer.
QByteArray encode_picture(const QImage& image, const QString& fmt, int quality) {
    if (image.isNull()) return {};
    if (is_png(fmt)) return encode_png(image, quality);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly)) return {};
    QImageWriter writer(&buffer, fmt.toLatin1());
    writer.setQuality(quality);
    if (!writer.write(image)) {
        qCWarning(lc_canvas).noquote() << "Image encoding failed:" << writer.errorString();
        return {};
    }
    return bytes;
}

namespace {

// The clipboard call reports nothing back: a write counts as done when the clipboard then
// offers an image of the picture's size.
bool clipboard_holds(QClipboard* clipboard, const QSize& size) {
    const QMimeData* mime = clipboard->mimeData();
    if (!mime || !mime->hasImage()) return false;
    return clipboard->image().size() == size;
}

} // namespace

QPixmap AnnotationCanvas::_render() const {
    const QSize size = screenshot.size();
    if (size.isEmpty()) return {};
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull()) return {};
    const QImage& shot = _shot_image;
    const QRectF image_rect(0, 0, size.width(), size.height());
    // Where each annotation paints, worked out once rather than in every band.
    const bool split = bandable(annotations, 0, annotations.size(), 1.0);
    const bool banded = split && band_count(size.height()) > 1;
    std::vector<QRectF> reach;
    if (banded) {
        reach.reserve(static_cast<size_t>(annotations.size()));
        for (const Annotation& ann : annotations)
            reach.push_back(ann_draw_bounds(ann, image_rect));
    }
    try {
        _prepare_text_outlines(0, annotations.size());
    } catch (...) {
        // A text that cannot be prepared fails again in its bands and is reported there.
    }
    struct Failure {
        qsizetype index;
        QString detail;
    };
    std::mutex failures_lock;
    std::vector<Failure> failures;

    const bool paint_ok = paint_in_bands(
        picture,
        [&](QPainter& p, const QRect& band) {
            // An opaque capture covers the black ground completely: its rows are the picture.
            if (shot.format() == QImage::Format_RGB32 && shot.size() == size) {
                // The band's own rows: the painter's device is this band alone.
                auto* rows = static_cast<QImage*>(p.device());
                for (int y = band.top(); y <= band.bottom(); ++y)
                    std::memcpy(rows->scanLine(y - band.top()), shot.constScanLine(y),
                                static_cast<size_t>(size.width()) * 4);
            } else {
                p.fillRect(band, QColor(0, 0, 0));
                p.drawImage(0, 0, shot);
            }
            p.setRenderHint(QPainter::Antialiasing);
            for (qsizetype i = 0; i < annotations.size(); ++i) {
                if (banded && !reach[static_cast<size_t>(i)].intersects(band)) continue;
                p.save();
                try {
                    _draw(p, annotations[i]);
                } catch (const std::exception& error) {
                    const std::lock_guard guard(failures_lock);
                    failures.push_back({i, describe_exception(error)});
                } catch (...) {
                    const std::lock_guard guard(failures_lock);
                    failures.push_back({i, describe_current_exception()});
                }
                p.restore();
            }
        },
        split);
    if (!paint_ok) return {};

    // One message per failed annotation, however many bands it reached.
    std::stable_sort(failures.begin(), failures.end(),
                     [](const Failure& a, const Failure& b) { return a.index < b.index; });
    for (size_t k = 0; k < failures.size(); ++k) {
        if (k > 0 && failures[k].index == failures[k - 1].index) continue;
        qCWarning(lc_canvas).noquote() << QStringLiteral("Draw error for %1 annotation")
                                              .arg(annotations[failures[k].index].tool)
                                       << failures[k].detail;
    }
    return QPixmap::fromImage(std::move(picture));
}

bool AnnotationCanvas::copy_to_clipboard() {
    try {
        _finalize_text();
    } catch (const std::exception& error) {
        qCWarning(lc_canvas).noquote()
            << "_finalize_text failed during copy" << describe_exception(error);
    } catch (...) {
        qCWarning(lc_canvas).noquote()
            << "_finalize_text failed during copy" << describe_current_exception();
    }
    try {
        _deselect();
    } catch (...) {
    }
    QImage image;
    try {
        const QPixmap picture = _render();
        if (picture.isNull()) {
            qCWarning(lc_canvas) << "_render returned null pixmap";
            return false;
        }
        image = picture.toImage().convertToFormat(QImage::Format_RGB32);
        if (image.isNull()) throw std::runtime_error("conversion to RGB32 gave a null image");
    } catch (const std::exception& error) {
        qCWarning(lc_canvas).noquote()
            << "Failed to render canvas for clipboard" << describe_exception(error);
        return false;
    }
    QClipboard* clipboard = QApplication::clipboard();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            clipboard->setImage(image);
            if (clipboard_holds(clipboard, image.size())) return true;
        } catch (...) {
            // Counted as a failed attempt like any other.
        }
        if (attempt < 3) QCoreApplication::processEvents();
    }
    qCWarning(lc_canvas) << "Clipboard copy failed after 3 attempts";
    return false;
}

bool AnnotationCanvas::save_to_file(const QString& path, const QString& fmt, int quality) {
    const QByteArray bytes = [&]() -> QByteArray {
        try {
            _finalize_text();
        } catch (...) {
        }
        try {
            _deselect();
        } catch (...) {
        }
        const QPixmap picture = _render();
        if (picture.isNull()) return {};
        return encode_picture(picture.toImage(), fmt, quality);
    }();
    if (bytes.isEmpty()) {
        qCWarning(lc_canvas).noquote() << "Nothing to save to" << path;
        return false;
    }
    // Written beside the target and renamed over it, so a failed write leaves any earlier file
    // as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        qCWarning(lc_canvas).noquote() << "Failed to save" << path << ":" << file.errorString();
        return false;
    }
    return true;
}

QByteArray AnnotationCanvas::render_to_bytes(const QString& fmt) {
    try {
        _finalize_text();
    } catch (...) {
    }
    _deselect();
    const QPixmap picture = _render();
    if (picture.isNull()) return {};
    return encode_picture(picture.toImage(), fmt, -1);
}
