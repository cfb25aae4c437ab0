// Canvas state: construction, zoom, undo/redo, the setters' history rules, the badge counter and
// the operations on the selection.

#include "canvas_support.h"

#include <QSet>
#include <QSignalSpy>
#include <QTest>

// Drives an AnnotationCanvas through its setters, its selection operations and its underscore
// members, then checks the stored state rather than painted pixels. The tests append to the
// annotation list by hand, so they must call _save_undo() themselves before a change that undo
// should reverse, and set _next_number when they place badges without the mouse. Each snapshot
// pairs the list with the badge counter, which is why undo and redo are checked on both. Each test
// builds its own canvas and depends on no other; slots ending in _data supply the rows that the
// slot of the same name reads with QFETCH.
class TestCanvasState : public QObject {
    Q_OBJECT
private slots:
    void constants_are_shared_by_name();
    void construction_sets_initial_state();
    void zoom_clamps_and_sizes_data();
    void zoom_clamps_and_sizes();
    void zoom_signal_only_on_real_change();
    void undo_redo_round_trip_restores_list_and_counter();
    void undo_history_is_capped_at_fifty();
    void new_change_after_undo_empties_redo();
    void undo_and_redo_on_empty_history_still_clear_selection();
    void snapshots_do_not_follow_later_edits();
    void colour_setter_records_only_real_changes();
    void width_setter_follows_canvas_width_data();
    void width_setter_follows_canvas_width();
    void tool_setter_keeps_selection();
    void badge_counter_after_delete_and_undo_data();
    void badge_counter_after_delete_and_undo();
    void duplicate_offsets_and_numbers_copy();
    void nudge_and_delete_need_a_selection();
    void deselect_clears_drag_state_but_not_text_resize_fields();
};

// Compares against literal numbers, not against other constants, so an edit to a preset or limit
// fails here first. Other tests in this class repeat some of these values, such as font size 40
// for width 9 and the zoom limit 5.0, and have to change with them.
void TestCanvasState::constants_are_shared_by_name() {
    QCOMPARE(OUTLINE, 3);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments.
    QCOMPARE(WIDTH_PRESETS, (std::array<int, 5>{2, 4, 6, 9, 14}));
    QCOMPARE(text_size_for_width(2), 16);
    QCOMPARE(text_size_for_width(4), 22);
    QCOMPARE(text_size_for_width(6), 30);
    QCOMPARE(text_size_for_width(9), 40);
    QCOMPARE(text_size_for_width(14), 56);
    // 7 is not one of the width presets, so the lookup falls back to 24, the same size a new
    // Annotation starts with.
    QCOMPARE(text_size_for_width(7), 24);
    QCOMPARE(DEFAULT_COLOR, QColor(255, 59, 48));
    QCOMPARE(ZOOM_MIN, 0.1);
    QCOMPARE(ZOOM_MAX, 5.0);
    QCOMPARE(ZOOM_STEP, 1.15);
    QCOMPARE(TOOL_NAMES.size(), 11);

    const Annotation a(TOOL_ARROW, Qt::red, 4);
    QVERIFY(a.points.isEmpty());
    QVERIFY(a.text.isEmpty());
    QCOMPARE(a.font_size, 24);
    QCOMPARE(a.number, 0);
    QCOMPARE(a.filled, false);
}

// Asks for zoom 7.0 to show that the constructor clamps as set_zoom() does: a 200 by 100 capture
// at the limit of 5.0 gives a 1000 by 500 widget.
void TestCanvasState::construction_sets_initial_state() {
    AnnotationCanvas canvas(solid_capture(200, 100), 7.0);
    QCOMPARE(canvas.zoom(), 5.0);
    QCOMPARE(canvas.size(), QSize(1000, 500));
    QVERIFY(canvas.hasMouseTracking());
    QCOMPARE(canvas.current_tool, QStringLiteral("arrow"));
    QCOMPARE(canvas.current_color, DEFAULT_COLOR);
    QCOMPARE(canvas.current_width, 6);
    QCOMPARE(canvas._next_number, 1);
    QCOMPARE(canvas._selected_idx, -1);
    QVERIFY(!canvas.drawing);
    QVERIFY(!canvas.current_ann);
    QVERIFY(canvas.annotations.isEmpty());
    QVERIFY(canvas._undo_stack.isEmpty() && canvas._redo_stack.isEmpty());
    QVERIFY(canvas._drag_mode == DragMode::none);
    QVERIFY(!canvas._text_edit);
    // Widget positions are divided by the zoom to reach image positions: 25 / 5 = 5 and 10 / 5 =
    // 2.
    QCOMPARE(canvas._to_image(QPointF(25, 10)), QPointF(5, 2));
}

// The expected widget size is the image size times the clamped zoom, cut down to whole pixels and
// never below one.
void TestCanvasState::zoom_clamps_and_sizes_data() {
    QTest::addColumn<QSize>("image");
    QTest::addColumn<double>("request");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QSize>("widget");
    QTest::newRow("above max") << QSize(100, 50) << 7.0 << 5.0 << QSize(500, 250);
    QTest::newRow("below min") << QSize(100, 50) << 0.05 << 0.1 << QSize(10, 5);
    // 101 * 0.5 = 50.5 and 33 * 0.5 = 16.5; rounding up would give 51 and 17, so this row tells
    // truncation from rounding.
    QTest::newRow("truncates") << QSize(101, 33) << 0.5 << 0.5 << QSize(50, 16);
    // 1 * 0.1 truncates to 0, which would leave an empty widget; the lower bound lifts it to 1.
    QTest::newRow("one pixel minimum") << QSize(1, 1) << 0.1 << 0.1 << QSize(1, 1);
    // The double nearest to 1.15 lies slightly below it, so 200 * 1.15 comes out just under 230
    // and truncates to 229, and 100 * 1.15 to 114.
    QTest::newRow("step") << QSize(200, 100) << 1.15 << 1.15 << QSize(229, 114);
}

void TestCanvasState::zoom_clamps_and_sizes() {
    QFETCH(QSize, image);
    QFETCH(double, request);
    QFETCH(double, zoom);
    QFETCH(QSize, widget);
    AnnotationCanvas canvas(solid_capture(image.width(), image.height()));
    canvas.set_zoom(request);
    QCOMPARE(canvas.zoom(), zoom);
    QCOMPARE(canvas.size(), widget);
    // Minimum and maximum both equal the size, so a layout can't stretch or shrink the widget away
    // from the zoomed image.
    QCOMPARE(canvas.minimumSize(), widget);
    QCOMPARE(canvas.maximumSize(), widget);
}

void TestCanvasState::zoom_signal_only_on_real_change() {
    auto canvas = make_canvas();
    QSignalSpy spy(canvas.get(), &AnnotationCanvas::zoom_changed);
    // A difference of 0.0005 falls within the tolerance: it sends no signal and is not stored
    // either, so the zoom stays exactly 1.0.
    canvas->set_zoom(1.0005);
    QCOMPARE(spy.count(), 0);
    QCOMPARE(canvas->zoom(), 1.0);
    canvas->set_zoom(2.0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toDouble(), 2.0);
    canvas->set_zoom(9.0);
    canvas->set_zoom(9.0); // already clamped to 5: no second signal
    QCOMPARE(spy.count(), 2);
    // The signal carries the clamped value 5.0, not the requested 9.0.
    QCOMPARE(spy.at(1).at(0).toDouble(), 5.0);
}

void TestCanvasState::undo_redo_round_trip_restores_list_and_counter() {
    auto canvas = make_canvas();
    // The snapshot has to come before the edit, since it holds the state undo returns to: here an
    // empty list with counter 1, and at the second call one badge with counter 2.
    canvas->_save_undo();
    canvas->annotations.append(badge({10, 10}, 1));
    canvas->_next_number = 2;
    canvas->_save_undo();
    canvas->annotations.append(two_point(TOOL_LINE, {0, 0}, {50, 50}));

    // Index 1 no longer exists once undo cuts the list to one entry, so a selection that survived
    // would point past the end.
    canvas->_select(1);
    canvas->undo();
    QCOMPARE(canvas->_selected_idx, -1);
    QCOMPARE(canvas->annotations.size(), 1);
    QCOMPARE(canvas->_next_number, 2);
    canvas->undo();
    QVERIFY(canvas->annotations.isEmpty());
    QCOMPARE(canvas->_next_number, 1);
    // Each undo moved the state it left onto the redo stack, so two undos leave two entries for
    // the two redos below.
    QCOMPARE(canvas->_redo_stack.size(), 2);

    canvas->redo();
    canvas->redo();
    QCOMPARE(canvas->annotations.size(), 2);
    QCOMPARE(canvas->annotations[1].tool, TOOL_LINE);
    QCOMPARE(canvas->_next_number, 2);
    QCOMPARE(canvas->_undo_stack.size(), 2);
    QVERIFY(canvas->_redo_stack.isEmpty());
}

// The 51 snapshots hold 0, 1, ... 50 annotations. Saving the last one pushes out the oldest, the
// empty list, which leaves those with 1 to 50.
void TestCanvasState::undo_history_is_capped_at_fifty() {
    auto canvas = make_canvas();
    for (int i = 0; i < 51; ++i) {
        canvas->_save_undo();
        canvas->annotations.append(two_point(TOOL_LINE, {0, 0}, {double(i + 10), 0}));
    }
    QCOMPARE(canvas->_undo_stack.size(), 50);
    // Runs ten times more than there are entries, to show that undo on an exhausted history leaves
    // the list as it is.
    for (int i = 0; i < 60; ++i)
        canvas->undo();
    // The empty start is gone: the oldest reachable state holds the first change.
    QCOMPARE(canvas->annotations.size(), 1);
    // The ten surplus undos must not add redo entries, or redo would step through repeated states.
    QCOMPARE(canvas->_redo_stack.size(), 50);
}

void TestCanvasState::new_change_after_undo_empties_redo() {
    auto canvas = make_canvas();
    canvas->annotations.append(two_point(TOOL_LINE, {0, 0}, {50, 0}));
    canvas->_select(0);
    canvas->nudge_selected(1, 0);
    canvas->undo();
    QCOMPARE(canvas->_redo_stack.size(), 1);
    // undo() cleared the selection, and without one the nudge would do nothing and leave the redo
    // entry in place.
    canvas->_select(0);
    canvas->nudge_selected(0, 1);
    QVERIFY(canvas->_redo_stack.isEmpty());
}

// The list is filled without a snapshot, so both stacks are empty. Undo and redo then have nothing
// to restore, yet they still drop the selection and keep the annotation.
void TestCanvasState::undo_and_redo_on_empty_history_still_clear_selection() {
    auto canvas = make_canvas();
    canvas->annotations.append(two_point(TOOL_LINE, {0, 0}, {50, 0}));
    canvas->_select(0);
    canvas->undo();
    QCOMPARE(canvas->_selected_idx, -1);
    canvas->_select(0);
    canvas->redo();
    QCOMPARE(canvas->_selected_idx, -1);
    QCOMPARE(canvas->annotations.size(), 1);
}

// Edits a point, the colour and the length of the point list after the snapshot, because a copy
// that shared any of them with the live annotation would change too.
void TestCanvasState::snapshots_do_not_follow_later_edits() {
    auto canvas = make_canvas();
    canvas->annotations.append(Annotation(TOOL_PEN, QColor(1, 2, 3), 4, {{1, 1}, {2, 2}}));
    canvas->_save_undo();
    canvas->annotations[0].points[0] = QPointF(99, 99);
    canvas->annotations[0].color.setRgb(200, 200, 200);
    canvas->annotations[0].points.append(QPointF(3, 3));
    // This reference points into the undo stack, so it is read before undo() below alters that
    // stack.
    const Annotation& kept = canvas->_undo_stack.last().annotations[0];
    QCOMPARE(kept.points, (QList<QPointF>{{1, 1}, {2, 2}}));
    QCOMPARE(kept.color, QColor(1, 2, 3));
    canvas->undo();
    QCOMPARE(canvas->annotations[0].points.size(), 2);
}

void TestCanvasState::colour_setter_records_only_real_changes() {
    auto canvas = make_canvas();
    canvas->set_color(QColor(0, 255, 0)); // nothing selected: no history
    QCOMPARE(canvas->current_color, QColor(0, 255, 0));
    QVERIFY(canvas->_undo_stack.isEmpty());

    canvas->annotations.append(two_point(TOOL_RECT, {0, 0}, {40, 40}, 6, QColor(0, 0, 255)));
    canvas->_select(0);
    // The canvas colour is green at this point, so the call does change current_color. No snapshot
    // is taken because the comparison is with the selected annotation's own blue.
    canvas->set_color(QColor(0, 0, 255)); // same as the annotation's
    QVERIFY(canvas->_undo_stack.isEmpty());
    canvas->set_color(QColor(255, 255, 0));
    QCOMPARE(canvas->_undo_stack.size(), 1);
    QCOMPARE(canvas->annotations[0].color, QColor(255, 255, 0));
    QCOMPARE(canvas->_selected_idx, 0);
}

// Unlike the colour setter, the width setter decides by the canvas width, not the annotation's.
// The annotation starts with width 2 and font size 50, a size no width maps to, so a recalculated
// font size always shows.
void TestCanvasState::width_setter_follows_canvas_width_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<int>("new_width");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("font_size");
    QTest::addColumn<int>("snapshots");
    // The canvas already has width 6, so nothing happens, although the selected annotation has
    // width 2 and keeps it.
    QTest::newRow("same canvas width") << TOOL_TEXT << 6 << 2 << 50 << 0;
    QTest::newRow("text to 9") << TOOL_TEXT << 9 << 9 << 40 << 1;
    // 7 is not a preset, so the font size becomes the fallback 24.
    QTest::newRow("bold text to odd width") << TOOL_TEXTBOLD << 7 << 7 << 24 << 1;
    // Only the two text tools take their font size from the width; an arrow changes its width to
    // 14 and keeps 50.
    QTest::newRow("arrow keeps font size") << TOOL_ARROW << 14 << 14 << 50 << 1;
}

void TestCanvasState::width_setter_follows_canvas_width() {
    QFETCH(QString, tool);
    QFETCH(int, new_width);
    QFETCH(int, width);
    QFETCH(int, font_size);
    QFETCH(int, snapshots);
    auto canvas = make_canvas();
    // The first data row means "no change" only while a new canvas starts at width 6.
    QCOMPARE(canvas->current_width, 6);
    canvas->annotations.append(
        Annotation(tool, Qt::red, 2, {{10, 50}, {80, 90}}, QStringLiteral("Hi"), 50));
    canvas->_select(0);
    canvas->set_width(new_width);
    QCOMPARE(canvas->current_width, new_width);
    QCOMPARE(canvas->annotations[0].width, width);
    QCOMPARE(canvas->annotations[0].font_size, font_size);
    QCOMPARE(canvas->_undo_stack.size(), snapshots);
}

// Choosing a tool is not an edit: it keeps the selection and records no history.
void TestCanvasState::tool_setter_keeps_selection() {
    auto canvas = make_canvas();
    canvas->annotations.append(two_point(TOOL_LINE, {0, 0}, {50, 0}));
    canvas->_select(0);
    canvas->set_tool(TOOL_BLUR);
    QCOMPARE(canvas->current_tool, TOOL_BLUR);
    QCOMPARE(canvas->_selected_idx, 0);
    QVERIFY(canvas->_undo_stack.isEmpty());
}

// The entries in "deleted" are list indices at the moment of each deletion, so {0, 0, 0} removes
// the first badge three times. In each row "next" is one more than the highest number left, or 1
// when no badge is left.
void TestCanvasState::badge_counter_after_delete_and_undo_data() {
    QTest::addColumn<QList<int>>("numbers");
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<int>("next");
    QTest::newRow("lowest of three") << QList<int>{1, 2, 3} << QList<int>{0} << 4;
    QTest::newRow("middle of three") << QList<int>{1, 2, 3} << QList<int>{1} << 4;
    QTest::newRow("highest of three") << QList<int>{1, 2, 3} << QList<int>{2} << 3;
    QTest::newRow("two highest") << QList<int>{1, 2, 3} << QList<int>{2, 1} << 2;
    QTest::newRow("all of them") << QList<int>{1, 2, 3} << QList<int>{0, 0, 0} << 1;
    // 7 remains, so the counter stays at 8; the freed numbers 1 and 2 are not handed out again.
    QTest::newRow("lower two of a gap") << QList<int>{1, 2, 7} << QList<int>{0, 0} << 8;
    QTest::newRow("top of a gap") << QList<int>{1, 2, 7} << QList<int>{2} << 3;
}

void TestCanvasState::badge_counter_after_delete_and_undo() {
    QFETCH(QList<int>, numbers);
    QFETCH(QList<int>, deleted);
    QFETCH(int, next);
    auto canvas = make_canvas();
    // The badges sit at x 40, 100 and 160 on y 40, well away from the click at (200, 200) further
    // down.
    for (int i = 0; i < numbers.size(); ++i)
        canvas->annotations.append(badge({40.0 + 60 * i, 40}, numbers[i]));
    // Appending by hand bypasses the counter, so it is set here. Using back() relies on each row
    // listing its numbers in ascending order.
    canvas->_next_number = numbers.back() + 1;
    // Holds the counter before any deletion and then after each one. For "two highest" that is 4,
    // 3, 2, which the undo loop later reads backwards.
    QList<int> counters{canvas->_next_number};
    for (int idx : deleted) {
        canvas->_select(idx);
        canvas->delete_selected();
        QCOMPARE(canvas->_selected_idx, -1);
        counters.append(canvas->_next_number);
    }
    QCOMPARE(canvas->_next_number, next);

    // A badge placed now shows a number no other badge shows.
    canvas->set_tool(TOOL_NUMBER);
    QTest::mouseClick(canvas.get(), Qt::LeftButton, {}, QPoint(200, 200));
    QCOMPARE(canvas->annotations.back().number, next);
    QSet<int> shown;
    for (const Annotation& ann : canvas->annotations) {
        QVERIFY2(!shown.contains(ann.number), "two badges show the same number");
        shown.insert(ann.number);
    }
    // Takes back the clicked badge, so that the next undo reverses the last deletion.
    canvas->undo();

    // Undo walks back through the counters each step saved.
    for (qsizetype i = counters.size() - 1; i > 0; --i) {
        QCOMPARE(canvas->_next_number, counters[i]);
        canvas->undo();
    }
    QCOMPARE(canvas->_next_number, counters[0]);
    QCOMPARE(canvas->annotations.size(), numbers.size());
    // Repeats the first deletion, so the counter must again be the value recorded just after it.
    canvas->redo();
    QCOMPARE(canvas->_next_number, counters[1]);

    // Deleting anything else leaves the counter alone.
    canvas->annotations.append(two_point(TOOL_LINE, {0, 0}, {50, 0}));
    const int before = canvas->_next_number;
    canvas->_select(canvas->annotations.size() - 1);
    canvas->delete_selected();
    QCOMPARE(canvas->_next_number, before);
}

void TestCanvasState::duplicate_offsets_and_numbers_copy() {
    auto canvas = make_canvas();
    canvas->annotations.append(badge({10, 10}, 1));
    canvas->annotations.append(badge({50, 60}, 2, 9, QColor(1, 2, 3)));
    canvas->annotations.append(two_point(TOOL_RECT, {0, 0}, {30, 20}));
    canvas->annotations.last().filled = true;
    // Set to 4 although the highest badge is 2, so that a copy numbered from the counter (4) can
    // be told from one that keeps its number (2) or takes the highest plus one (3).
    canvas->_next_number = 4;
    QSignalSpy added(canvas.get(), &AnnotationCanvas::annotation_added);

    canvas->_select(1);
    canvas->duplicate_selected();
    QCOMPARE(added.count(), 1);
    QCOMPARE(canvas->annotations.size(), 4);
    // Refers into the list, which the second duplicate_selected() may reallocate; don't use it
    // after that call.
    const Annotation& copy = canvas->annotations.last();
    QCOMPARE(copy.number, 4);
    // The copy is shifted by 15 in both directions: (50, 60) becomes (65, 75).
    QCOMPARE(copy.points, QList<QPointF>{QPointF(65, 75)});
    QCOMPARE(copy.width, 9);
    QCOMPARE(copy.color, QColor(1, 2, 3));
    QCOMPARE(canvas->_next_number, 5);
    QCOMPARE(canvas->_selected_idx, 3);

    canvas->_select(2);
    canvas->duplicate_selected();
    const Annotation& rect = canvas->annotations.last();
    QCOMPARE(rect.points, (QList<QPointF>{{15, 15}, {45, 35}}));
    QVERIFY(rect.filled);
    // A shape that is not a badge keeps number 0 and uses up no number, so the counter stays at 5.
    QCOMPARE(rect.number, 0);
    QCOMPARE(canvas->_next_number, 5);
    QCOMPARE(canvas->_undo_stack.size(), 2);
}

void TestCanvasState::nudge_and_delete_need_a_selection() {
    auto canvas = make_canvas();
    canvas->annotations.append(two_point(TOOL_ARROW, {10, 10}, {60, 10}));
    canvas->nudge_selected(1, 0);
    canvas->delete_selected();
    canvas->duplicate_selected();
    canvas->_selected_idx = 5; // stale index: treated as no selection
    canvas->nudge_selected(1, 0);
    QVERIFY(canvas->_undo_stack.isEmpty());
    QCOMPARE(canvas->annotations.size(), 1);

    canvas->_select(0);
    canvas->nudge_selected(10, -1);
    canvas->nudge_selected(1, 0);
    // The two nudges add up to (11, -1), so (10, 10) becomes (21, 9) and (60, 10) becomes (71, 9).
    // They are not merged: each takes its own snapshot.
    QCOMPARE(canvas->annotations[0].points, (QList<QPointF>{{21, 9}, {71, 9}}));
    QCOMPARE(canvas->_undo_stack.size(), 2);
    QCOMPARE(canvas->_selected_idx, 0);
}

void TestCanvasState::deselect_clears_drag_state_but_not_text_resize_fields() {
    auto canvas = make_canvas();
    canvas->annotations.append(two_point(TOOL_RECT, {0, 0}, {30, 20}));
    canvas->_select(0);
    // Fills the drag fields by hand, as if a handle were being dragged, so that each has a value
    // that _deselect() could clear.
    canvas->_drag_mode = DragMode::handle;
    canvas->_active_handle = HANDLE_BR;
    canvas->_drag_start = QPointF(1, 1);
    canvas->_drag_start_points = canvas->annotations[0].points;
    canvas->_drag_fixed_corner = QPointF(0, 0);
    canvas->_drag_start_font_size = 30;
    canvas->_drag_start_text_rect = QRectF(0, 0, 5, 5);
    canvas->_deselect();
    QCOMPARE(canvas->_selected_idx, -1);
    QVERIFY(canvas->_drag_mode == DragMode::none);
    QVERIFY(canvas->_active_handle.isEmpty());
    QVERIFY(!canvas->_drag_start && !canvas->_drag_start_points && !canvas->_drag_fixed_corner);
    // These two fields outlive the selection, so a set value in them does not show that a drag is
    // under way.
    QCOMPARE(canvas->_drag_start_font_size, std::optional<int>(30));
    QVERIFY(canvas->_drag_start_text_rect.has_value());
}

// Supplies main() with an application object, which widgets need. The .moc include below is needed
// because a class with Q_OBJECT is defined in this source file, not in a header.
QTEST_MAIN(TestCanvasState)
#include "test_canvas_state.moc"
