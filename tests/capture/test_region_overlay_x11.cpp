// The region overlay over several RandR monitors of a real X server: one window per monitor,
// each showing its own part of the picture at one picture pixel per device pixel, and a drag with
// real pointer events that crosses from one monitor to another. The executable runs once per
// monitor layout (the first argument names it), each under an Xvfb of that layout's size.
#include "capture/region_overlay.h"
#include "capture/region_selector.h"
#include "capture/xdotool.h"
#include "region_picture.h"
#include "xrandr_monitors.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Monitor {
    const char* name; // a leading '*' makes it the primary one
    QRect rect;
};

struct Layout {
    const char* name;
    std::vector<Monitor> monitors;
    QPoint drag_from; // root coordinates, on different monitors
    QPoint drag_to;
};

const std::vector<Layout> LAYOUTS = {
    {"side_by_side",
     {{"*L", {0, 0, 1920, 1080}}, {"R", {1920, 0, 1920, 1080}}},
     {1800, 100},
     {2100, 300}},
    {"primary_right",
     {{"*P", {1920, 0, 1920, 1080}}, {"S", {0, 0, 1920, 1080}}},
     {2200, 500},
     {1700, 200}},
    // Three monitors of different sizes, none of them at the same height.
    {"three_offset",
     {{"*A", {0, 200, 1920, 1080}}, {"B", {1920, 0, 1280, 1024}}, {"C", {3200, 300, 1024, 768}}},
     {1500, 900},
     {3500, 400}},
};

const Layout* g_layout = nullptr;

QRect desktop_box() {
    QRect box;
    for (const Monitor& m : g_layout->monitors)
        box = box.united(m.rect);
    return box;
}

} // namespace

class TestRegionOverlayX11 : public QObject {
    Q_OBJECT
private slots:
    void one_window_per_monitor_at_one_to_one() {
        const QRect box = desktop_box();
        QCOMPARE(QGuiApplication::screens().size(), qsizetype(g_layout->monitors.size()));
        RegionOverlay overlay(region_probe_picture(box.width(), box.height()),
                              QGuiApplication::screens());
        const QList<RegionSelector*> windows = overlay.windows();
        QCOMPARE(windows.size(), qsizetype(g_layout->monitors.size()));
        QCOMPARE(windows.first()->screen(), QGuiApplication::primaryScreen());
        overlay.show();
        for (RegionSelector* window : windows) {
            QVERIFY(QTest::qWaitForWindowExposed(window));
            const QRect screen = window->screen()->geometry();
            QCOMPARE(window->geometry(), screen);
            QCOMPARE(window->part(), screen.translated(-box.topLeft()));
            QCOMPARE(window->sx, 1.0);
            QCOMPARE(window->sy, 1.0);
            // What the window paints: its own part of the picture, dimmed, pixel for pixel.
            const QImage shown = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(shown.size(), screen.size());
            for (const QPoint probe :
                 {QPoint(0, 0), QPoint(screen.width() - 1, screen.height() - 1),
                  QPoint(screen.width() / 3, screen.height() / 2)}) {
                const QPoint source = window->part().topLeft() + probe;
                const QColor bright(region_probe_pixel(source.x(), source.y()));
                const QColor dark = shown.pixelColor(probe);
                QVERIFY2(qAbs(dark.red() - bright.red() * 155 / 255) <= 2 &&
                             qAbs(dark.green() - bright.green() * 155 / 255) <= 2 &&
                             qAbs(dark.blue() - bright.blue() * 155 / 255) <= 2,
                         qPrintable(QString("%1 at %2,%3")
                                        .arg(window->screen()->name())
                                        .arg(probe.x())
                                        .arg(probe.y())));
            }
        }
    }

    void a_real_drag_across_the_seam_cuts_the_exact_region() {
        const QRect box = desktop_box();
        RegionOverlay overlay(region_probe_picture(box.width(), box.height()),
                              QGuiApplication::screens());
        QSignalSpy selected(&overlay, &RegionOverlay::region_selected);
        QSignalSpy cancelled(&overlay, &RegionOverlay::cancelled);
        overlay.show();
        for (RegionSelector* window : overlay.windows())
            QVERIFY(QTest::qWaitForWindowExposed(window));

        const QPoint from = g_layout->drag_from;
        const QPoint to = g_layout->drag_to;
        const QPoint mid = (from + to) / 2;
        QVERIFY(
            xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()), "mousedown",
                     "1", "mousemove", QString::number(mid.x()), QString::number(mid.y()),
                     "mousemove", QString::number(to.x()), QString::number(to.y())}));
        // While the button is held every window shows its part of the one selection.
        QTRY_VERIFY(
            overlay.selection().contains(QRect(from, to).normalized().adjusted(1, 1, -1, -1)));
        QVERIFY(xdotool({"mouseup", "1"}));
        QTRY_COMPARE(selected.count() + cancelled.count(), 1);
        QCOMPARE(selected.count(), 1);

        // Both end pixels belong to the selection; the parts over no monitor come along as the
        // grab has them.
        const QRect chosen = QRect(QPoint(std::min(from.x(), to.x()), std::min(from.y(), to.y())),
                                   QPoint(std::max(from.x(), to.x()), std::max(from.y(), to.y())));
        QRect covered;
        for (const Monitor& m : g_layout->monitors)
            covered = covered.united(chosen.intersected(m.rect));
        QCOMPARE(region_mismatch(selected.at(0).at(0).value<QPixmap>(),
                                 covered.translated(-box.topLeft())),
                 QString());
        QVERIFY(overlay.windows().isEmpty());
    }

    void escape_on_any_monitor_cancels_all() {
        const QRect box = desktop_box();
        for (int target = 0; target < int(g_layout->monitors.size()); ++target) {
            RegionOverlay overlay(region_probe_picture(box.width(), box.height()),
                                  QGuiApplication::screens());
            QSignalSpy selected(&overlay, &RegionOverlay::region_selected);
            QSignalSpy cancelled(&overlay, &RegionOverlay::cancelled);
            overlay.show();
            const QList<RegionSelector*> windows = overlay.windows();
            for (RegionSelector* window : windows)
                QVERIFY(QTest::qWaitForWindowExposed(window));
            windows[target]->activateWindow();
            QTRY_VERIFY(windows[target]->isActiveWindow());
            QVERIFY(xdotool({"key", "Escape"}));
            QTRY_COMPARE(cancelled.count(), 1);
            QCOMPARE(selected.count(), 0);
            for (RegionSelector* window : windows)
                QTRY_VERIFY(!window->isVisible());
        }
    }
};

int main(int argc, char** argv) {
    g_layout = take_monitor_layout(argc, argv, LAYOUTS, "side_by_side");
    if (!g_layout) return 2;
    QApplication app(argc, argv);
    TestRegionOverlayX11 test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_region_overlay_x11.moc"
