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
#include <QRunnable>
#include <QSaveFile>
#include <QSemaphore>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

constexpr int RENDER_MAX_THREADS = 8;
constexpr int RENDER_MIN_BAND_ROWS = 128;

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

// Runs `work` on this thread and on up to `helpers` threads of Qt's global pool, and returns
// when every started copy has returned. The pool's threads outlive the call, and with them their
// font engines and glyph caches, which fresh threads would have to build again at every export.
// Copies the pool has not started by the time this thread is done are taken back unrun.
void run_on_workers(int helpers, const std::function<void()>& work) {
    class Task : public QRunnable {
    public:
        Task(const std::function<void()>& work, QSemaphore& done) : _work(work), _done(done) {
            setAutoDelete(false);
        }
        void run() override {
            try {
                _work();
            } catch (...) {
                // The band painter catches its own failures; nothing may escape a pool thread.
            }
            _done.release();
        }

    private:
        const std::function<void()>& _work;
        QSemaphore& _done;
    };
    QThreadPool* pool = QThreadPool::globalInstance();
    QSemaphore done;
    std::vector<std::unique_ptr<Task>> tasks;
    for (int i = 0; i < helpers; ++i) {
        tasks.push_back(std::make_unique<Task>(work, done));
        pool->start(tasks.back().get());
    }
    work();
    int running = 0;
    for (auto& task : tasks)
        if (!pool->tryTake(task.get())) ++running;
    done.acquire(running);
}

} // namespace

QPixmap AnnotationCanvas::_render() const {
    const QSize size = screenshot.size();
    if (size.isEmpty()) return {};
    QImage picture(size, QImage::Format_RGB32);
    if (picture.isNull()) return {};
    const QImage& shot = _shot_image;
    uchar* const base = picture.bits();
    const qsizetype bpl = picture.bytesPerLine();
    const QRectF image_rect(0, 0, size.width(), size.height());

    // Horizontal bands painted on several threads, straight into the picture's rows. A band
    // draws only the annotations whose painted area reaches into it; inside a band every
    // annotation is drawn exactly as on a single painter, since the rasteriser's coverage of a
    // pixel does not depend on the clip.
    const int workers = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1,
                                   RENDER_MAX_THREADS);
    const int bands = std::clamp(size.height() / RENDER_MIN_BAND_ROWS, 1, 2 * workers);
    // Where each annotation paints, worked out once rather than in every band.
    std::vector<QRectF> reach;
    if (bands > 1) {
        reach.reserve(static_cast<size_t>(annotations.size()));
        for (const Annotation& ann : annotations) reach.push_back(ann_draw_bounds(ann, image_rect));
    }
    struct Failure {
        qsizetype index;
        QString detail;
    };
    std::vector<std::vector<Failure>> failures(static_cast<size_t>(bands));
    std::atomic<bool> painter_failed{false};
    std::atomic<int> next_band{0};

    auto paint_band = [&](int b) {
        const int y0 = static_cast<int>(qint64(size.height()) * b / bands);
        const int y1 = static_cast<int>(qint64(size.height()) * (b + 1) / bands);
        QImage band(base + y0 * bpl, size.width(), y1 - y0, bpl, picture.format());
        const bool copy_rows = shot.format() == picture.format();
        if (copy_rows) {
            // An opaque capture covers the black ground completely: its rows are the picture.
            for (int y = y0; y < y1; ++y)
                std::memcpy(base + y * bpl, shot.constScanLine(y),
                            static_cast<size_t>(size.width()) * 4);
        } else {
            band.fill(QColor(0, 0, 0));
        }
        QPainter p;
        if (!p.begin(&band)) {
            painter_failed = true;
            return;
        }
        p.setRenderHint(QPainter::Antialiasing);
        p.translate(0, -y0);
        if (!copy_rows) p.drawImage(0, 0, shot);
        const QRectF band_rect(0, y0, size.width(), y1 - y0);
        for (qsizetype i = 0; i < annotations.size(); ++i) {
            const Annotation& ann = annotations[i];
            if (bands > 1 && !reach[static_cast<size_t>(i)].intersects(band_rect)) continue;
            p.save();
            try {
                _draw(p, ann);
            } catch (const std::exception& error) {
                failures[b].push_back({i, describe_exception(error)});
            } catch (...) {
                failures[b].push_back({i, describe_current_exception()});
            }
            p.restore();
        }
        p.end();
    };
    auto work = [&] {
        for (int b = next_band++; b < bands; b = next_band++) paint_band(b);
    };
    run_on_workers(std::min(workers, bands) - 1, work);
    if (painter_failed) return {};

    // One message per failed annotation, however many bands it reached.
    std::vector<Failure> all;
    for (auto& list : failures) all.insert(all.end(), list.begin(), list.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const Failure& a, const Failure& b) { return a.index < b.index; });
    for (size_t k = 0; k < all.size(); ++k) {
        if (k > 0 && all[k].index == all[k - 1].index) continue;
        qCWarning(lc_canvas).noquote()
            << QStringLiteral("Draw error for %1 annotation").arg(annotations[all[k].index].tool)
            << all[k].detail;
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
