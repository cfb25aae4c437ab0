// The modifier geometry and drag arithmetic of the canvas, checked as plain functions.

#include "canvas/constraints.h"

#include <QTest>
#include <QtMath>

#include <cmath>

namespace {

// Angles run from the positive x axis towards positive y, so on a canvas whose y grows downwards
// 90 degrees points down. The result is an offset from the start point, not a position.
QPointF at_angle(double degrees, double length) {
    const double r = qDegreesToRadians(degrees);
    return {length * std::cos(r), length * std::sin(r)};
}

// Absolute distance with a small tolerance, because the expected points come out of cos and sin
// and need not match to the last bit.
bool near(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y()) < 1e-9;
}

} // namespace

class TestPointerConstraints : public QObject {
    Q_OBJECT

private slots:
    // Each angle goes to the nearest multiple of 45, and a tie goes to the even multiple: 22.5 /
    // 45 = 0.5 becomes 0, 67.5 / 45 = 1.5 becomes 2 (90 degrees), 112.5 / 45 = 2.5 becomes 2
    // again, and 157.5 / 45 = 3.5 becomes 4 (180 degrees).
    void line_snaps_to_45_degrees_data() {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("snapped");
        QTest::newRow("30 goes up to 45") << 30.0 << 45.0;
        QTest::newRow("half-way 22.5 goes to the even 0") << 22.5 << 0.0;
        QTest::newRow("half-way 67.5 goes to the even 90") << 67.5 << 90.0;
        QTest::newRow("half-way 112.5 goes to the even 90") << 112.5 << 90.0;
        QTest::newRow("half-way 157.5 goes to the even 180") << 157.5 << 180.0;
        QTest::newRow("half-way -22.5 goes to 0") << -22.5 << 0.0;
        QTest::newRow("half-way -67.5 goes to -90") << -67.5 << -90.0;
        QTest::newRow("just past 22.5 goes to 45") << 22.6 << 45.0;
        QTest::newRow("170 goes to 180") << 170.0 << 180.0;
        QTest::newRow("-100 goes to -90") << -100.0 << -90.0;
        // -160 / 45 is about -3.56, so the nearest multiple is -4, or -180 degrees. That is the
        // same direction as 180, and since points are compared, not angles, either sign passes.
        QTest::newRow("-160 goes to 180") << -160.0 << 180.0;
    }
    void line_snaps_to_45_degrees() {
        QFETCH(double, degrees);
        QFETCH(double, snapped);
        // The start lies off the origin, so a snap that measured the angle of the end point
        // itself, not of the drag, would fail.
        const QPointF start(40, -25);
        const QPointF end = start + at_angle(degrees, 50);
        const QPointF got = constrain_line(start, end);
        QVERIFY2(near(got, start + at_angle(snapped, 50)),
                 qPrintable(QStringLiteral("got (%1, %2)").arg(got.x()).arg(got.y())));
    }

    void snapped_axes_are_exact() {
        // A horizontal snap must not leave a sub-pixel slope behind.
        const QPointF got = constrain_line({10, 10}, {60, 13});
        // The drag (50, 3) has an angle of about 3.4 degrees and snaps to 0.
        QCOMPARE(got.y(), 10.0);
        // Snapping turns the drag and keeps its length: hypot(50, 3) is about 50.09, so x ends
        // near 60.09 and not at 60.
        QVERIFY(std::abs(got.x() - (10 + std::hypot(50.0, 3.0))) < 1e-9);
        // QCOMPARE's fuzzy comparison of doubles is relative, so against 0.0 only an exact zero
        // passes. Length times cos(90 degrees) would leave about 2.4e-15 here and fail.
        QCOMPARE(constrain_line({0, 0}, {1, 40}).x(), 0.0);
    }

    // A drag without length has no direction to snap, so the start must come back unchanged.
    void zero_length_line_stays_put() { QCOMPARE(constrain_line({5, 5}, {5, 5}), QPointF(5, 5)); }

    // The side is the longer of the two extents, and each axis keeps the sign of its own movement.
    // From (10, 10) to (5, 50) the extents are -5 and 40, so the corner is (10 - 40, 10 + 40) =
    // (-30, 50).
    void square_and_circle_data() {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QPointF>("corner");
        QTest::newRow("wider than high, upwards")
            << QPointF(0, 0) << QPointF(30, -10) << QPointF(30, -30);
        QTest::newRow("higher than wide, leftwards")
            << QPointF(10, 10) << QPointF(5, 50) << QPointF(-30, 50);
        // A sign of 0 for an axis without movement would flatten the shape to a line.
        QTest::newRow("zero height counts as positive")
            << QPointF(0, 0) << QPointF(-20, 0) << QPointF(-20, 20);
        QTest::newRow("zero width counts as positive")
            << QPointF(0, 0) << QPointF(0, -7) << QPointF(7, -7);
        QTest::newRow("no movement") << QPointF(3, 4) << QPointF(3, 4) << QPointF(3, 4);
    }
    // One table serves both functions: a circle's bounding box follows the same rule as the
    // square.
    void square_and_circle() {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QPointF, corner);
        QCOMPARE(constrain_square(start, end), corner);
        QCOMPARE(constrain_circle(start, end), corner);
    }

    // The start is (100, 100). The axis with the larger absolute movement keeps its coordinate and
    // the other goes back to the start's. At (80, 120) both are 20, and the tie keeps x.
    void straight_freehand_data() {
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QPointF>("result");
        QTest::newRow("mostly horizontal") << QPointF(130, 110) << QPointF(130, 100);
        QTest::newRow("mostly vertical") << QPointF(95, 40) << QPointF(100, 40);
        QTest::newRow("diagonal prefers horizontal") << QPointF(80, 120) << QPointF(80, 100);
    }
    void straight_freehand() {
        QFETCH(QPointF, end);
        QFETCH(QPointF, result);
        QCOMPARE(constrain_straight({100, 100}, end), result);
    }

    // The start is the centre, so the first corner is twice the start minus the end: (200 - 130,
    // 200 - 120) = (70, 80). The end itself passes through untouched.
    void from_center_mirrors_the_end() {
        const auto [first, last] = draw_from_center({100, 100}, {130, 120});
        QCOMPARE(first, QPointF(70, 80));
        QCOMPARE(last, QPointF(130, 120));
        const auto [first2, last2] = draw_from_center({100, 100}, {140, 130});
        QCOMPARE(first2, QPointF(60, 70));
        QCOMPARE(last2, QPointF(140, 130));
    }

    void move_axis_lock() {
        QCOMPARE(lock_to_dominant_axis({10, 10}, {40, 25}), QPointF(40, 10));
        // Magnitudes decide, not signed values: dx is 5 and dy is -40, so the move is vertical.
        QCOMPARE(lock_to_dominant_axis({10, 10}, {15, -30}), QPointF(10, -30));
        QCOMPARE(lock_to_dominant_axis({10, 10}, {20, 20}), QPointF(20, 10)); // tie: horizontal
    }

    void fixed_corner_is_opposite() {
        // Corners given in reverse order: the rectangle is normalised first.
        const QRectF r(QPointF(50, 60), QPointF(10, 20));
        // Normalised, the rectangle spans x 10 to 50 and y 20 to 60, so the corner opposite "tl"
        // is (50, 60). Taken as constructed, its bottom right would be (10, 20).
        QCOMPARE(fixed_corner_for(QStringLiteral("tl"), r),
                 std::optional<QPointF>(QPointF(50, 60)));
        QCOMPARE(fixed_corner_for(QStringLiteral("tr"), r),
                 std::optional<QPointF>(QPointF(10, 60)));
        QCOMPARE(fixed_corner_for(QStringLiteral("bl"), r),
                 std::optional<QPointF>(QPointF(50, 20)));
        QCOMPARE(fixed_corner_for(QStringLiteral("br"), r),
                 std::optional<QPointF>(QPointF(10, 20)));
        // An id that names no corner yields an empty optional, which callers have to check before
        // using the point.
        QVERIFY(!fixed_corner_for(QStringLiteral("start"), r).has_value());
    }

    // The factor is 1 + dy / 50, never less than 0.3. The product is truncated and kept within 8
    // to 200.
    void text_resize_data() {
        QTest::addColumn<int>("start_size");
        QTest::addColumn<double>("dy");
        QTest::addColumn<int>("size");
        // Box height 50 throughout.
        QTest::newRow("down by the box height doubles") << 30 << 50.0 << 60;
        QTest::newRow("no movement keeps the size") << 30 << 0.0 << 30;
        QTest::newRow("up by half halves") << 40 << -25.0 << 20;
        QTest::newRow("up by 70 percent gives 0.3") << 100 << -35.0 << 30;
        QTest::newRow("up further still gives 0.3") << 100 << -500.0 << 30;
        // Here the factor 0.1 is first raised to 0.3, giving 4.8, and only then does the lower
        // limit of 8 apply.
        QTest::newRow("never below 8") << 16 << -45.0 << 8;
        QTest::newRow("never above 200") << 56 << 500.0 << 200;
        QTest::newRow("truncated, not rounded") << 30 << 1.0 << 30; // 30.6
    }
    void text_resize() {
        QFETCH(int, start_size);
        QFETCH(double, dy);
        QFETCH(int, size);
        QCOMPARE(text_resize_font_size(start_size, 50.0, dy), size);
    }

    // The size is text size times zoom, rounded with ties to even, and at least 8. The 22.5 row
    // rules out rounding halves up, and the 13.5 row rules out truncation.
    void display_point_size_data() {
        QTest::addColumn<int>("text_size");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("size");
        QTest::newRow("30 at zoom 1") << 30 << 1.0 << 30;
        QTest::newRow("16 at zoom 0.25 is raised to 8") << 16 << 0.25 << 8;
        QTest::newRow("22.5 rounds to the even 22") << 30 << 0.75 << 22;
        QTest::newRow("16.5 rounds to the even 16") << 22 << 0.75 << 16;
        QTest::newRow("13.5 rounds to the even 14") << 54 << 0.25 << 14;
        QTest::newRow("56 at zoom 2") << 56 << 2.0 << 112;
    }
    void display_point_size() {
        QFETCH(int, text_size);
        QFETCH(double, zoom);
        QFETCH(int, size);
        QCOMPARE(text_display_point_size(text_size, zoom), size);
    }

    // The corners are ordered whatever way the segment runs: the first one goes leftwards, the
    // second upwards. QRect built from two points includes both corners.
    void freehand_repaint_rect_covers_the_segment() {
        // Width 6 at zoom 1: pad = 34 + 2 = 36.
        QCOMPARE(freehand_repaint_rect({10, 20}, {5.7, 40.9}, 6, 1.0),
                 QRect(QPoint(5 - 36, 20 - 36), QPoint(10 + 36, 40 + 36)));
        // Width 2 at zoom 1.5: pad = int(27) + 2 = 29, ends scaled then truncated.
        QCOMPARE(freehand_repaint_rect({100, 100}, {101, 99}, 2, 1.5),
                 QRect(QPoint(150 - 29, 148 - 29), QPoint(151 + 29, 150 + 29)));
    }
};

// The guiless main creates only a QCoreApplication, which is enough for plain geometry. A test
// that used fonts or widgets would need QTEST_MAIN.
QTEST_GUILESS_MAIN(TestPointerConstraints)
#include "test_pointer_constraints.moc"
