// capture_screen() under a real Xvfb with real RandR monitors. One executable, run once per monitor
// layout (the first argument names it); the monitors and scale factors are set up before the
// application starts, as a user's session would have them.
#include "capture/capture.h"
#include "capture/capture_desktop.h"
#include "xrandr_monitors.h"

#include <QApplication>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Monitor {
    const char* name;
    QRect rect; // physical, in root coordinates
    QRgb color;
};

struct Layout {
    const char* name;
    QSize root;
    std::vector<Monitor> monitors; // empty: the root is the one screen
    const char* scale_env;         // "NAME=VALUE" set before the application starts, or null
    QRect expected;                // the virtual desktop in root coordinates
};

const QRgb RED = qRgb(220, 30, 40), GREEN = qRgb(20, 200, 60), BLUE = qRgb(30, 60, 230);
const QRgb ROOT = qRgb(250, 0, 250); // what the root shows outside every monitor

const std::vector<Layout> LAYOUTS = {
    {"single", {1920, 1080}, {}, nullptr, {0, 0, 1920, 1080}},
    {"single_scaled", {960, 540}, {}, "QT_SCALE_FACTOR=1.5", {0, 0, 960, 540}},
    {"side_by_side",
     {3840, 1080},
     {{"L", {0, 0, 1920, 1080}, RED}, {"R", {1920, 0, 1920, 1080}, GREEN}},
     nullptr,
     {0, 0, 3840, 1080}},
    {"mixed_scale",
     {3840, 1080},
     {{"L", {0, 0, 1920, 1080}, RED}, {"R", {1920, 0, 1920, 1080}, GREEN}},
     "QT_SCREEN_SCALE_FACTORS=L=1;R=2",
     {0, 0, 3840, 1080}},
    {"mixed_scale_left_high",
     {3840, 1080},
     {{"L", {0, 0, 1920, 1080}, RED}, {"R", {1920, 0, 1920, 1080}, GREEN}},
     "QT_SCREEN_SCALE_FACTORS=L=2;R=1",
     {0, 0, 3840, 1080}},
    // The primary monitor on the right: the picture still starts with the left one.
    {"primary_right",
     {3840, 1080},
     {{"*P", {1920, 0, 1920, 1080}, RED}, {"S", {0, 0, 1920, 1080}, BLUE}},
     nullptr,
     {0, 0, 3840, 1080}},
    // Different heights, top-aligned, with a scale factor on the small one: the strip under it
    // belongs to no monitor.
    {"uneven",
     {3200, 1080},
     {{"L", {0, 0, 1920, 1080}, RED}, {"R", {1920, 0, 1280, 720}, GREEN}},
     "QT_SCREEN_SCALE_FACTORS=L=1;R=1.5",
     {0, 0, 3200, 1080}},
    // Monitors that leave part of the root unused, not starting at the root's corner.
    {"inset",
     {3840, 1200},
     {{"A", {100, 50, 1600, 900}, BLUE}, {"B", {1700, 50, 1280, 1024}, GREEN}},
     nullptr,
     {100, 50, 2880, 1024}},
};

const Layout* g_layout = nullptr;

xcb_connection_t* connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_screen_t* root_screen() {
    return xcb_setup_roots_iterator(xcb_get_setup(connection())).data;
}

void fill_root(const QRect& r, QRgb color) {
    xcb_connection_t* c = connection();
    xcb_screen_t* s = root_screen();
    const xcb_gcontext_t gc = xcb_generate_id(c);
    const uint32_t value = color & 0xffffff;
    xcb_create_gc(c, gc, s->root, XCB_GC_FOREGROUND, &value);
    const xcb_rectangle_t rect{int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()),
                               uint16_t(r.height())};
    xcb_poly_fill_rectangle(c, s->root, gc, 1, &rect);
    xcb_free_gc(c, gc);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // round trip: drawn
}

// Each monitor gets its colour and white 8x8 marks in two corners, so an image shifted or scaled
// by even one pixel fails.
std::vector<Monitor> painted_monitors() {
    if (!g_layout->monitors.empty()) return g_layout->monitors;
    return {{"root", QRect(QPoint(0, 0), g_layout->root), BLUE}};
}

void paint_desktop() {
    fill_root(QRect(QPoint(0, 0), g_layout->root), ROOT);
    for (const Monitor& m : painted_monitors()) {
        fill_root(m.rect, m.color);
        fill_root(QRect(m.rect.topLeft(), QSize(8, 8)), qRgb(255, 255, 255));
        fill_root(QRect(m.rect.bottomRight() - QPoint(7, 7), QSize(8, 8)), qRgb(255, 255, 255));
    }
}

QString describe(QRgb c) {
    return QStringLiteral("#%1").arg(c & 0xffffffff, 8, 16, QLatin1Char('0'));
}

// Compares the picture with what was painted, in the desktop's coordinates.
void verify_picture(const QImage& image) {
    const QRect box = g_layout->expected;
    QCOMPARE(image.size(), box.size());
    auto expect = [&](QPoint root_point, QRgb want) {
        const QRgb got = image.pixel(root_point - box.topLeft());
        if (got != (want | 0xff000000u))
            QFAIL(qPrintable(QStringLiteral("pixel at root %1,%2 is %3, want %4")
                                 .arg(root_point.x())
                                 .arg(root_point.y())
                                 .arg(describe(got), describe(want | 0xff000000u))));
    };
    QRegion uncovered(box);
    for (const Monitor& m : painted_monitors()) {
        uncovered -= m.rect;
        const QRect r = m.rect;
        expect(r.topLeft(), qRgb(255, 255, 255));
        expect(r.topLeft() + QPoint(7, 7), qRgb(255, 255, 255));
        expect(r.topLeft() + QPoint(8, 0), m.color);
        expect(r.topLeft() + QPoint(0, 8), m.color);
        expect(r.center(), m.color);
        expect(r.topRight(), m.color);
        expect(r.bottomLeft(), m.color);
        expect(r.bottomRight(), qRgb(255, 255, 255));
        expect(r.bottomRight() - QPoint(8, 0), m.color);
    }
    for (const QRect& r : uncovered) {
        expect(r.topLeft(), qRgb(0, 0, 0));
        expect(r.center(), qRgb(0, 0, 0));
        expect(r.bottomRight(), qRgb(0, 0, 0));
    }
}

} // namespace

class TestCapture : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        xcb_screen_t* s = root_screen();
        QCOMPARE(QSize(s->width_in_pixels, s->height_in_pixels), g_layout->root);
        const size_t screens = std::max<size_t>(1, g_layout->monitors.size());
        QCOMPARE(size_t(QGuiApplication::screens().size()), screens);
        paint_desktop();
    }

    // A silent fall-back to the slower per-screen road would hide a broken root grab.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("^capture:"))); }

    void captures_the_whole_desktop_in_physical_pixels() {
        const QPixmap pixmap = capture_screen();
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
        QCOMPARE(pixmap.size(), g_layout->expected.size());
        QCOMPARE(pixmap.deviceIndependentSize(), QSizeF(g_layout->expected.size()));
        verify_picture(pixmap.toImage());
    }

    void repeated_captures_see_the_new_contents() {
        // The shared-memory buffer is reused; a later capture must not show the earlier picture.
        const QPixmap before = capture_screen();
        const Monitor first = painted_monitors().front();
        const QRect probe(first.rect.center(), QSize(4, 4));
        fill_root(probe, qRgb(1, 2, 3));
        const QImage after = capture_screen().toImage();
        QCOMPARE(after.pixel(probe.topLeft() - g_layout->expected.topLeft()), qRgb(1, 2, 3));
        QCOMPARE(before.toImage().pixel(probe.topLeft() - g_layout->expected.topLeft()),
                 first.color | 0xff000000u);
        fill_root(probe, first.color);
    }

    void a_free_picture_buffer_serves_the_next_capture() {
        // The pixels of a picture nobody holds any more are written again by the next capture, so
        // it touches no fresh pages; a picture still held is never written into.
        const QList<QScreen*> screens = QGuiApplication::screens();
        const uchar* first_bits = nullptr;
        {
            const std::optional<QPixmap> first = grab_virtual_desktop(screens);
            QVERIFY(first);
            first_bits = first->toImage().constBits();
        }
        const std::optional<QPixmap> held = grab_virtual_desktop(screens);
        QVERIFY(held);
        // Without shared memory every capture has pixels of its own.
        const bool shared_memory = !qEnvironmentVariableIsSet("KESTROVA_CAPTURE_NO_SHM");
        if (shared_memory) QCOMPARE(held->toImage().constBits(), first_bits);
        const Monitor monitor = painted_monitors().front();
        const QPoint probe = monitor.rect.center() - g_layout->expected.topLeft();
        fill_root(QRect(monitor.rect.center(), QSize(4, 4)), qRgb(4, 5, 6));
        for (int i = 0; i < 2; ++i) {
            const std::optional<QPixmap> later = grab_virtual_desktop(screens);
            QVERIFY(later);
            if (shared_memory) QVERIFY(later->toImage().constBits() != first_bits);
            QCOMPARE(later->toImage().pixel(probe), qRgb(4, 5, 6));
        }
        QCOMPARE(held->toImage().pixel(probe), monitor.color | 0xff000000u);
        fill_root(QRect(monitor.rect.center(), QSize(4, 4)), monitor.color);
    }

    void per_screen_grabs_agree_with_the_root_grab() {
        // Two independent roads to the same picture: Qt's per-screen grabs placed at their physical
        // positions, and the single read of the root.
        const QImage root = capture_screen().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage pieces = grab_screens_separately(QGuiApplication::screens())
                                  .toImage()
                                  .convertToFormat(QImage::Format_RGB32);
        QCOMPARE(pieces.size(), root.size());
        QVERIFY(pieces == root);
    }

    void primary_screen_grab_has_physical_size() {
        QScreen* primary = QGuiApplication::primaryScreen();
        const QPixmap pixmap = grab_whole_screen(primary);
        QCOMPARE(pixmap.devicePixelRatio(), 1.0);
        const QSize logical = primary->geometry().size();
        QCOMPARE(pixmap.size(), (QSizeF(logical) * primary->devicePixelRatio()).toSize());
    }

    void compose_places_pieces_and_fills_gaps_data() {
        QTest::addColumn<QRect>("a");
        QTest::addColumn<QRect>("b");
        QTest::newRow("side by side") << QRect(0, 0, 40, 30) << QRect(40, 0, 40, 30);
        QTest::newRow("left of origin") << QRect(-50, 10, 50, 20) << QRect(0, 0, 40, 30);
        QTest::newRow("gap between") << QRect(0, 0, 20, 20) << QRect(30, 25, 10, 10);
        QTest::newRow("overlapping") << QRect(0, 0, 30, 30) << QRect(20, 20, 30, 30);
    }

    void compose_places_pieces_and_fills_gaps() {
        QFETCH(QRect, a);
        QFETCH(QRect, b);
        QImage ia(a.size(), QImage::Format_ARGB32), ib(b.size(), QImage::Format_RGB32);
        ia.fill(RED);
        ib.fill(GREEN);
        ia.setDevicePixelRatio(2.0); // as a grab of a scaled screen comes
        const QImage out = compose_desktop({{a, ia}, {b, ib}});
        const QRect box = a.united(b);
        QCOMPARE(out.size(), box.size());
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x) {
                const QPoint p(x, y);
                const QRgb want = b.contains(p) ? GREEN : a.contains(p) ? RED : qRgb(0, 0, 0);
                if (out.pixel(p - box.topLeft()) != want)
                    QFAIL(qPrintable(QStringLiteral("wrong pixel at %1,%2").arg(x).arg(y)));
            }
        QVERIFY(compose_desktop({}).isNull());
    }

    void shows_the_programs_own_windows() {
        // Nothing is hidden before a grab: a window of ours on the last screen is in the picture,
        // at its physical place and size on that screen, whatever the screen's scale factor.
        QScreen* screen = QGuiApplication::screens().last();
        const double dpr = screen->devicePixelRatio();
        QWidget window(nullptr, Qt::FramelessWindowHint);
        QPalette palette;
        palette.setColor(QPalette::Window, QColor(250, 200, 10));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setGeometry(QRect(screen->geometry().topLeft() + QPoint(40, 30), QSize(120, 80)));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.screen(), screen);
        // Qt keeps a screen's native corner, so the window's physical rectangle is that corner
        // plus its offset and size times the screen's ratio.
        const QPoint corner = screen->geometry().topLeft() - g_layout->expected.topLeft();
        const QRect physical(corner + (QPointF(40, 30) * dpr).toPoint(),
                             (QSizeF(120, 80) * dpr).toSize());
        const QRgb yellow = qRgb(250, 200, 10);
        auto shows_window = [&] {
            const QImage shot = capture_screen().toImage();
            return shot.pixel(physical.topLeft() + QPoint(1, 1)) == yellow &&
                   shot.pixel(physical.bottomRight() - QPoint(1, 1)) == yellow &&
                   shot.pixel(physical.center()) == yellow &&
                   shot.pixel(physical.topLeft() - QPoint(2, 2)) != yellow &&
                   shot.pixel(physical.bottomRight() + QPoint(2, 2)) != yellow;
        };
        QTRY_VERIFY_WITH_TIMEOUT(shows_window(), 5000);
    }
};

int main(int argc, char** argv) {
    g_layout = take_monitor_layout(argc, argv, LAYOUTS, "single");
    if (!g_layout) return 2;
    if (g_layout->scale_env) putenv(const_cast<char*>(g_layout->scale_env));
    QApplication app(argc, argv);
    TestCapture test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_capture.moc"
