// The overlay on a real X server: real pointer and key events from xdotool.
#include "capture/region_selector.h"
#include "capture/xdotool.h"
#include "region_picture.h"

#include <QApplication>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

// Drives one RegionSelector on a real X server, with xdotool producing the pointer and key events.
// These reach the window through the server and the event loop, so the tests wait for state and
// signals where the synthetic ones can check at once. One test completes a drag over a double-size
// picture, the other presses Escape while the button is held.
class TestRegionSelectorX11 : public QObject {
    Q_OBJECT
private slots:
    void real_drag_cuts_the_full_resolution_picture() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        // A picture at twice the screen's size, as a 200 % screen would give.
        RegionSelector selector(region_probe_picture(screen.width() * 2, screen.height() * 2));
        QSignalSpy selected(&selector, &RegionSelector::region_selected);
        QSignalSpy cancelled(&selector, &RegionSelector::cancelled);
        selector.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));

        const QPoint from = screen.topLeft() + QPoint(100, 120);
        const QPoint to = screen.topLeft() + QPoint(400, 260);
        QVERIFY(xdotool({"mousemove", QString::number(from.x()), QString::number(from.y()),
                         "mousedown", "1", "mousemove", "250", "200", "mousemove",
                         QString::number(to.x()), QString::number(to.y()), "mouseup", "1"}));
        // Waiting for either signal lets a wrong cancel fail at the next check instead of running
        // into the timeout.
        QTRY_COMPARE(selected.count() + cancelled.count(), 1);
        QCOMPARE(selected.count(), 1);
        // 100 to 400 is 301 columns and 120 to 260 is 141 rows, both ends counted; doubled, that
        // is 602 by 282 from (200, 240).
        const QRect picture(200, 240, 602, 282);
        QCOMPARE(region_mismatch(selected.at(0).at(0).value<QPixmap>(), picture), QString());
        QTRY_VERIFY(!selector.isVisible());
    }

    void real_escape_cancels() {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        RegionSelector selector(region_probe_picture(screen.width(), screen.height()));
        QSignalSpy selected(&selector, &RegionSelector::region_selected);
        QSignalSpy cancelled(&selector, &RegionSelector::cancelled);
        selector.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&selector));
        // Key events go to the window with the focus, so an Escape sent before activation could be
        // lost.
        QTRY_VERIFY(selector.isActiveWindow());
        QVERIFY(xdotool({"mousemove", "500", "500", "mousedown", "1", "mousemove", "700", "650"}));
        // Makes sure that the press has arrived, so that Escape really interrupts a drag.
        QTRY_VERIFY(selector.selecting);
        QVERIFY(xdotool({"key", "Escape"}));
        QTRY_COMPARE(cancelled.count(), 1);
        QVERIFY(xdotool({"mouseup", "1"}));
        // Gives a wrong signal from the late release time to arrive before the counts are read.
        QTest::qWait(100);
        QCOMPARE(selected.count(), 0);
        QCOMPARE(cancelled.count(), 1);
        QVERIFY(!selector.isVisible());
    }
};

QTEST_MAIN(TestRegionSelectorX11)
#include "test_region_selector_x11.moc"
