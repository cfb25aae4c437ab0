/*
 * Drives RegionSelector, alone and once as a window of a RegionOverlay, with synthetic events on a
 * screen scaled to 200 %. The helpers show a selector over a probe picture, send a press, moves
 * and a release, and read painted pixels back; the tests then check the painting, the cut-out and
 * that a use ends in one signal, selected or cancelled. Three scales meet here: the window's
 * logical pixels, device pixels at twice that, and picture pixels at `kx` by `ky` per logical
 * pixel.
 */
#include "capture/region_overlay.h"
#include "capture/region_selector.h"
#include "paint_count.h"
#include "region_picture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {
// Logical coordinates: with the scale factor that main sets, this is half the screen's size in
// device pixels.
QRect screen_rect() {
    return QGuiApplication::primaryScreen()->geometry();
}

// A selector on a probe picture `kx` by `ky` times the screen's logical size, shown.
std::unique_ptr<RegionSelector> shown_selector(int kx, int ky) {
    const QRect screen = screen_rect();
    auto selector = std::make_unique<RegionSelector>(
        region_probe_picture(screen.width() * kx, screen.height() * ky));
    selector->show();
    // Null stands for a window that was not exposed in time, so callers verify the pointer before
    // they use it.
    if (!QTest::qWaitForWindowExposed(selector.get())) return nullptr;
    return selector;
}

// QTest reads a null point as "the widget's centre"; the overlay's corner pixel (0, 0) needs a
// hand-made event.
void mouse(QWidget* widget, QEvent::Type type, QPoint pos) {
    if (!pos.isNull()) {
        if (type == QEvent::MouseButtonPress) QTest::mousePress(widget, Qt::LeftButton, {}, pos);
        if (type == QEvent::MouseMove) QTest::mouseMove(widget, pos);
        if (type == QEvent::MouseButtonRelease)
            QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
        return;
    }
    // A move changes no button but carries the held left one; a release names the left button as
    // changed and reports none as held.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    // The event lives on the stack, so it is sent and not posted: the event queue would take
    // ownership of a posted one. Sending also means that the widget has handled it when this
    // returns.
    QApplication::sendEvent(widget, &event);
}

// The release comes at the same point as the last move, so the selection does not change between
// them.
void drag(QWidget* widget, QPoint from, QPoint to) {
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, (from + to) / 2);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

// The overlay without a selection as `like` holds it: a copy of the shown picture under black
// at alpha 100, drawn onto the window.
QImage dimmed_copy(const QPixmap& display, const QImage& like) {
    QPixmap dark = display.copy();
    dark.setDevicePixelRatio(display.devicePixelRatio());
    QPainter dim(&dark);
    // The painter works in logical units once the pixmap has its ratio, so the fill takes the
    // logical size; the device size would overshoot.
    dim.fillRect(QRectF(QPointF(0, 0), dark.deviceIndependentSize()), QColor(0, 0, 0, 100));
    dim.end();
    // Size and ratio are taken from `like`, so the pixmap is scaled onto the image as it is onto
    // the window, and the two can be compared bit for bit.
    QImage window(like.size(), QImage::Format_RGB32);
    window.setDevicePixelRatio(like.devicePixelRatio());
    QPainter paint(&window);
    paint.drawPixmap(QPoint(0, 0), dark);
    paint.end();
    return window;
}

// Reads just past the middle of the logical pixel: at a ratio of 2, logical (10, 20) gives device
// pixel (21, 41).
QColor device_pixel(const QImage& image, QPoint logical) {
    const qreal dpr = image.devicePixelRatio();
    return image.pixelColor(int(logical.x() * dpr + dpr / 2), int(logical.y() * dpr + dpr / 2));
}
} // namespace

class TestRegionSelector : public QObject {
    Q_OBJECT
private slots:
    void covers_the_primary_screen() {
        const QRect screen = screen_rect();
        // The picture is twice as wide as the logical screen but just as high, so the two scale
        // factors have to be worked out separately.
        RegionSelector selector(region_probe_picture(screen.width() * 2, screen.height()));
        QCOMPARE(selector.geometry(), screen);
        QVERIFY(selector.windowFlags() & Qt::FramelessWindowHint);
        QVERIFY(selector.windowFlags() & Qt::WindowStaysOnTopHint);
        QCOMPARE(selector.cursor().shape(), Qt::CrossCursor);
        QCOMPARE(selector.sx, 2.0);
        QCOMPARE(selector.sy, 1.0);
        QCOMPARE(selector.display.size(), screen.size());
        QVERIFY(!selector.origin && !selector.current && !selector.selecting);
        // It shows the picture under black at alpha 100.
        const QImage display = selector.display.toImage();
        const QImage dimmed = selector.grab().toImage();
        QCOMPARE(dimmed.deviceIndependentSize(), QSizeF(screen.size()));
        const QPoint probe(screen.width() / 2 + 3, screen.height() / 2 + 7);
        const QColor bright = display.pixelColor(probe);
        const QColor dark = device_pixel(dimmed, probe);
        // Black at alpha 100 leaves 155/255 of a channel: 200 becomes 121. A difference of 2 is
        // allowed for rounding.
        QVERIFY(qAbs(dark.red() - bright.red() * 155 / 255) <= 2);
        QVERIFY(qAbs(dark.green() - bright.green() * 155 / 255) <= 2);
    }

    void paints_the_dimmed_picture_exactly_data() {
        QTest::addColumn<bool>("grouped");
        QTest::newRow("alone, picture scaled") << false;
        QTest::newRow("in a group, the screen's own pixels") << true;
    }
    // Without a selection every pixel is the picture under black at alpha 100, to the last bit.
    // A drag repaints only around the selection's marks; what the window then holds must be what
    // a whole repaint paints.
    void paints_the_dimmed_picture_exactly() {
        QFETCH(bool, grouped);
        const QSize size = screen_rect().size();
        // The lone selector gets 2 by 3 times the logical screen and has to shrink it unevenly;
        // the group gets the logical size itself.
        const QPixmap picture = region_probe_picture(size.width() * (grouped ? 1 : 2),
                                                     size.height() * (grouped ? 1 : 3));
        // One of these two owners is filled, and it has to outlive the raw pointer that the rest
        // of the test uses.
        std::unique_ptr<RegionSelector> alone;
        std::unique_ptr<RegionOverlay> group;
        RegionSelector* selector = nullptr;
        if (grouped) {
            group = std::make_unique<RegionOverlay>(picture, QGuiApplication::screens());
            selector = group->windows().value(0);
        } else {
            alone = std::make_unique<RegionSelector>(picture);
            selector = alone.get();
        }
        QVERIFY(selector);
        // grab() paints the whole window even before it is shown. The result is also the starting
        // state of `held` below.
        const QImage first = selector->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(first, dimmed_copy(selector->display, first));

        selector->show();
        QVERIFY(QTest::qWaitForWindowExposed(selector));
        PaintCount paints;
        selector->installEventFilter(&paints);
        // What the window holds: each paint renews only the region it was given.
        QImage held = first;
        auto step = [&](QEvent::Type type, QPoint pos, const char* what) {
            // Count and region are taken afresh for each step, so that an earlier paint can
            // neither end the wait nor widen the region.
            const int before = paints.count;
            paints.painted = QRegion();
            mouse(selector, type, pos);
            QElapsedTimer clock;
            clock.start();
            // The repaint is scheduled and comes through the event loop, so this waits for at
            // least one, for 5 seconds at most.
            while (paints.count == before && clock.elapsed() < 5000)
                QTest::qWait(1);
            QVERIFY2(paints.count > before, what);
            // Renews `held` inside the painted region only; a mark left behind by too small an
            // update then differs from the full grab. render() puts the region's top left corner
            // at the given offset, so passing that same corner keeps the pixels in their places.
            selector->render(&held, paints.painted.boundingRect().topLeft(), paints.painted);
            QVERIFY2(held == selector->grab().toImage().convertToFormat(QImage::Format_RGB32),
                     what);
        };
        // From this press at (300, 200) the selection grows, shrinks, flips to the upper left at
        // (100, 5) and ends at the upper right, so old marks have to be cleared on different
        // sides.
        step(QEvent::MouseButtonPress, QPoint(300, 200), "pressed");
        // Out and back, across the label's side of the selection, up to the top edge.
        for (const QPoint to : {QPoint(420, 260), QPoint(600, 500), QPoint(350, 230),
                                QPoint(100, 5), QPoint(310, 202), QPoint(520, 40)})
            step(QEvent::MouseMove, to, "dragged");
    }

    void drag_hands_on_the_full_resolution_cut_out_data() {
        QTest::addColumn<int>("kx");
        QTest::addColumn<int>("ky");
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRect>("picture");
        QTest::addColumn<QString>("label");
        // Both end pixels count: 10 to 109 is 100 logical pixels and 20 to 69 is 50, which at 2x
        // gives 200 by 100 from (20, 40). The label speaks of picture pixels, not logical ones.
        QTest::newRow("2x picture, 100x50 selection")
            << 2 << 2 << QPoint(10, 20) << QPoint(109, 69) << QRect(20, 40, 200, 100)
            << "200 \u00d7 100";
        QTest::newRow("same size") << 1 << 1 << QPoint(30, 40) << QPoint(129, 90)
                                   << QRect(30, 40, 100, 51) << "100 \u00d7 51";
        // The drag ends at the null point, which mouse() has to send by hand. From (49, 29) back
        // to (0, 0) is 50 by 30 logical pixels, doubled to 100 by 60.
        QTest::newRow("drag up and left to (0,0)")
            << 2 << 2 << QPoint(49, 29) << QPoint(0, 0) << QRect(0, 0, 100, 60) << "100 \u00d7 60";
        // Two equal screens side by side, squeezed onto the primary one: the right half of the
        // overlay is the second screen.
        QTest::newRow("two screens, right half") << 2 << 1 << QPoint(250, 100) << QPoint(299, 139)
                                                 << QRect(500, 100, 100, 40) << "100 \u00d7 40";
    }
    void drag_hands_on_the_full_resolution_cut_out() {
        QFETCH(int, kx);
        QFETCH(int, ky);
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRect, picture);
        QFETCH(QString, label);
        auto selector = shown_selector(kx, ky);
        QVERIFY(selector);
        QSignalSpy selected(selector.get(), &RegionSelector::region_selected);
        QSignalSpy cancelled(selector.get(), &RegionSelector::cancelled);

        // The events are sent one by one and not through drag(), because the flag and the label
        // have to be read while the button is held.
        mouse(selector.get(), QEvent::MouseButtonPress, from);
        QVERIFY(selector->selecting);
        mouse(selector.get(), QEvent::MouseMove, to);
        QCOMPARE(selector->size_label(selector->selection_rect()), label);
        mouse(selector.get(), QEvent::MouseButtonRelease, to);

        QCOMPARE(cancelled.count(), 0);
        QCOMPARE(selected.count(), 1);
        const auto region = selected.at(0).at(0).value<QPixmap>();
        QCOMPARE(region_mismatch(region, picture), QString());
        QVERIFY(!selector->isVisible());
        QVERIFY(!selector->selecting);
    }

    void small_rectangles_cancel_data() {
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("kept");
        // The press is at (100, 100) and both end pixels count, so a release at (104, 104) makes 5
        // by 5. Both sides must reach 6; one long side is not enough.
        QTest::newRow("plain click") << QPoint(100, 100) << false;
        QTest::newRow("5 x 5") << QPoint(104, 104) << false;
        QTest::newRow("6 x 5") << QPoint(105, 104) << false;
        QTest::newRow("5 x 6") << QPoint(104, 105) << false;
        QTest::newRow("6 x 6") << QPoint(105, 105) << true;
    }
    void small_rectangles_cancel() {
        QFETCH(QPoint, to);
        QFETCH(bool, kept);
        auto selector = shown_selector(2, 2);
        QVERIFY(selector);
        QSignalSpy selected(selector.get(), &RegionSelector::region_selected);
        QSignalSpy cancelled(selector.get(), &RegionSelector::cancelled);
        drag(selector.get(), QPoint(100, 100), to);
        QCOMPARE(selected.count(), kept ? 1 : 0);
        QCOMPARE(cancelled.count(), kept ? 0 : 1);
        QVERIFY(!selector->isVisible());
        // The limit is in logical pixels, the result in picture pixels: 6 by 6 at 2x is 12 by 12,
        // while the cancelled 5 by 5 would have been 10 by 10.
        if (kept) QCOMPARE(selected.at(0).at(0).value<QPixmap>().size(), QSize(12, 12));
    }

    void escape_cancels_at_any_time_data() {
        QTest::addColumn<bool>("dragging");
        QTest::newRow("idle") << false;
        QTest::newRow("during a drag") << true;
    }
    void escape_cancels_at_any_time() {
        QFETCH(bool, dragging);
        auto selector = shown_selector(1, 1);
        QVERIFY(selector);
        QSignalSpy selected(selector.get(), &RegionSelector::region_selected);
        QSignalSpy cancelled(selector.get(), &RegionSelector::cancelled);
        if (dragging) {
            // The button stays down, so Escape arrives in the middle of the drag.
            QTest::mousePress(selector.get(), Qt::LeftButton, {}, QPoint(10, 10));
            QTest::mouseMove(selector.get(), QPoint(200, 200));
        }
        QTest::keyClick(selector.get(), Qt::Key_A); // other keys do nothing
        QCOMPARE(cancelled.count(), 0);
        QVERIFY(selector->isVisible());
        QTest::keyClick(selector.get(), Qt::Key_Escape);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!selector->isVisible());
        // Whatever arrives afterwards stays silent: one signal per use.
        QTest::mouseRelease(selector.get(), Qt::LeftButton, {}, QPoint(200, 200));
        // This drag is large enough to be accepted in a fresh selector, so it is the finished
        // state that keeps it silent and not the size limit.
        drag(selector.get(), QPoint(10, 10), QPoint(300, 300));
        QTest::keyClick(selector.get(), Qt::Key_Escape);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(cancelled.count(), 1);
    }

    void one_signal_per_use() {
        auto selector = shown_selector(1, 1);
        QVERIFY(selector);
        QSignalSpy selected(selector.get(), &RegionSelector::region_selected);
        QSignalSpy cancelled(selector.get(), &RegionSelector::cancelled);
        // Other buttons and a release without a press do nothing.
        QTest::mouseRelease(selector.get(), Qt::LeftButton, {}, QPoint(50, 50));
        QTest::mousePress(selector.get(), Qt::RightButton, {}, QPoint(10, 10));
        QTest::mouseRelease(selector.get(), Qt::RightButton, {}, QPoint(100, 100));
        QVERIFY(!selector->origin);
        QCOMPARE(selected.count() + cancelled.count(), 0);

        drag(selector.get(), QPoint(10, 10), QPoint(100, 100));
        // Escape and close() each cancel an unfinished selector; after a completed drag they must
        // not add a second signal.
        QTest::keyClick(selector.get(), Qt::Key_Escape);
        selector->close();
        QCOMPARE(selected.count(), 1);
        QCOMPARE(cancelled.count(), 0);
    }

    void closing_from_outside_counts_as_cancel() {
        auto selector = shown_selector(1, 1);
        QVERIFY(selector);
        QSignalSpy selected(selector.get(), &RegionSelector::region_selected);
        QSignalSpy cancelled(selector.get(), &RegionSelector::cancelled);
        // The signal has to come from within close(), since the count is read without running the
        // event loop.
        selector->close();
        QCOMPARE(cancelled.count(), 1);
        QCOMPARE(selected.count(), 0);
    }

    void paints_the_selection_undimmed_with_its_label_data() {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<bool>("label_above");
        QTest::newRow("room above") << QPoint(60, 100) << true;
        // With the selection starting at y = 8 there is no space above it for a box of the font's
        // height plus 6, so the label has to go inside.
        QTest::newRow("near the top edge") << QPoint(60, 8) << false;
    }
    void paints_the_selection_undimmed_with_its_label() {
        QFETCH(QPoint, from);
        QFETCH(bool, label_above);
        const QRect screen = screen_rect();
        // On plain white the expected values are simple: 255 inside the selection and 155 where
        // black at alpha 100 lies over it.
        QPixmap white(screen.size() * 2);
        white.fill(Qt::white);
        RegionSelector selector(white);
        selector.show();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        const QPoint to = from + QPoint(150, 100);
        // No release follows: it would end the selection and hide the window before the grab.
        QTest::mousePress(&selector, Qt::LeftButton, {}, from);
        QTest::mouseMove(&selector, to);
        const QImage shot = selector.grab().toImage();

        // The probes keep clear of the label near the top left corner: 30 pixels below the bottom
        // edge, 60 below the top edge, and on the bottom edge itself.
        const QColor outside = device_pixel(shot, QPoint(from.x() + 75, to.y() + 30));
        const QColor inside = device_pixel(shot, from + QPoint(75, 60));
        const QColor outline = device_pixel(shot, QPoint(from.x() + 100, to.y()));
        QCOMPARE(inside.rgb(), QColor(Qt::white).rgb());
        QVERIFY2(qAbs(outside.red() - 155) <= 2, qPrintable(QString::number(outside.red())));
        // Much blue with little red tells the outline from both grounds: white has full red, and
        // dimmed white has only about 155 of blue.
        QVERIFY(outline.blue() > 200 && outline.red() < 60);

        // The label box starts 4 pixels right of the selection's left edge, above the
        // selection when there is room, otherwise just inside its top.
        const QFontMetrics metrics(selector.font());
        const int box_h = metrics.height() + 6;
        // Aims at the middle of the box's height, 2 pixels in from its left edge. With a font
        // height of 14 the box is 20 high: a selection at y = 100 is probed at 100 - 10 - 4 = 86,
        // one at y = 8 at 8 + 4 + 10 = 22.
        const QPoint in_box(from.x() + 6,
                            label_above ? from.y() - box_h / 2 - 4 : from.y() + 4 + box_h / 2);
        const QColor box = device_pixel(shot, in_box);
        // The limit is looser inside the selection, where the ground behind the box is full white
        // and not dimmed.
        QVERIFY2(box.red() < (label_above ? 80 : 110), qPrintable(QString::number(box.red())));
        // The place on the other side of the top edge must be free of the label. The limit of 150
        // below fits both grounds, dimmed white at about 155 and full white at 255.
        const QPoint other_side(from.x() + 6,
                                label_above ? from.y() + 4 + box_h / 2 : from.y() - 4);
        if (other_side.y() > 0) {
            const QColor clear = device_pixel(shot, other_side);
            QVERIFY(clear.red() > 150);
        }
        // From 0 to 150 and 0 to 100 with both ends counted is 151 by 101 logical pixels, doubled
        // by the 2x picture.
        QCOMPARE(selector.size_label(selector.selection_rect()), QString("302 \u00d7 202"));
    }

    void drag_off_the_overlay_is_clipped_to_the_picture() {
        auto selector = shown_selector(2, 2);
        QVERIFY(selector);
        QSignalSpy selected(selector.get(), &RegionSelector::region_selected);
        const QRect screen = screen_rect();
        const QPoint from(screen.width() - 50, screen.height() - 40);
        // The drag starts 50 and 40 logical pixels before the right and bottom edges and runs far
        // past them. What remains is 50 by 40, or 100 by 80 in the picture.
        drag(selector.get(), from, from + QPoint(500, 500));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(
            region_mismatch(selected.at(0).at(0).value<QPixmap>(), QRect(from * 2, QSize(100, 80))),
            QString());
    }
};

int main(int argc, char** argv) {
    // A 200 % screen: the overlay's logical pixels are half the picture's.
    qputenv("QT_SCALE_FACTOR", "2");
    QApplication app(argc, argv);
    TestRegionSelector test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_region_selector.moc"
