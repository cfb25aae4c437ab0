// Hotkey to region overlay on a 4K X11 screen showing the reference desktop, through the real
// controller, in the two states a user meets:
//   - normal: at least 10 s after the last editor closed, when the freed memory has gone back
//     to the system;
//   - warm: right after an earlier overlay, while its memory is still held.
// Also resident memory when idle in the normal state and after a cancelled overlay, with the
// copy to the clipboard turned off.
// Runs on the display it is given (bench/run_overlay.sh starts a 4K Xvfb showing the picture).
//   bench_overlay [normal runs] [warm runs]
#include "app/controller.h"
#include "canvas/canvas.h"
#include "capture/region_selector.h"
#include "editor/editor.h"
#include "settings/settings.h"
#include "x11_bench_support.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using namespace bench;

// The target in the absence of a same-run Flameshot figure: 0.3 x its 280 ms.
constexpr double TARGET_MS = 84;
constexpr int NORMAL_WAIT_MS = 10500;

void drain() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// capture_region() until the overlay has painted and the server has its pixels; then Escape.
double overlay_once(Kestrova& controller) {
    QElapsedTimer timer;
    timer.start();
    controller.capture_region();
    RegionSelector* selector = controller.selector();
    if (!selector) return -1;
    PaintWatch watch;
    selector->installEventFilter(&watch);
    if (!wait_painted(selector, watch)) return -1;
    const double ms = timer.nsecsElapsed() / 1e6;
    selector->removeEventFilter(&watch);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(selector, &escape);
    drain();
    return ms;
}

// A full-screen capture opened in an editor, painted and closed again.
bool editor_once(Kestrova& controller) {
    controller.capture_fullscreen();
    QElapsedTimer clock;
    clock.start();
    while (controller.editors.isEmpty() && clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (controller.editors.isEmpty()) return false;
    EditorWindow* editor = controller.editors.last();
    PaintWatch watch;
    editor->canvas->installEventFilter(&watch);
    const bool painted = wait_painted(editor->canvas, watch);
    editor->canvas->removeEventFilter(&watch);
    editor->close();
    drain();
    return painted;
}

void print_runs(const char* label, const std::vector<double>& runs) {
    const double m = median(runs);
    std::printf("%-46s median %6.1f ms  (%.2fx the %.0f ms target) runs:", label, m, m / TARGET_MS,
                TARGET_MS);
    for (double ms : runs)
        std::printf(" %.0f", ms);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    const int normal_runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int warm_runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    // The clipboard's copy of the last capture is the user's data, not memory the program keeps
    // for itself: without it the idle figure is the program's own.
    SettingsRecord settings = load_settings();
    settings["auto_copy_screenshot"] = false;
    save_settings(settings);
    Kestrova controller(&app);
    // The first capture sets up the shared memory and Qt's caches: not a state users are in.
    if (overlay_once(controller) < 0) {
        std::fprintf(stderr, "the overlay never painted\n");
        return 1;
    }

    std::vector<double> normal, idle_rss, cancel_rss, released_rss;
    for (int run = 0; run < normal_runs; ++run) {
        if (!editor_once(controller)) {
            std::fprintf(stderr, "no editor painted\n");
            return 1;
        }
        spin(NORMAL_WAIT_MS);
        idle_rss.push_back(rss_mb());
        const double ms = overlay_once(controller);
        if (ms < 0) {
            std::fprintf(stderr, "the overlay never painted\n");
            return 1;
        }
        normal.push_back(ms);
        cancel_rss.push_back(rss_mb());
        spin(Kestrova::MEMORY_RELEASE_DELAY_MS + 1000);
        released_rss.push_back(rss_mb());
    }
    std::vector<double> warm;
    for (int run = 0; run < warm_runs; ++run) {
        const double ms = overlay_once(controller);
        if (ms < 0) {
            std::fprintf(stderr, "the overlay never painted\n");
            return 1;
        }
        warm.push_back(ms);
        spin(300);
    }
    std::printf("screen %dx%d\n", QGuiApplication::primaryScreen()->geometry().width(),
                QGuiApplication::primaryScreen()->geometry().height());
    print_runs("hotkey -> overlay painted, normal (10 s idle)", normal);
    print_runs("hotkey -> overlay painted, warm", warm);
    std::printf("RSS idle (normal state) median %.1f MB (target <= 80 MB); after Escape %.1f MB;"
                " %.1f s later %.1f MB\n",
                median(idle_rss), median(cancel_rss),
                (Kestrova::MEMORY_RELEASE_DELAY_MS + 1000) / 1000.0, median(released_rss));
    controller.cleanup();
    return 0;
}
