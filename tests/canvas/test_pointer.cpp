// Mouse interaction of the annotation canvas: drawing with modifiers, selecting, moving,
// resizing by handles, cropping, badges and cursors, all through real mouse events.

#include "canvas/canvas.h"
#include "test_pointer_support.h"

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include <cmath>

namespace {

// Angles follow screen axes with y growing downwards, so positive degrees turn clockwise: origin
// (200, 150), 90 degrees and length 80 give about (200, 230). Sine and cosine leave rounding
// residue, so results go through near() rather than an exact comparison.
QPointF polar(QPointF origin, double degrees, double length) {
    const double r = degrees * M_PI / 180.0;
    return origin + QPointF(length * std::cos(r), length * std::sin(r));
}

// Each axis is held to the tolerance on its own, not the distance between the points. The
// comparison is strict, so a NaN coordinate fails too.
bool near(QPointF a, QPointF b, double eps = 1e-6) {
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps;
}

// Records the region of every paint the canvas receives.
class PaintRecorder : public QObject {
public:
    // Installing the filter takes no ownership of the widget. Qt drops a filter object from the
    // widget when that object is destroyed, so a recorder declared after its canvas goes away
    // cleanly first.
    explicit PaintRecorder(QWidget* w) { w->installEventFilter(this); }
    // Holds the latest paint only, since each one overwrites it. It describes a whole repaint only
    // when count shows that a single paint came in.
    QRegion last;
    // Tests set this back to zero to leave earlier paints out of the tally.
    int count = 0;

protected:
    // A filter sees the event before the widget does, so the region is the one Qt asked for,
    // whatever the canvas then draws.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) {
            // The type check above makes the cast valid. The region is copied because the event
            // does not outlive its delivery.
            last = static_cast<QPaintEvent*>(e)->region();
            ++count;
        }
        // False lets the event travel on to the canvas; true would swallow it and nothing would be
        // painted.
        return false;
    }
};

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data supplies the rows for its
// namesake. Every test builds its own canvas, so none depends on another or on their order.
// Positions given to Pointer are image pixels, which matters in the tests with a zoom other than
// 1. Results are read straight from the canvas members rather than from rendered output, except
// for the crop and repaint tests.
class TestPointer : public QObject {
    Q_OBJECT

private slots:
    // ------------------------------------------------------------ buttons and press rules

    void right_button_changes_nothing_and_a_left_drag_goes_on() {
        // The right press and release come in the middle of a left drag and far away from it, so
        // if either were taken as a pointer position or as the end of the drag, the final points
        // would show it.
        auto canvas = make_canvas();
        canvas->set_tool(TOOL_RECT);
        Pointer ptr(canvas.get());
        ptr.press({20, 20});
        ptr.move({60, 50});
        ptr.press({200, 200}, {}, Qt::RightButton);
        ptr.release({200, 200}, {}, Qt::RightButton);
        // The right button's release must not finish the drawing that the left button began.
        QVERIFY(canvas->drawing);
        ptr.move({80, 90});
        ptr.release({80, 90});
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{20, 20}, {80, 90}}));

        // A right click on an annotation neither selects it nor starts anything.
        canvas->_deselect();
        // (80, 55) lies on the right edge of the rectangle (20, 20)-(80, 90), a spot where a left
        // press would select. The deselect before it is needed because a finished drawing stays
        // selected.
        ptr.press({80, 55}, {}, Qt::RightButton);
        ptr.release({80, 55}, {}, Qt::RightButton);
        QCOMPARE(canvas->_selected_idx, -1);
        QCOMPARE(canvas->_drag_mode, DragMode::none);
        QVERIFY(!canvas->drawing);
    }

    void press_on_an_annotation_selects_it_instead_of_drawing() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_ARROW, {{50, 50}, {150, 50}}));
        canvas->set_tool(TOOL_RECT);
        Pointer ptr(canvas.get());
        // Two pixels below the shaft still counts as a hit, and the hit test comes before the
        // rectangle tool gets a chance to draw.
        ptr.press({100, 52});
        QCOMPARE(canvas->_selected_idx, 0);
        // Pending is the state between a press on an annotation and enough movement to count as a
        // drag. A release in this state is a plain click.
        QCOMPARE(canvas->_drag_mode, DragMode::pending);
        QVERIFY(!canvas->drawing);
        QVERIFY(!canvas->current_ann);
        ptr.release({100, 52});
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->_selected_idx, 0);
    }

    // The text tool treats one press in two ways, depending on whether the text under it is
    // already selected. The first click only selects, the next press edits, and neither may start
    // a new text on top.
    void text_tool_selects_first_and_opens_the_selected_text() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_RECT, {{20, 20}, {120, 120}}));
        Annotation text(TOOL_TEXT, QColor(0, 0, 255), 6, {{200, 100}}, QStringLiteral("hello"), 30);
        canvas->annotations.append(text);
        canvas->set_tool(TOOL_TEXT);
        Pointer ptr(canvas.get());

        // x = 20 is the left edge of the rectangle, so the text tool selects a shape of another
        // kind instead of opening an editor there.
        ptr.click({20, 70}); // on the rectangle's edge
        QCOMPARE(canvas->_selected_idx, 0);
        QVERIFY(!canvas->has_active_text());

        ptr.click({210, 95}); // on the unselected text: selects it
        QCOMPARE(canvas->_selected_idx, 1);
        QVERIFY(!canvas->has_active_text());
        QCOMPARE(canvas->annotations.size(), 2);

        // Press and release are split here to show that the editor opens on the press itself.
        ptr.press({210, 95}); // on the selected text: reopens it
        QVERIFY(canvas->has_active_text());
        // While a text is being edited it is out of the annotation list and lives in the editor,
        // so the count falls from 2 to 1.
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->_text_edit->toPlainText(), QStringLiteral("hello"));
        ptr.release({210, 95});
    }

    // Crop is the exception to the rule that a press on an annotation selects it. The blur covers
    // the press point and is even selected beforehand, yet the press must start a crop.
    void crop_starts_over_annotations_and_clears_the_selection() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_BLUR, {{10, 10}, {200, 200}}));
        canvas->_select(0);
        canvas->set_tool(TOOL_CROP);
        Pointer ptr(canvas.get());
        ptr.press({50, 50});
        QVERIFY(canvas->drawing);
        QCOMPARE(canvas->current_ann->tool, TOOL_CROP);
        QCOMPARE(canvas->_selected_idx, -1);
        QCOMPARE(canvas->_drag_mode, DragMode::none);
        ptr.release({52, 52});
        QCOMPARE(canvas->annotations.size(), 1); // a crop is never kept
        QVERIFY(!canvas->current_ann);
    }

    // ------------------------------------------------------------ moving

    void click_records_nothing_and_a_move_records_once_data() {
        // The drag threshold is 3 screen pixels, so in image pixels it is 3 / zoom: 3 / 2 = 1.5
        // and 3 / 0.5 = 6. Each small step sits exactly on the limit, which must still count as a
        // click; each large step is just beyond it.
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("small_step"); // image pixels, within the threshold
        QTest::addColumn<double>("large_step"); // image pixels, past it
        QTest::newRow("zoom 1: 3 screen pixels are 3 image pixels") << 1.0 << 3.0 << 3.2;
        QTest::newRow("zoom 2: 3 screen pixels are 1.5 image pixels") << 2.0 << 1.5 << 1.7;
        QTest::newRow("zoom 0.5: 3 screen pixels are 6 image pixels") << 0.5 << 6.0 << 6.5;
    }
    void click_records_nothing_and_a_move_records_once() {
        QFETCH(double, zoom);
        QFETCH(double, small_step);
        QFETCH(double, large_step);
        auto canvas = make_canvas(400, 300, zoom);
        canvas->annotations.append(make_ann(TOOL_LINE, {{50, 100}, {250, 100}}));
        Pointer ptr(canvas.get());

        // First gesture: a movement on the threshold selects the line but leaves its points and
        // the undo stack untouched.
        ptr.press({100, 100});
        ptr.move({100 + small_step, 100});
        QCOMPARE(canvas->_drag_mode, DragMode::pending);
        ptr.release({100 + small_step, 100});
        QCOMPARE(canvas->_undo_stack.size(), 0);
        QCOMPARE(canvas->_selected_idx, 0);
        QCOMPARE(canvas->annotations[0].points.front(), QPointF(50, 100));

        // Second gesture: the line is now selected, but (100, 100) is well away from its ends at x
        // = 50 and x = 250, so the press takes the body and not a handle.
        ptr.press({100, 100});
        ptr.move({100 + large_step, 100});
        QCOMPARE(canvas->_drag_mode, DragMode::move);
        // The move applies in the very event that passed the threshold.
        QVERIFY(near(canvas->annotations[0].points.front(), {50 + large_step, 100}));
        // Many further moves follow so that an undo entry made per event, instead of per gesture,
        // would show in the stack size.
        for (int i = 1; i <= 20; ++i)
            ptr.move({100 + large_step + i, 100.0 + i});
        ptr.release({100 + large_step + 20, 120});
        QCOMPARE(canvas->_undo_stack.size(), 1);
        // The whole shift is (large_step + 20, 20) from the press point, including the part used
        // up in passing the threshold: 50 + large_step + 20 = 70 + large_step.
        QVERIFY(near(canvas->annotations[0].points.front(), {70 + large_step, 120}));
        QVERIFY(near(canvas->annotations[0].points.back(), {270 + large_step, 120}));

        // One undo must bring back the points from before the press, not those from some stage of
        // the drag.
        canvas->undo();
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{50, 100}, {250, 100}}));
    }

    // The axis is chosen afresh on every move from the total offset since the press, so a single
    // drag can switch axis or go free.
    void shift_locks_a_move_to_its_dominant_axis() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_NUMBER, {{100, 100}}));
        Pointer ptr(canvas.get());
        ptr.press({100, 100});
        // Offset (40, 10): x is larger, so y stays at 100.
        ptr.move({140, 110}, Qt::ShiftModifier);
        QCOMPARE(canvas->annotations[0].points.front(), QPointF(140, 100));
        // Offset (10, 50): y is larger now, and x returns to 100 instead of keeping the 140 of the
        // previous move.
        ptr.move({110, 150}, Qt::ShiftModifier);
        QCOMPARE(canvas->annotations[0].points.front(), QPointF(100, 150));
        ptr.move({130, 160}); // Shift let go: free again
        QCOMPARE(canvas->annotations[0].points.front(), QPointF(130, 160));
        QCOMPARE(canvas->cursor().shape(), Qt::SizeAllCursor);
        ptr.release({130, 160});
        QCOMPARE(canvas->_drag_mode, DragMode::none);
        // The remembered start points belong to one drag and are cleared with the mode on release.
        QVERIFY(!canvas->_drag_start_points);
        QCOMPARE(canvas->_undo_stack.size(), 1);
    }

    // A drag belongs to the annotation it began on. When the selection changes while the button is
    // down, later moves must touch neither the old annotation nor the new one.
    void a_selection_changed_in_mid_drag_is_not_moved() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_LINE, {{50, 100}, {250, 100}}));
        canvas->annotations.append(make_ann(TOOL_RECT, {{20, 200}, {60, 260}}));
        Pointer ptr(canvas.get());
        ptr.press({100, 100});
        ptr.move({120, 110});
        canvas->_select(1); // the editor's select-last key while the button is held
        ptr.move({140, 130});
        QCOMPARE(canvas->annotations[1].points, (QList<QPointF>{{20, 200}, {60, 260}}));
        // The first line keeps the shift it had when the selection changed, (20, 10), and does not
        // go on to (40, 30).
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{70, 110}, {270, 110}}));
        ptr.release({140, 130});

        // The same rule for a handle drag. It needs another rectangle to switch to, because a
        // resize applied to the wrong index would replace one of its corners.
        canvas->annotations.append(make_ann(TOOL_RECT, {{300, 200}, {350, 250}}));
        canvas->_select(1);
        ptr.press({60, 260}); // br handle of the first rectangle
        canvas->_select(2);
        ptr.move({0, 0});
        ptr.release({0, 0});
        QCOMPARE(canvas->annotations[1].points, (QList<QPointF>{{20, 200}, {60, 260}}));
        QCOMPARE(canvas->annotations[2].points, (QList<QPointF>{{300, 200}, {350, 250}}));
    }

    // ------------------------------------------------------------ handles

    void grabbing_a_handle_records_one_step_even_without_moving() {
        // A handle differs from a body click: its undo entry is made on the press, without waiting
        // for a threshold.
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_RECT, {{10, 10}, {50, 50}}));
        canvas->_select(0);
        Pointer ptr(canvas.get());
        ptr.press({50, 50});
        QCOMPARE(canvas->_drag_mode, DragMode::handle);
        QCOMPARE(canvas->_active_handle, HANDLE_BR);
        ptr.release({50, 50});
        QCOMPARE(canvas->_undo_stack.size(), 1);
        // The entry holds the list as it was before the resize. Nothing moved here, so it equals
        // the present list.
        QCOMPARE(canvas->_undo_stack.front().annotations, canvas->annotations);
    }

    void corner_handles_keep_the_opposite_corner_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QPointF>("grab");
        QTest::addColumn<QPointF>("to");
        // After a resize the dragged corner is stored first and the fixed one last, whichever
        // handle was used. For tr, (50, 10) goes to (80, 0) and the opposite corner (10, 50)
        // follows it in the list.
        QTest::addColumn<QPointF>("first");
        QTest::addColumn<QPointF>("last");
        // Rectangle (10, 10)-(50, 50).
        QTest::newRow("br dragged past tl turns the rectangle over")
            << TOOL_RECT << QPointF(50, 50) << QPointF(0, 0) << QPointF(0, 0) << QPointF(10, 10);
        QTest::newRow("tl of an ellipse") << TOOL_ELLIPSE << QPointF(10, 10) << QPointF(20, 30)
                                          << QPointF(20, 30) << QPointF(50, 50);
        QTest::newRow("tr of a blur")
            << TOOL_BLUR << QPointF(50, 10) << QPointF(80, 0) << QPointF(80, 0) << QPointF(10, 50);
        QTest::newRow("bl of a rectangle")
            << TOOL_RECT << QPointF(10, 50) << QPointF(5, 90) << QPointF(5, 90) << QPointF(50, 10);
    }
    void corner_handles_keep_the_opposite_corner() {
        QFETCH(QString, tool);
        QFETCH(QPointF, grab);
        QFETCH(QPointF, to);
        QFETCH(QPointF, first);
        QFETCH(QPointF, last);
        auto canvas = make_canvas();
        // Stored with the corners in reverse order: handles belong to the normalised rectangle.
        canvas->annotations.append(make_ann(tool, {{50, 50}, {10, 10}}));
        canvas->_select(0);
        Pointer ptr(canvas.get());
        ptr.press(grab);
        // Stopping halfway makes the resize run twice in one drag. The result must depend on the
        // last position alone, and both moves together must leave one undo entry.
        ptr.move((grab + to) / 2, Qt::ShiftModifier | Qt::AltModifier); // no modifiers on handles
        ptr.move(to, Qt::ShiftModifier | Qt::AltModifier);
        ptr.release(to);
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{first, last}));
        QCOMPARE(canvas->_undo_stack.size(), 1);
    }

    void arrow_ends_follow_their_handles() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_ARROW, {{50, 50}, {150, 80}}));
        canvas->_select(0);
        Pointer ptr(canvas.get());
        ptr.drag({150, 80}, {200, 20});
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{50, 50}, {200, 20}}));
        // The grab is a pixel off the end at (50, 50), yet the end lands exactly on (10, 10). The
        // end takes the pointer's position and does not carry the grab offset along, which would
        // give (9, 9).
        ptr.drag({51, 51}, {10, 10});
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{10, 10}, {200, 20}}));
        QCOMPARE(canvas->_undo_stack.size(), 2);
    }

    // (50, 50) is the br handle of the selected rectangle and also lies inside the later blur (40,
    // 40)-(120, 120). Handles of the selection are tried before the annotations themselves,
    // otherwise a covered shape could not be resized.
    void a_handle_wins_over_an_annotation_on_top() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_RECT, {{10, 10}, {50, 50}}));
        canvas->annotations.append(make_ann(TOOL_BLUR, {{40, 40}, {120, 120}}));
        canvas->_select(0);
        Pointer ptr(canvas.get());
        ptr.press({50, 50});
        QCOMPARE(canvas->_drag_mode, DragMode::handle);
        QCOMPARE(canvas->_selected_idx, 0);
        ptr.release({50, 50});
        // Away from the handle the blur on top is what a press finds.
        ptr.click({100, 100});
        QCOMPARE(canvas->_selected_idx, 1);
    }

    // The new size is the old one times 1 + fraction, with the factor held to at least 0.3 and the
    // result kept within 8 to 200. So 100 x 0.1 is raised to 100 x 0.3 = 30, 16 x 0.3 = 4.8
    // becomes 8, and 150 x 2 = 300 becomes 200.
    void text_resize_handle_scales_the_font_data() {
        QTest::addColumn<int>("start_size");
        QTest::addColumn<double>("fraction"); // of the text box height, downwards
        QTest::addColumn<int>("size");
        QTest::newRow("down by the box height doubles") << 30 << 1.0 << 60;
        QTest::newRow("up by 70 percent gives 0.3") << 100 << -0.7 << 30;
        QTest::newRow("up by 90 percent still 0.3") << 100 << -0.9 << 30;
        QTest::newRow("small text never below 8") << 16 << -0.9 << 8;
        QTest::newRow("large text never above 200") << 150 << 1.0 << 200;
    }
    void text_resize_handle_scales_the_font() {
        QFETCH(int, start_size);
        QFETCH(double, fraction);
        QFETCH(int, size);
        auto canvas = make_canvas(1600, 1200);
        Annotation text(TOOL_TEXTBOLD, QColor(0, 0, 255), 6, {{50, 300}}, QStringLiteral("Hi"),
                        start_size);
        canvas->annotations.append(text);
        canvas->_select(0);
        // The box depends on the font metrics of the machine, so the test asks the canvas for it
        // and expresses the drag as a share of its height instead of in fixed pixels.
        const QRectF box = canvas->_text_bounding_rect(text);
        const QPointF grab = box.bottomRight();
        Pointer ptr(canvas.get());
        ptr.press(grab);
        QCOMPARE(canvas->_active_handle, HANDLE_TEXT_RESIZE);
        // Sideways movement plays no part.
        ptr.move(grab + QPointF(-40, fraction * box.height()));
        ptr.release(grab + QPointF(-40, fraction * box.height()));
        QCOMPARE(canvas->annotations[0].font_size, size);
        // Only the font size changes; the anchor point must stay where it was.
        QCOMPARE(canvas->annotations[0].points, text.points);
    }

    // ------------------------------------------------------------ modifiers while drawing

    void shift_snaps_arrows_to_45_degrees_data() {
        QTest::addColumn<double>("degrees");
        QTest::addColumn<double>("snapped");
        QTest::newRow("30 gives 45") << 30.0 << 45.0;
        // Ties go to the even multiple of 45: 22.5 / 45 = 0.5 rounds to 0, while 67.5 / 45 = 1.5
        // in the next row rounds to 2, which is 90. Rounding halves upwards would break this row.
        QTest::newRow("exactly 22.5 gives 0") << 22.5 << 0.0;
        QTest::newRow("exactly 67.5 gives 90") << 67.5 << 90.0;
        // Negative angles round to the nearest step as well: -100 / 45 is about -2.2, which gives
        // -2 and so -90.
        QTest::newRow("-100 gives -90") << -100.0 << -90.0;
    }
    void shift_snaps_arrows_to_45_degrees() {
        QFETCH(double, degrees);
        QFETCH(double, snapped);
        auto canvas = make_canvas();
        Pointer ptr(canvas.get());
        const QPointF start(200, 150);
        ptr.press(start);
        ptr.move(polar(start, degrees, 80), Qt::ShiftModifier);
        // Snapping turns the arrow but keeps its length, so the expected end is still 80 from the
        // start.
        QVERIFY(near(canvas->current_ann->points.back(), polar(start, snapped, 80)));
        ptr.release(polar(start, degrees, 80), Qt::ShiftModifier);
        QCOMPARE(canvas->annotations.size(), 1);
        QVERIFY(near(canvas->annotations[0].points.back(), polar(start, snapped, 80)));
        QCOMPARE(canvas->annotations[0].points.front(), start);
    }

    void shift_makes_squares_and_circles_data() {
        QTest::addColumn<QString>("tool");
        QTest::newRow("rect") << TOOL_RECT;
        QTest::newRow("ellipse") << TOOL_ELLIPSE;
        QTest::newRow("blur") << TOOL_BLUR;
    }
    void shift_makes_squares_and_circles() {
        QFETCH(QString, tool);
        auto canvas = make_canvas();
        canvas->set_tool(tool);
        Pointer ptr(canvas.get());
        ptr.press({0, 0});
        // The longer side, 30, is used for both, and each direction keeps its sign, so (30, -10)
        // becomes (30, -30). The corner may lie above the picture; drawing is not clipped to it.
        ptr.move({30, -10}, Qt::ShiftModifier);
        QCOMPARE(canvas->current_ann->points.back(), QPointF(30, -30));
        ptr.release({30, -10}, Qt::ShiftModifier);
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{0, 0}, {30, -30}}));
    }

    // With Alt the press point is the centre and the first corner is the pointer mirrored through
    // it: (130, 120) around (100, 100) gives (70, 80).
    void alt_draws_from_the_press_point_as_centre() {
        auto canvas = make_canvas();
        canvas->set_tool(TOOL_RECT);
        Pointer ptr(canvas.get());
        ptr.press({100, 100}, Qt::AltModifier);
        ptr.move({130, 120}, Qt::AltModifier);
        QCOMPARE(canvas->current_ann->points, (QList<QPointF>{{70, 80}, {130, 120}}));
        ptr.move({140, 130}, Qt::AltModifier);
        QCOMPARE(canvas->current_ann->points, (QList<QPointF>{{60, 70}, {140, 130}}));
        // Alt let go: the corner it left stays, the other follows the pointer.
        ptr.move({150, 150});
        QCOMPARE(canvas->current_ann->points, (QList<QPointF>{{60, 70}, {150, 150}}));
        // Alt with Shift: a square centred on the press point.
        ptr.move({130, 110}, Qt::AltModifier | Qt::ShiftModifier);
        QCOMPARE(canvas->current_ann->points, (QList<QPointF>{{70, 70}, {130, 130}}));
        // Released without modifiers at the last position: the shape keeps what the last move gave
        // it and is not worked out again as a plain drag.
        ptr.release({130, 110});
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{70, 70}, {130, 130}}));
    }

    void alt_and_ctrl_do_nothing_to_blur_and_crop() {
        auto canvas = make_canvas();
        canvas->set_tool(TOOL_BLUR);
        Pointer ptr(canvas.get());
        ptr.press({100, 100});
        // If Alt counted here the first point would be (70, 80), and if Ctrl counted the
        // annotation would be marked filled.
        ptr.move({130, 120}, Qt::AltModifier | Qt::ControlModifier);
        QCOMPARE(canvas->current_ann->points, (QList<QPointF>{{100, 100}, {130, 120}}));
        QVERIFY(!canvas->current_ann->filled);
        ptr.release({130, 120});
    }

    void ctrl_fill_follows_the_key_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<bool>("held_at_last_move");
        QTest::newRow("rect, let go before the last move") << TOOL_RECT << false;
        QTest::newRow("rect, held to the end") << TOOL_RECT << true;
        QTest::newRow("ellipse, let go before the last move") << TOOL_ELLIPSE << false;
        QTest::newRow("ellipse, held to the end") << TOOL_ELLIPSE << true;
    }
    // The fill is decided anew on each move, so letting Ctrl go before the last move takes it away
    // again.
    void ctrl_fill_follows_the_key() {
        QFETCH(QString, tool);
        QFETCH(bool, held_at_last_move);
        auto canvas = make_canvas();
        canvas->set_tool(tool);
        Pointer ptr(canvas.get());
        ptr.press({20, 20}, Qt::ControlModifier);
        ptr.move({60, 60}, Qt::ControlModifier);
        QVERIFY(canvas->current_ann->filled);
        ptr.move({80, 70}, held_at_last_move ? Qt::ControlModifier : Qt::NoModifier);
        // Ctrl is up at the release in every row, so the rows held to the end also show that the
        // release itself does not read the key.
        ptr.release({80, 70});
        QCOMPARE(canvas->annotations[0].filled, held_at_last_move);
    }

    // Freehand points are locked to the dominant axis seen from the press point, not from the
    // previous point.
    void shift_keeps_freehand_straight() {
        auto canvas = make_canvas();
        canvas->set_tool(TOOL_PEN);
        Pointer ptr(canvas.get());
        ptr.press({100, 100});
        ptr.move({130, 104}, Qt::ShiftModifier);
        // The offset from the press is (31, 50), so y wins and the point becomes (100, 150).
        // Measured from the last point, (130, 100), it would have been (130, 150).
        ptr.move({131, 150}, Qt::ShiftModifier);
        ptr.move({140, 160});
        ptr.release({140, 160});
        // The press stores its point twice, so that a stroke has two points from the start. Each
        // move then adds one more.
        QCOMPARE(canvas->annotations[0].points,
                 (QList<QPointF>{{100, 100}, {100, 100}, {130, 100}, {100, 150}, {140, 160}}));
    }

    void freehand_repaints_only_the_new_segment() {
        auto canvas = make_canvas(800, 600, 1.5);
        canvas->set_tool(TOOL_MARKER);
        canvas->set_width(2);
        PaintRecorder paints(canvas.get());
        Pointer ptr(canvas.get());
        ptr.press({200, 200});
        // Delivers the paints still waiting from showing the canvas and from the press; otherwise
        // Qt could merge them with the region of the move.
        QCoreApplication::processEvents();
        ptr.move({210, 195});
        // Reset after the move and before the event loop runs, so the count covers just the
        // repaint that the move asked for.
        paints.count = 0;
        QCoreApplication::processEvents();
        QCOMPARE(paints.count, 1);
        // pad = (4 x 2 + 10) x 1.5 + 2 = 29; ends at (300, 300) and (315, 292.5) on screen.
        QCOMPARE(paints.last,
                 QRegion(QRect(QPoint(300 - 29, 292 - 29), QPoint(315 + 29, 300 + 29))));
        ptr.release({210, 195});
    }

    // ------------------------------------------------------------ release

    void release_keeps_or_drops_by_length_data() {
        // What counts is the straight distance from press to release, which must exceed 3. A 2 x 2
        // rectangle measures about 2.8 and goes, while 100 x 1 stays although it is only one pixel
        // high. Freehand tools are exempt, so a click leaves a dot.
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QPointF>("to");
        QTest::addColumn<bool>("kept");
        QTest::newRow("rect of 2 x 2 dropped") << TOOL_RECT << QPointF(102, 102) << false;
        QTest::newRow("rect of 100 x 1 kept") << TOOL_RECT << QPointF(200, 101) << true;
        QTest::newRow("arrow of 3 dropped") << TOOL_ARROW << QPointF(103, 100) << false;
        QTest::newRow("line just over 3 kept") << TOOL_LINE << QPointF(103.1, 100) << true;
        QTest::newRow("pen click kept as a dot") << TOOL_PEN << QPointF(100, 100) << true;
        QTest::newRow("marker click kept as a dot") << TOOL_MARKER << QPointF(100, 100) << true;
    }
    void release_keeps_or_drops_by_length() {
        QFETCH(QString, tool);
        QFETCH(QPointF, to);
        QFETCH(bool, kept);
        auto canvas = make_canvas();
        canvas->set_tool(tool);
        QSignalSpy added(canvas.get(), &AnnotationCanvas::annotation_added);
        Pointer ptr(canvas.get());
        ptr.press({100, 100});
        // For the dot rows no move is sent at all, so the release has to cope with a press that
        // nothing followed.
        if (to != QPointF(100, 100)) ptr.move(to);
        ptr.release(to);
        QCOMPARE(canvas->annotations.size(), kept ? 1 : 0);
        QCOMPARE(added.count(), kept ? 1 : 0);
        // A dropped drawing must leave no trace: no signal, no undo entry and no selection. A kept
        // one gives exactly one of each.
        QCOMPARE(canvas->_undo_stack.size(), kept ? 1 : 0);
        QCOMPARE(canvas->_selected_idx, kept ? 0 : -1);
        QVERIFY(!canvas->drawing);
        QVERIFY(!canvas->current_ann);
        if (kept) {
            QCOMPARE(canvas->annotations[0].tool, tool);
            QCOMPARE(canvas->annotations[0].color, DEFAULT_COLOR);
            QCOMPARE(canvas->annotations[0].width, 6);
        }
    }

    void crop_needs_more_than_10_by_10_and_carries_the_annotations() {
        auto canvas = make_canvas();
        Annotation block(TOOL_RECT, QColor(0, 0, 255), 14, {{20, 20}, {120, 120}}, {}, 24, 0, true);
        canvas->annotations.append(block);
        canvas->set_tool(TOOL_CROP);
        QSignalSpy cropped(canvas.get(), &AnnotationCanvas::crop_applied);
        Pointer ptr(canvas.get());

        // Both sides must exceed 10, so a width of exactly 10 is refused however tall the crop is.
        ptr.drag({30, 30}, {40, 230});
        QCOMPARE(cropped.count(), 0); // 10 x 200

        ptr.drag({30, 30}, {41, 41});
        QCOMPARE(cropped.count(), 1);
        // Taking the entry out of the spy sets its count back to zero for later checks.
        const QPixmap picture = cropped.takeFirst().at(0).value<QPixmap>();
        QCOMPARE(picture.size(), QSize(11, 11));
        // Inside the filled rectangle: the annotation's colour over the grey capture.
        const QColor c = picture.toImage().pixelColor(5, 5);
        QVERIFY2(c.blue() > 200 && c.red() < 60, qPrintable(c.name()));
        // The annotation is drawn into the emitted picture, while the canvas keeps its own list as
        // it was.
        QCOMPARE(canvas->annotations.size(), 1);
        QVERIFY(!canvas->current_ann);
    }

    void crop_is_clipped_to_the_picture() {
        auto canvas = make_canvas(400, 300);
        canvas->set_tool(TOOL_CROP);
        QSignalSpy cropped(canvas.get(), &AnnotationCanvas::crop_applied);
        Pointer ptr(canvas.get());
        // Of the selection (380, 280)-(450, 350) only the part up to (400, 300) is on the picture,
        // which leaves 20 x 20.
        ptr.drag({380, 280}, {450, 350});
        QCOMPARE(cropped.count(), 1);
        QCOMPARE(cropped.takeFirst().at(0).value<QPixmap>().size(), QSize(20, 20));
        // Entirely off the picture: nothing to crop to, the canvas stays.
        ptr.drag({-100, -100}, {-20, -20});
        QCOMPARE(cropped.count(), 0);
    }

    void a_badge_is_placed_on_the_press() {
        // A badge needs no drag, so every check up to the release looks at the effect of the press
        // alone.
        auto canvas = make_canvas();
        canvas->set_tool(TOOL_NUMBER);
        QSignalSpy added(canvas.get(), &AnnotationCanvas::annotation_added);
        Pointer ptr(canvas.get());
        ptr.press({50, 60});
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(added.count(), 1);
        QCOMPARE(canvas->_undo_stack.size(), 1);
        QCOMPARE(canvas->_selected_idx, 0);
        QCOMPARE(canvas->annotations[0].number, 1);
        QCOMPARE(canvas->annotations[0].points, QList<QPointF>{QPointF(50, 60)});
        ptr.release({50, 60});
        // Far enough from the first badge not to hit it, as a hit would select that badge instead
        // of placing another.
        ptr.click({200, 60});
        QCOMPARE(canvas->annotations.size(), 2);
        QCOMPARE(canvas->annotations[1].number, 2);
        QCOMPARE(canvas->_next_number, 3);
        canvas->undo();
        // Undo takes back the counter along with the badge, so the next badge is number 2 again
        // and no number is skipped.
        QCOMPARE(canvas->_next_number, 2);
    }

    // ------------------------------------------------------------ double click

    void pen_double_click_on_empty_canvas() {
        auto canvas = make_canvas();
        canvas->set_tool(TOOL_PEN);
        Pointer ptr(canvas.get());
        ptr.double_click({100, 100});
        // The first click leaves a dot; the double click, handled as a press, finds that dot
        // under the pointer and selects it rather than stacking a second one on it.
        QCOMPARE(canvas->annotations.size(), 1);
        // A dot is a stroke with the same point stored twice.
        QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{100, 100}, {100, 100}}));
        QCOMPARE(canvas->_selected_idx, 0);
        QCOMPARE(canvas->_undo_stack.size(), 1);
        QVERIFY(!canvas->drawing);
    }

    // The arrow tool is active, so opening a text by double click does not depend on the text
    // tool. The large rectangle surrounds the point but is hit on its outline only and does not
    // interfere.
    void double_click_opens_a_text_selected_or_not() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_RECT, {{10, 10}, {380, 280}}));
        canvas->annotations.append(
            Annotation(TOOL_TEXT, QColor(0, 0, 255), 6, {{100, 100}}, QStringLiteral("note"), 30));
        canvas->set_tool(TOOL_ARROW);
        Pointer ptr(canvas.get());
        ptr.double_click({110, 95});
        QVERIFY(canvas->has_active_text());
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->_text_edit->toPlainText(), QStringLiteral("note"));
    }

    // A blur is hit anywhere inside it, so the later blur hides the text from the pointer. The
    // double click must not reach through to the text below, even though that text could be
    // edited.
    void double_click_on_a_covered_text_goes_to_the_top_annotation() {
        auto canvas = make_canvas();
        canvas->annotations.append(
            Annotation(TOOL_TEXT, QColor(0, 0, 255), 6, {{100, 100}}, QStringLiteral("note"), 30));
        canvas->annotations.append(make_ann(TOOL_BLUR, {{80, 60}, {250, 150}}));
        Pointer ptr(canvas.get());
        ptr.double_click({110, 95});
        QVERIFY(!canvas->has_active_text());
        QCOMPARE(canvas->annotations.size(), 2);
        QCOMPARE(canvas->_selected_idx, 1);
    }

    // ------------------------------------------------------------ cursors

    void cursors_follow_tool_handles_and_hover() {
        auto canvas = make_canvas();
        QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
        canvas->annotations.append(make_ann(TOOL_RECT, {{10, 10}, {50, 50}}));
        canvas->annotations.append(make_ann(TOOL_ARROW, {{100, 200}, {300, 200}}));
        canvas->annotations.append(
            Annotation(TOOL_TEXT, QColor(0, 0, 255), 6, {{200, 60}}, QStringLiteral("T"), 30));
        canvas->_select(0);
        Pointer ptr(canvas.get());

        // The rectangle is selected, so its corners answer as handles. Opposite corners share a
        // cursor: tr and bl use one diagonal, tl and br the other.
        const struct {
            QPointF at;
            Qt::CursorShape shape;
        } rect_cases[] = {
            {{50, 10}, Qt::SizeBDiagCursor}, {{10, 50}, Qt::SizeBDiagCursor},
            {{10, 10}, Qt::SizeFDiagCursor}, {{50, 50}, Qt::SizeFDiagCursor},
            {{200, 203}, Qt::SizeAllCursor}, // an unselected arrow
            {{30, 30}, Qt::CrossCursor},     // inside the outline only
        };
        for (const auto& c : rect_cases) {
            ptr.move(c.at);
            QCOMPARE(canvas->cursor().shape(), c.shape);
        }

        canvas->_select(1);
        ptr.move({300, 200});
        QCOMPARE(canvas->cursor().shape(), Qt::SizeAllCursor); // an arrow end

        canvas->_select(2);
        // The resize handle of a text sits at the bottom right of its box, which is asked from the
        // canvas because it varies with the font.
        ptr.move(canvas->_text_bounding_rect(canvas->annotations[2]).bottomRight());
        QCOMPARE(canvas->cursor().shape(), Qt::SizeFDiagCursor);

        canvas->set_tool(TOOL_TEXT);
        // An empty spot, where the tool's own cursor shows instead of one for a handle or an
        // annotation.
        ptr.move({350, 280});
        QCOMPARE(canvas->cursor().shape(), Qt::IBeamCursor);
        canvas->set_tool(TOOL_NUMBER);
        // No mouse move comes before this check: changing the tool must update the cursor by
        // itself.
        QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
    }

    // While something is being drawn, hovering is ignored; after a move the cursor has to be
    // worked out from where the annotation now lies.
    void cursor_stays_during_drawing_and_is_refreshed_after_a_move() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_NUMBER, {{100, 100}}));
        Pointer ptr(canvas.get());
        ptr.press({300, 250});
        ptr.move({100, 100}); // passing over the badge while drawing an arrow
        QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
        ptr.move({20, 250});
        ptr.release({20, 250});
        // The finished arrow is selected at this point. Clearing the selection lets the next press
        // start with only the badge in play.
        canvas->_deselect();

        ptr.press({100, 100});
        ptr.move({200, 100});
        QCOMPARE(canvas->cursor().shape(), Qt::SizeAllCursor);
        ptr.release({200, 100});
        QCOMPARE(canvas->cursor().shape(), Qt::SizeAllCursor); // still over the moved badge
        // The badge is still selected, but the pointer is off it, so the tool's cursor returns.
        ptr.move({300, 20});
        QCOMPARE(canvas->cursor().shape(), Qt::CrossCursor);
    }
};

// Supplies main() with the application object that widgets need and runs the slots. The moc
// include after it is required because a Q_OBJECT class is defined in a source file, and it must
// come after that class.
QTEST_MAIN(TestPointer)
#include "test_pointer.moc"
