// capture_screen() on a 4K X11 screen showing the reference desktop picture: cold and warm grabs,
// Qt's own per-screen grab for comparison, and a capture written to a PNG file with Qt's writer
// and with the project's encoder. Run it through bench/run_capture.sh, which provides the screen.
//   bench_capture [picture.png]
#include "canvas/png_writer.h"
#include "capture/capture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTemporaryDir>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace {

// Both figures are in milliseconds. For an even number of runs the median is the upper of the two
// middle values, not their mean.
struct Figures {
    double median, best;
};

// Times each call of the body on its own, then sorts, so the front is the fastest run. The count
// must be at least 1, since an empty list has no middle or front. With 20 runs the median is index
// 10; with one run both figures are the same.
Figures time_runs(int runs, const std::function<void()>& body) {
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.front()};
}

void print(const char* what, Figures f, const QString& extra = {}) {
    std::printf("%-44s median %8.1f ms   best %8.1f ms  %s\n", what, f.median, f.best,
                qPrintable(extra));
}

// Puts the picture on the root window in strips that fit one request.
bool show_on_root(const QImage& picture) {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    // The interface is null when Qt isn't running on X11; main turns this into exit code 1.
    if (!x11) return false;
    xcb_connection_t* c = x11->connection();
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // The pixels go to the server as raw memory, so they must already have the root's layout of 32
    // bits per pixel.
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, screen->root, 0, nullptr);
    // The limit counts four-byte units, and 64 bytes are held back for the request header. At
    // 65535 units, 262076 bytes remain; a 3840-pixel line takes 15360, so a strip has 17 rows.
    const uint32_t max_bytes = xcb_get_maximum_request_length(c) * 4 - 64;
    const int rows = std::max(1, int(max_bytes / uint32_t(image.bytesPerLine())));
    for (int y = 0; y < image.height(); y += rows) {
        // The last strip may be shorter: 2160 rows in strips of 17 leave 1.
        const int h = std::min(rows, image.height() - y);
        xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, gc, uint16_t(image.width()),
                      uint16_t(h), 0, int16_t(y), 0, screen->root_depth,
                      uint32_t(image.bytesPerLine() * h), image.constScanLine(y));
    }
    xcb_free_gc(c, gc);
    // Waiting for any reply flushes the buffered requests and proves the server has handled them,
    // as it works through a client's requests in order. The reply belongs to the caller, hence the
    // free.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin while the application object is built, so this has to come
    // first.
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    const QString source =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTROVA_REF4K);
    const QImage reference(source);
    if (reference.isNull()) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(source));
        return 1;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    std::printf("screen %dx%d, picture %s\n", screen->size().width(), screen->size().height(),
                qPrintable(source));
    if (!show_on_root(reference)) {
        std::fprintf(stderr, "needs the xcb platform\n");
        return 1;
    }

    QPixmap shot;
    print("capture_screen() cold (first call)", time_runs(1, [&] { shot = capture_screen(); }));
    // Converting both sides to one format leaves only size and colour to differ. This runs outside
    // the timing.
    const bool same = shot.toImage().convertToFormat(QImage::Format_RGB32) ==
                      reference.convertToFormat(QImage::Format_RGB32);
    std::printf("  result %dx%d, dpr %.1f, equals the picture on screen: %s\n", shot.width(),
                shot.height(), shot.devicePixelRatio(), same ? "yes" : "NO");
    // A caller keeps its picture while the next one is taken (an editor stays open)...
    print("capture_screen() warm, previous one kept",
          time_runs(20, [&] { shot = capture_screen(); }));
    // ...or has let it go.
    print("capture_screen() warm, previous one released", time_runs(20, [&] {
              shot = QPixmap();
              shot = capture_screen();
          }));
    print("QScreen::grabWindow(0) warm (Qt alone)",
          time_runs(10, [&] { shot = screen->grabWindow(0); }));

    QTemporaryDir dir;
    const QString qt_path = dir.filePath("qt.png"), fast_path = dir.filePath("fast.png");
    // Every run takes a new capture, so the figure covers grabbing, encoding and writing together.
    const Figures qt_png = time_runs(3, [&] { capture_screen().save(qt_path, "PNG"); });
    print("capture + PNG file, Qt's writer", qt_png,
          QStringLiteral("%1 bytes").arg(QFile(qt_path).size()));
    const Figures fast_png = time_runs(5, [&] {
        // The file closes at the end of the body, so its final flush is timed too.
        const QByteArray png = encode_png(capture_screen().toImage());
        QFile file(fast_path);
        if (file.open(QIODevice::WriteOnly)) file.write(png);
    });
    print("capture + PNG file, encode_png", fast_png,
          QStringLiteral("%1 bytes").arg(QFile(fast_path).size()));
    // An unreadable file gives a null image, which doesn't equal the reference and so prints NO.
    const bool round_trip = QImage(fast_path).convertToFormat(QImage::Format_RGB32) ==
                            reference.convertToFormat(QImage::Format_RGB32);
    std::printf("  encode_png file decodes to the picture on screen: %s\n",
                round_trip ? "yes" : "NO");
    // Only wrong pixels fail the run here; slow timings don't change the exit code.
    return same && round_trip ? 0 : 1;
}
