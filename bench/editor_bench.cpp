// The capture-to-editor path on a 4K X11 screen showing the reference desktop picture, driven
// through the real controller:
//   - capture_region() until the overlay has painted and the X server has its pixels;
//   - the release of a drag on the overlay until the editor has painted its canvas;
//   - resident memory per open 4K editor (full-screen captures kept open).
// Starts its own Xvfb 3840x2160 (-noreset) and stops it by its PID.
//   bench_editor [picture.png]
#include "app/controller.h"
#include "canvas/canvas.h"
#include "capture/region_selector.h"
#include "editor/editor.h"
#include "settings/settings.h"
#include "x11_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

using bench::median;
using bench::PaintWatch;
using bench::rss_mb;
using bench::spin;
using bench::wait_painted;

// Our own X server for the run: a free display number, checked through its lock file.
class PrivateXvfb {
public:
    // Tries displays 1100 to 1199 and skips those with a lock file or socket. On success DISPLAY
    // points to the new server; false means Xvfb couldn't be launched or no number worked. The
    // size is given as width x height, and the colour depth of 24 is added here.
    bool start(const QString& size) {
        for (int n = 1100; n < 1200; ++n) {
            if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)) ||
                QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)))
                continue;
            // Without -noreset the server would reset itself when its last client disconnects.
            _process.start(QStringLiteral("Xvfb"), {QStringLiteral(":%1").arg(n), "-screen", "0",
                                                    size + "x24", "-nolisten", "tcp", "-noreset"});
            if (!_process.waitForStarted(5000)) return false;
            for (int i = 0; i < 200; ++i) {
                QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(n));
                // The socket alone could belong to another server that took the number in the
                // meantime, so the PID in the lock file must be that of our own process.
                if (QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(n)) &&
                    lock.open(QIODevice::ReadOnly) &&
                    lock.readAll().trimmed().toLongLong() == _process.processId()) {
                    qputenv("DISPLAY", QStringLiteral(":%1").arg(n).toLatin1());
                    return true;
                }
                // Waits 25 ms between checks, about 5 seconds in all, and gives up on this number
                // at once if the server has exited.
                if (_process.waitForFinished(25)) break;
            }
            // The same process object is used for the next number, and it can't be started again
            // while still running.
            stop();
        }
        return false;
    }
    // Asks first and kills after 5 seconds. main calls it and the destructor calls it again; the
    // state check makes the second call do nothing.
    void stop() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(5000)) {
            _process.kill();
            _process.waitForFinished(2000);
        }
    }
    ~PrivateXvfb() { stop(); }

private:
    QProcess _process;
};

// A frameless window over the screen showing the picture, so grabs see a real desktop.
class Desktop : public QWidget {
public:
    // Reads the primary screen, so the application object must exist before a Desktop is made.
    explicit Desktop(QImage picture) : _picture(std::move(picture)) {
        setWindowFlags(Qt::FramelessWindowHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
    }

protected:
    // Drawn unscaled from the top left corner, so a picture smaller than the screen leaves the
    // rest of the window without it.
    void paintEvent(QPaintEvent*) override { QPainter(this).drawImage(0, 0, _picture); }

private:
    QImage _picture;
};

// Delivers the event directly and returns once the target has handled it, so a handler's work
// falls inside the caller's timing. The buttons argument is the state after the event: none for a
// release, the left button during a drag.
void send_mouse(QWidget* target, QEvent::Type type, QPoint pos, Qt::MouseButtons buttons) {
    QMouseEvent event(type, pos, target->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir appdata;
    // Set before the application and the controller exist, so that whatever they look up through
    // APPDATA goes to a temporary folder, which is removed at the end.
    qputenv("APPDATA", appdata.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "xcb");
    PrivateXvfb xvfb;
    if (!xvfb.start(QStringLiteral("3840x2160"))) {
        std::fprintf(stderr, "no Xvfb could be started\n");
        return 1;
    }
    // The block below ends the life of the application and its windows before the X server is
    // stopped. A Qt program that loses its X connection while running is terminated, so this order
    // must stay.
    int rc = 0;
    {
        QApplication app(argc, argv);
        // The overlay and the editors open and close many times here, and no such closing may end
        // the application.
        app.setQuitOnLastWindowClosed(false);
        const QString path =
            argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(KESTROVA_REF4K);
        QImage picture(path);
        if (picture.isNull()) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(path));
            return 1;
        }
        // Converted once up front, so that repaints of the desktop window don't convert it each
        // time.
        picture = picture.convertToFormat(QImage::Format_RGB32);
        Desktop desktop(picture);
        desktop.show();
        PaintWatch desktop_watch;
        desktop.installEventFilter(&desktop_watch);
        wait_painted(&desktop, desktop_watch);
        spin(300);

        // One controller serves all runs, so only the first run can include one-time set-up; that
        // is why the first value is printed beside the median.
        Kestrova controller(&app);
        std::vector<double> overlay_ms, editor_ms;
        constexpr int RUNS = 7;
        for (int run = 0; run < RUNS; ++run) {
            // Started before the call, so the time covers the screen grab and building the overlay
            // as well as painting it.
            QElapsedTimer timer;
            timer.start();
            controller.capture_region();
            RegionSelector* selector = controller.selector();
            PaintWatch overlay_watch;
            selector->installEventFilter(&overlay_watch);
            if (!wait_painted(selector, overlay_watch)) {
                std::fprintf(stderr, "the overlay never painted\n");
                // Leaves the loop without returning, so that the controller's cleanup and the
                // stopping of the X server still take place.
                rc = 1;
                break;
            }
            overlay_ms.push_back(timer.nsecsElapsed() / 1e6);

            // A drag over nearly the whole screen: a near-4K editor.
            send_mouse(selector, QEvent::MouseButtonPress, {40, 30}, Qt::LeftButton);
            send_mouse(selector, QEvent::MouseMove, {2000, 1000}, Qt::LeftButton);
            send_mouse(selector, QEvent::MouseMove, {3800, 2120}, Qt::LeftButton);
            // Restarted after the moves, so only the release and what follows from it are counted.
            timer.restart();
            send_mouse(selector, QEvent::MouseButtonRelease, {3800, 2120}, Qt::NoButton);
            // The release is handled before send_mouse() returns, so the editor has to be in the
            // list by now.
            if (controller.editors.isEmpty()) {
                std::fprintf(stderr, "no editor opened\n");
                rc = 1;
                break;
            }
            EditorWindow* editor = controller.editors.last();
            PaintWatch canvas_watch;
            editor->canvas->installEventFilter(&canvas_watch);
            if (!wait_painted(editor->canvas, canvas_watch)) {
                std::fprintf(stderr, "the editor never painted\n");
                rc = 1;
                break;
            }
            editor_ms.push_back(timer.nsecsElapsed() / 1e6);
            editor->canvas->removeEventFilter(&canvas_watch);
            editor->close();
            // Objects given to deleteLater() aren't destroyed by merely processing events outside
            // a running event loop, so the deletion is forced here. Otherwise closed editors would
            // pile up from run to run and also distort the memory figures below.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            spin(200);
        }
        if (rc == 0) {
            std::printf("screen 3840x2160, picture %s\n", qPrintable(path));
            std::printf("capture_region() -> overlay painted:   median %7.1f ms  (first %.1f)\n",
                        median(overlay_ms), overlay_ms.front());
            std::printf("release on overlay -> editor painted: median %7.1f ms  (first %.1f)\n",
                        median(editor_ms), editor_ms.front());
        }

        // Memory: full-screen 4K editors kept open, with and without the clipboard copy.
        for (bool auto_copy : {false, true}) {
            if (rc != 0) break;
            // Loads the whole record and changes one key, so the other settings are saved as they
            // were.
            SettingsRecord settings = load_settings();
            settings["auto_copy_screenshot"] = auto_copy;
            save_settings(settings);
            spin(300);
            const double base = rss_mb();
            std::vector<double> after;
            constexpr int OPEN = 7;
            for (int i = 0; i < OPEN; ++i) {
                controller.capture_fullscreen();
                // Counted after the call, so this relies on the editor being added later by the
                // event loop; one added inside capture_fullscreen() would already be included and
                // the wait would run its full 10 seconds.
                const qsizetype want = controller.editors.size() + 1;
                QElapsedTimer clock;
                clock.start();
                while (controller.editors.size() < want && clock.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
                EditorWindow* editor = controller.editors.last();
                PaintWatch watch;
                editor->canvas->installEventFilter(&watch);
                wait_painted(editor->canvas, watch);
                editor->canvas->removeEventFilter(&watch);
                spin(150);
                // Read with all earlier editors still open, so each value is a running total and
                // not the cost of one editor.
                after.push_back(rss_mb());
            }
            std::printf("auto-copy %-3s: RSS %.0f MB before, after each open editor:",
                        auto_copy ? "on" : "off", base);
            for (double mb : after)
                std::printf(" %.0f", mb);
            std::printf(" MB\n");
            // Early steps can reuse memory the timing runs freed; the median step is the cost.
            std::vector<double> steps{after.front() - base};
            // With 200 MB before and 260, 300 and 345 MB after, the steps are 60, 40 and 45, and
            // their median is 45.
            for (size_t i = 1; i < after.size(); ++i)
                steps.push_back(after[i] - after[i - 1]);
            std::printf("              steps:");
            for (double mb : steps)
                std::printf(" +%.1f", mb);
            std::printf(" MB; median per editor +%.1f MB\n", median(steps));
            // Loops over a copy, so the loop stays valid if closing an editor changes the
            // controller's list.
            const QList<EditorWindow*> open = controller.editors;
            for (EditorWindow* editor : open)
                editor->close();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            spin(300);
            const double closed = rss_mb();
            // Waits 300 ms past the controller's release delay, so the second reading shows what
            // is still held after that delay has run out.
            spin(Kestrova::MEMORY_RELEASE_DELAY_MS + 300);
            std::printf("              all closed: RSS %.0f MB, %.1f s later %.0f MB\n", closed,
                        (Kestrova::MEMORY_RELEASE_DELAY_MS + 300) / 1000.0, rss_mb());
        }
        // Runs after a failed measurement too, and while the application object still exists.
        controller.cleanup();
    }
    xvfb.stop();
    return rc;
}
