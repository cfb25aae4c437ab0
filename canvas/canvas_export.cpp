// The flattened export picture and the clipboard, file and byte exports. Exports never show the
// selection, the annotation being dragged out or an open text box: text being typed is committed
// first, the selection is cleared, and _render draws only the committed list.

#include "app/log.h"
#include "canvas/canvas.h"
#include "canvas/png_writer.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageWriter>
#include <QMimeData>
#include <QPainter>
#include <QSaveFile>

#include <exception>
#include <stdexcept>

namespace {

bool is_png(const QString& fmt) { return fmt.compare(QLatin1String("PNG"), Qt::CaseInsensitive) == 0; }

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
    QPixmap picture(size);
    // An opaque capture covers the whole picture, so the black ground only shows through
    // transparent captures; skipping the fill then changes nothing.
    if (screenshot.hasAlphaChannel()) picture.fill(QColor(0, 0, 0));
    QPainter p;
    if (!p.begin(&picture)) return {};
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPixmap(0, 0, screenshot);
    for (const Annotation& ann : annotations) {
        p.save();
        try {
            _draw(p, ann);
        } catch (const std::exception& error) {
            qCWarning(lc_canvas).noquote()
                << QStringLiteral("Draw error for %1 annotation").arg(ann.tool)
                << describe_exception(error);
        } catch (...) {
            qCWarning(lc_canvas).noquote()
                << QStringLiteral("Draw error for %1 annotation").arg(ann.tool)
                << describe_current_exception();
        }
        p.restore();
    }
    p.end();
    return picture;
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
