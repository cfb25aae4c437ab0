// Hit testing, boxes and handles, with the worked numbers of the canvas's geometry.

#include "canvas_support.h"

#include <QFont>
#include <QFontMetrics>
#include <QTest>

namespace {

// Expected text sizes are measured at run time with the same family, point size and weight as the
// annotation, not written as fixed numbers, so they hold whatever font the system puts in Arial's
// place.
QFontMetrics arial(int size, bool bold = false) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(size);
    font.setBold(bold);
    return QFontMetrics(font);
}

} // namespace

// Qt Test runs a slot once for each row of the slot that has the same name plus _data, so renaming
// one without the other cuts the test off from its rows.
class TestCanvasGeometry : public QObject {
    Q_OBJECT
private slots:
    void segment_distance();
    void tolerance_follows_width_and_zoom_data();
    void tolerance_follows_width_and_zoom();
    void contains_by_tool_data();
    void contains_by_tool();
    void rect_edge_band();
    void ellipse_band();
    void topmost_annotation_wins();
    void text_box_from_font_metrics();
    void selection_boxes_data();
    void selection_boxes();
    void handles_in_order_and_hit_radius();
    void canvas_members_use_its_zoom();
};

void TestCanvasGeometry::segment_distance() {
    // The foot of the perpendicular, (5, 0), lies within the segment, so the distance is simply
    // the height 5. The next two points project outside it and measure to the nearer end: a 3-4-5
    // triangle each time.
    QCOMPARE(point_to_segment_dist({5, 5}, {0, 0}, {10, 0}), 5.0);
    QCOMPARE(point_to_segment_dist({-3, 4}, {0, 0}, {10, 0}), 5.0);  // beyond the start
    QCOMPARE(point_to_segment_dist({13, 4}, {0, 0}, {10, 0}), 5.0);  // beyond the end
    // The expected 5.0 is the distance to the start point. Measured to the end at 0.01 it would be
    // about 4.994, which QCOMPARE rejects, so a segment this short has to count as a point.
    QCOMPARE(point_to_segment_dist({3, 4}, {0, 0}, {0.01, 0}), 5.0); // nearly a point
    // Start and end coincide, so a projection would divide by a squared length of zero.
    QCOMPARE(point_to_segment_dist({3, 4}, {0, 0}, {0, 0}), 5.0);
}

void TestCanvasGeometry::tolerance_follows_width_and_zoom_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("tolerance");
    // The four rows fit the larger of 8 / zoom and width / 2 + 4. At width 6 the second term is 7,
    // so zoom decides: 8, then 16. At width 14 it is 11, which beats both 8 and 2.
    QTest::newRow("w6 z1") << 6 << 1.0 << 8.0;
    QTest::newRow("w6 z0.5") << 6 << 0.5 << 16.0;
    QTest::newRow("w14 z1") << 14 << 1.0 << 11.0;
    QTest::newRow("w14 z4") << 14 << 4.0 << 11.0;
}

void TestCanvasGeometry::tolerance_follows_width_and_zoom() {
    // QFETCH looks a column up by the variable's name and type, so both must match the addColumn
    // calls.
    QFETCH(int, width);
    QFETCH(double, zoom);
    QFETCH(double, tolerance);
    QCOMPARE(hit_tolerance(width, zoom), tolerance);
}

void TestCanvasGeometry::contains_by_tool_data() {
    QTest::addColumn<Annotation>("ann");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("pos");
    QTest::addColumn<bool>("hit");
    // Arrows and lines get 4 image pixels on top of the tolerance: 8 + 4 = 12 at zoom 1 and 16 + 4
    // = 20 at zoom 0.5. The limit itself is a miss.
    const auto arrow = two_point(TOOL_ARROW, {0, 0}, {100, 0}, 6);
    QTest::newRow("arrow inside 12") << arrow << 1.0 << QPointF(50, 11.9) << true;
    QTest::newRow("arrow at 12") << arrow << 1.0 << QPointF(50, 12) << false;
    QTest::newRow("arrow zoom 0.5 inside 20") << arrow << 0.5 << QPointF(50, 19.9) << true;
    QTest::newRow("arrow zoom 0.5 at 20") << arrow << 0.5 << QPointF(50, 20) << false;
    const auto line = two_point(TOOL_LINE, {0, 0}, {100, 0}, 6);
    // Past the end the distance runs to the end point (100, 0): the root of 4² + 11² is about
    // 11.7, just under 12.
    QTest::newRow("line like arrow") << line << 1.0 << QPointF(104, 11) << true;
    Annotation pen(TOOL_PEN, Qt::red, 6, {{0, 0}, {50, 0}, {50, 50}});
    QTest::newRow("pen inside 8") << pen << 1.0 << QPointF(25, 7.9) << true;
    QTest::newRow("pen at 8") << pen << 1.0 << QPointF(25, 8) << false;
    // This point is some 30 pixels from the first segment but 5 from the second, so it hits only
    // if every segment is tried.
    QTest::newRow("pen second segment") << pen << 1.0 << QPointF(55, 30) << true;
    // A marker is hit by its nominal width, like a pen. Its stroke is painted four times as wide,
    // 24 here, so a point 9 off the axis lies on visible colour and still misses.
    Annotation marker = pen;
    marker.tool = TOOL_MARKER;
    QTest::newRow("marker ignores drawn width") << marker << 1.0 << QPointF(25, 9) << false;
    // One point makes no segment, so even the point itself is a miss.
    QTest::newRow("pen one point")
        << Annotation(TOOL_PEN, Qt::red, 6, {{0, 0}}) << 1.0 << QPointF(0, 0) << false;
    const auto rect = two_point(TOOL_RECT, {0, 0}, {200, 100}, 6);
    QTest::newRow("rect edge") << rect << 1.0 << QPointF(5, 50) << true;
    QTest::newRow("rect middle") << rect << 1.0 << QPointF(100, 50) << false;
    // Filling does not change the hit area: the interior stays click-through and only the band
    // around the outline counts.
    Annotation filled = rect;
    filled.filled = true;
    QTest::newRow("filled rect middle") << filled << 1.0 << QPointF(100, 50) << false;
    QTest::newRow("rect outside band") << rect << 1.0 << QPointF(-9, 50) << false;
    // A blur is hit over its whole area with no added tolerance. The corners are given in reverse
    // to show that their order does not matter, and the far corner (200, 100) still belongs to it.
    const auto blur = two_point(TOOL_BLUR, {200, 100}, {0, 0}, 6);
    QTest::newRow("blur middle") << blur << 1.0 << QPointF(100, 50) << true;
    QTest::newRow("blur edge") << blur << 1.0 << QPointF(200, 100) << true;
    QTest::newRow("blur outside") << blur << 1.0 << QPointF(201, 50) << false;
    const auto crop = two_point(TOOL_CROP, {0, 0}, {200, 100}, 6);
    QTest::newRow("crop never") << crop << 1.0 << QPointF(0, 50) << false;
    // Unlike the stroke limits, this one is inclusive. The rows fit a radius of the larger of 14
    // and three times the width, plus 4: 14 + 4 = 18 at width 2, 27 + 4 = 31 at width 9.
    QTest::newRow("badge at 18") << badge({50, 50}, 1, 2) << 1.0 << QPointF(68, 50) << true;
    QTest::newRow("badge past 18") << badge({50, 50}, 1, 2) << 1.0 << QPointF(68.1, 50) << false;
    QTest::newRow("badge w9 at 31") << badge({50, 50}, 1, 9) << 1.0 << QPointF(50, 81) << true;
    QTest::newRow("unknown tool") << two_point(QStringLiteral("laser"), {0, 0}, {9, 9}) << 1.0
                                  << QPointF(0, 0) << false;
}

void TestCanvasGeometry::contains_by_tool() {
    QFETCH(Annotation, ann);
    QFETCH(double, zoom);
    QFETCH(QPointF, pos);
    QFETCH(bool, hit);
    QCOMPARE(ann_contains(ann, pos, zoom), hit);
}

void TestCanvasGeometry::rect_edge_band() {
    // Narrower than 2T: anywhere inside the grown outline hits.
    QVERIFY(point_near_rect_edge({10, 5}, {0, 0}, {20, 10}, 8));
    // The outer boundary counts as a hit, and the grown outline keeps square corners: (-8, -8) is
    // about 11.3 from the corner and still hits.
    QVERIFY(point_near_rect_edge({-8, -8}, {0, 0}, {20, 10}, 8));
    QVERIFY(!point_near_rect_edge({-8.1, 0}, {0, 0}, {20, 10}, 8));
    // Corners in any order.
    QVERIFY(!point_near_rect_edge({50, 50}, {100, 100}, {0, 0}, 8));
    QVERIFY(point_near_rect_edge({92.1, 50}, {100, 100}, {0, 0}, 8));
    QVERIFY(!point_near_rect_edge({92, 50}, {100, 100}, {0, 0}, 8)); // on the inner edge: inside
}

void TestCanvasGeometry::ellipse_band() {
    // 100 x 50 at width 6, zoom 1: margin 8 / 25 = 0.32, so 0.68 < dist < 1.32 along x.
    const QPointF a(0, 0), b(100, 50);
    // Places a point on the horizontal axis through the centre, so nx is the normalised distance
    // itself: 1.0 is on the outline and 0 is the centre.
    auto at = [](double nx) { return QPointF(50 + nx * 50, 25); };
    QVERIFY(point_near_ellipse_edge(at(0.69), a, b, 8));
    QVERIFY(!point_near_ellipse_edge(at(0.67), a, b, 8));
    QVERIFY(point_near_ellipse_edge(at(1.31), a, b, 8));
    QVERIFY(!point_near_ellipse_edge(at(1.33), a, b, 8));
    QVERIFY(!point_near_ellipse_edge(QPointF(50, 25), a, b, 8));
    // Narrower than one pixel: never.
    QVERIFY(!point_near_ellipse_edge({0.2, 10}, {0, 0}, {0.5, 40}, 8));
    // Small radius: margin clamped to 1.2, the centre hits and so does 2.1 radii out.
    QVERIFY(point_near_ellipse_edge({5, 5}, {0, 0}, {10, 10}, 8));
    // The radius is 5, so 8 / 5 = 1.6 is cut to 1.2 and the band ends at 2.2 radii: 2.1 hits and
    // 2.3 misses.
    QVERIFY(point_near_ellipse_edge({5 + 2.1 * 5, 5}, {0, 0}, {10, 10}, 8));
    QVERIFY(!point_near_ellipse_edge({5 + 2.3 * 5, 5}, {0, 0}, {10, 10}, 8));
    // Large radius: margin raised to 0.3.
    QVERIFY(!point_near_ellipse_edge({500 + 0.69 * 500, 500}, {0, 0}, {1000, 1000}, 8));
    // Here 8 / 500 = 0.016 is raised to 0.3, so the band starts at 0.7 radii. This point hits
    // although it lies 145 pixels inside the outline.
    QVERIFY(point_near_ellipse_edge({500 + 0.71 * 500, 500}, {0, 0}, {1000, 1000}, 8));
}

void TestCanvasGeometry::topmost_annotation_wins() {
    QList<Annotation> list{two_point(TOOL_BLUR, {0, 0}, {100, 100}),
                           two_point(TOOL_BLUR, {50, 50}, {150, 150})};
    // (75, 75) lies in both blurs. The later list entry is painted on top, so its index is the one
    // returned.
    QCOMPARE(hit_test(list, {75, 75}, 1.0), 1);
    QCOMPARE(hit_test(list, {25, 25}, 1.0), 0);
    QCOMPARE(hit_test(list, {300, 300}, 1.0), -1);
    QCOMPARE(hit_test({}, {0, 0}, 1.0), -1);
}

void TestCanvasGeometry::text_box_from_font_metrics() {
    Annotation text(TOOL_TEXT, Qt::red, 6, {{100, 100}}, QStringLiteral("one\n\nthree  "), 30);
    const QFontMetrics fm = arial(30);
    const QRectF box = text_bounding_rect(text);
    // The widest line sets the width, and the trailing spaces of the last line count towards it.
    const int max_w = std::max({fm.horizontalAdvance(QStringLiteral("one")),
                                fm.horizontalAdvance(QStringLiteral("three  "))});
    // The annotation's point is the left end of the first baseline, so the top is one ascent above
    // it. The padding is 4 on each side, and the blank line takes a full line spacing, which makes
    // three.
    QCOMPARE(box, QRectF(96, 100 - fm.ascent() - 4, max_w + 8, 3 * fm.lineSpacing() + 8));
    QVERIFY(ann_contains(text, box.center(), 1.0));
    QVERIFY(!ann_contains(text, box.bottomRight() + QPointF(1, 1), 1.0));

    Annotation bold = text;
    bold.tool = TOOL_TEXTBOLD;
    bold.text = QStringLiteral("Wide");
    QCOMPARE(text_bounding_rect(bold).width(),
             arial(30, true).horizontalAdvance(QStringLiteral("Wide")) + 8.0);

    Annotation empty = text;
    empty.text.clear();
    QVERIFY(text_bounding_rect(empty).isNull());
    QVERIFY(!ann_contains(empty, {100, 100}, 1.0));
    // The text is put back first, so that the missing point alone accounts for the null box.
    empty.text = QStringLiteral("x");
    empty.points.clear();
    QVERIFY(text_bounding_rect(empty).isNull());
}

void TestCanvasGeometry::selection_boxes_data() {
    QTest::addColumn<Annotation>("ann");
    QTest::addColumn<QRectF>("box");
    // Rectangle and blur boxes are padded by half the width plus 5: 3 + 5 = 8 at width 6, 1 + 5 =
    // 6 at width 2. Reversed corners are put in order first.
    QTest::newRow("rect w6") << two_point(TOOL_RECT, {50, 40}, {10, 20}, 6)
                             << QRectF(10 - 8, 20 - 8, 40 + 16, 20 + 16);
    QTest::newRow("blur w2") << two_point(TOOL_BLUR, {0, 0}, {10, 10}, 2) << QRectF(-6, -6, 22, 22);
    QTest::newRow("arrow w2") << two_point(TOOL_ARROW, {0, 0}, {100, 50}, 2)
                              << QRectF(-12, -12, 124, 74);
    QTest::newRow("pen w2") << Annotation(TOOL_PEN, Qt::red, 2, {{0, 0}, {30, 10}, {20, 40}})
                            << QRectF(-6, -6, 42, 52);
    // The padding comes from the nominal width, 4 / 2 + 5 = 7, not from the wider painted stroke.
    // The points span 10 by 0, which gives 24 by 14.
    QTest::newRow("marker w4") << Annotation(TOOL_MARKER, Qt::red, 4, {{5, 5}, {15, 5}})
                               << QRectF(-2, -2, 24, 14);
    // The box reaches 5 beyond the badge's radius: 14 + 5 = 19 at width 2 and 42 + 5 = 47 at width
    // 14.
    QTest::newRow("badge w2") << badge({100, 100}, 1, 2) << QRectF(81, 81, 38, 38);
    QTest::newRow("badge w14") << badge({100, 100}, 1, 14) << QRectF(53, 53, 94, 94);
    QTest::newRow("crop") << two_point(TOOL_CROP, {0, 0}, {10, 10}) << QRectF();
    QTest::newRow("line one point") << Annotation(TOOL_LINE, Qt::red, 2, {{0, 0}}) << QRectF();
    QTest::newRow("badge no point") << Annotation(TOOL_NUMBER, Qt::red, 2) << QRectF();
}

void TestCanvasGeometry::selection_boxes() {
    QFETCH(Annotation, ann);
    QFETCH(QRectF, box);
    QCOMPARE(ann_bounding_rect(ann), box);
}

void TestCanvasGeometry::handles_in_order_and_hit_radius() {
    // The rectangle is drawn from bottom right to top left, yet the handles are named by where the
    // corners lie, not by which was set first.
    const auto rect = two_point(TOOL_RECT, {50, 40}, {10, 20});
    const QList<AnnotationHandle> handles = get_handles(rect);
    QCOMPARE(handles, (QList<AnnotationHandle>{{{10, 20}, HANDLE_TL},
                                               {{50, 20}, HANDLE_TR},
                                               {{10, 40}, HANDLE_BL},
                                               {{50, 40}, HANDLE_BR}}));
    const auto arrow = two_point(TOOL_ARROW, {0, 0}, {100, 0});
    QCOMPARE(get_handles(arrow),
             (QList<AnnotationHandle>{{{0, 0}, HANDLE_START}, {{100, 0}, HANDLE_END}}));
    Annotation text(TOOL_TEXT, Qt::red, 6, {{100, 100}}, QStringLiteral("hi"), 30);
    const QList<AnnotationHandle> text_handles{
        {text_bounding_rect(text).bottomRight(), HANDLE_TEXT_RESIZE}};
    QCOMPARE(get_handles(text), text_handles);
    QVERIFY(get_handles(badge({0, 0}, 1)).isEmpty());
    QVERIFY(get_handles(Annotation(TOOL_PEN, Qt::red, 2, {{0, 0}, {9, 9}})).isEmpty());

    // Radius 8 screen pixels: 4 image pixels at zoom 2, 16 at zoom 0.5.
    QCOMPARE(handle_at({104, 0}, arrow, 2.0), HANDLE_END);
    QVERIFY(handle_at({104.1, 0}, arrow, 2.0).isEmpty());
    QCOMPARE(handle_at({116, 0}, arrow, 0.5), HANDLE_END);
    // Overlapping handles: the earlier one wins.
    const auto tiny = two_point(TOOL_RECT, {0, 0}, {2, 2});
    // The point is exactly on the bottom-right handle, but the top-left one is only about 2.8
    // away, within the radius of 8, and comes first in the list.
    QCOMPARE(handle_at({2, 2}, tiny, 1.0), HANDLE_TL);
    const auto short_arrow = two_point(TOOL_ARROW, {0, 0}, {3, 0});
    QCOMPARE(handle_at({3, 0}, short_arrow, 1.0), HANDLE_START);
}

void TestCanvasGeometry::canvas_members_use_its_zoom() {
    auto canvas = make_canvas(400, 300, 0.5);
    canvas->annotations.append(two_point(TOOL_ARROW, {0, 50}, {100, 50}, 6));
    canvas->annotations.append(two_point(TOOL_BLUR, {200, 0}, {300, 100}));
    // The point is 19 from the arrow: inside the limit of 20 at zoom 0.5, outside the 12 of zoom
    // 1. So the hit shows that the canvas passes its own zoom on; 21 away misses.
    QCOMPARE(canvas->_hit_test({50, 69}), 0);
    QCOMPARE(canvas->_hit_test({250, 50}), 1);
    QCOMPARE(canvas->_hit_test({50, 71}), -1);
    // The point is 14 past the arrow's end, within the 16 image pixels a handle reaches at zoom
    // 0.5 but beyond the 8 of zoom 1.
    QCOMPARE(canvas->_handle_at({114, 50}, canvas->annotations[0]), HANDLE_END);
    QCOMPARE(AnnotationCanvas::_polyline_bounds({}), QRectF());
    // These are the bare extremes of the points, with no padding: x from -1 to 3 and y from 4 to
    // 9.
    QCOMPARE(AnnotationCanvas::_polyline_bounds({{3, 4}, {-1, 9}}), QRectF(-1, 4, 4, 5));
}

// The generated main creates the application object before any slot runs; font metrics and widgets
// cannot be used without one.
QTEST_MAIN(TestCanvasGeometry)
#include "test_canvas_geometry.moc"
