// The in-place text box of the annotation canvas: opening, sizing, typing, committing from every
// place that commits, and reopening existing text, through real mouse and key events.

#include "canvas/canvas.h"
#include "test_pointer_support.h"

#include <QFontMetrics>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

namespace {

// A committed text is anchored at the baseline of its first line, while its box is placed by the
// top left corner; the ascent is the step between them. It is measured at run time because it
// depends on the fonts installed.
int ascent_of(int point_size, bool bold) {
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(point_size);
    font.setBold(bold);
    return QFontMetrics(font).ascent();
}

// Opens a box with a real press of the text tool at an image point.
QTextEdit* open_box(AnnotationCanvas* canvas, QPointF at, const QString& tool = TOOL_TEXT) {
    // Must come before the press, since the tool chosen at that moment decides whether a box
    // opens. Changing the tool also commits a box that is still open.
    canvas->set_tool(tool);
    Pointer ptr(canvas);
    ptr.click(at);
    // The box is a child of the canvas, which hides and later destroys it on commit. Tests that
    // look at a box after a commit therefore hold it in a QPointer.
    return canvas->_text_edit;
}

} // namespace

// Each test makes its own canvas, so the order of tests does not matter. Most steps go through
// mouse and key events or public setters, and the results are read from the canvas's own fields:
// the open box, its image position, the annotations and the undo stack.
class TestText : public QObject {
    Q_OBJECT

private slots:
    // ------------------------------------------------------------ opening

    void box_size_and_placement_data() {
        // The box starts at the image point times zoom, truncated: 101 * 0.75 = 75.75 gives 75. It
        // reaches to the canvas's right edge, here 300 - 75 = 225, but is at least 100 wide.
        QTest::addColumn<int>("width");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPointF>("at");
        QTest::addColumn<int>("font_size");
        // The height is the displayed font size times 1.8, truncated, plus 8: 30 gives 54 + 8 =
        // 62, and 22 gives 39 + 8 = 47.
        QTest::addColumn<QRect>("geometry");
        // 400 x 300 capture.
        QTest::newRow("width 6 at zoom 1: 30 points, 62 high")
            << 6 << 1.0 << QPointF(100, 100) << 30 << QRect(100, 100, 300, 62);
        // At this zoom the canvas is 100 wide and the box starts at 25, so the 75 pixels left are
        // raised to the minimum of 100.
        QTest::newRow("width 2 at zoom 0.25: 4 points raised to 8")
            << 2 << 0.25 << QPointF(100, 100) << 8 << QRect(25, 25, 100, 22);
        QTest::newRow("width 6 at zoom 0.75: 22.5 rounds to the even 22")
            << 6 << 0.75 << QPointF(101, 101) << 22 << QRect(75, 75, 225, 47);
        QTest::newRow("30 pixels from the right edge: still 100 wide")
            << 14 << 1.0 << QPointF(370, 10) << 56 << QRect(370, 10, 100, 108);
    }
    void box_size_and_placement() {
        QFETCH(int, width);
        QFETCH(double, zoom);
        QFETCH(QPointF, at);
        QFETCH(int, font_size);
        QFETCH(QRect, geometry);
        // Zoom and width are both settled before the press, because the box takes its font size
        // and geometry from them as it opens.
        auto canvas = make_canvas(400, 300, zoom);
        canvas->set_width(width);
        QTextEdit* box = open_box(canvas.get(), at);
        QVERIFY(box);
        QVERIFY(canvas->has_active_text());
        QCOMPARE(box->parentWidget(), canvas.get());
        QCOMPARE(box->font().pointSize(), font_size);
        QCOMPARE(box->font().family(), QStringLiteral("Arial"));
        QVERIFY(!box->font().bold());
        QCOMPARE(box->geometry(), geometry);
        // The position is kept in image coordinates as pressed. Working back from the truncated
        // widget position would turn 101 into 75 / 0.75 = 100 and shift the text.
        QCOMPARE(canvas->_text_image_pos, std::optional<QPointF>(at));
        // Wrapping would show line breaks that the box's plain text does not contain.
        QCOMPARE(box->lineWrapMode(), QTextEdit::NoWrap);
        QCOMPARE(box->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->document()->documentMargin(), 2.0);
        // Opening a box changes neither the annotations nor the history; only a commit with text
        // in it does.
        QCOMPARE(canvas->annotations.size(), 0);
        QCOMPARE(canvas->_undo_stack.size(), 0);
    }

    void box_style_carries_the_colour_and_the_weight() {
        auto canvas = make_canvas();
        // Three different channel values, so that swapped channels would show in the style sheet.
        canvas->set_color(QColor(0x12, 0xab, 0x34));
        QTextEdit* box = open_box(canvas.get(), {50, 50}, TOOL_TEXTBOLD);
        QVERIFY(box->font().bold());
        // The whole string is compared, so a change to the box's style has to be repeated here.
        QCOMPARE(box->styleSheet(),
                 QStringLiteral("QTextEdit{background:transparent;border:none;color:#12ab34;"
                                "padding:2px;selection-background-color:#12ab34;"
                                "selection-color:#fff;}"));
        // Focus can be demanded only where the platform has given some window the focus; otherwise
        // the second half lets the check pass.
        QVERIFY(box->hasFocus() || !QApplication::focusWindow());
    }

    void box_grows_with_lines_up_to_the_bottom_and_shrinks_back() {
        auto canvas = make_canvas(400, 300);
        QTextEdit* box = open_box(canvas.get(), {10, 100});
        // The minimum for 30 points: 30 * 1.8 = 54, plus 8.
        const int minimum = 62;
        QCOMPARE(box->height(), minimum);
        QTest::keyClicks(box, QStringLiteral("one"));
        QCOMPARE(box->height(), minimum);
        // Three line breaks after "one" put "four" on the fourth line.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("four"));
        const int four_lines = box->height();
        QVERIFY2(four_lines > minimum, qPrintable(QString::number(four_lines)));
        // Above the minimum, the height follows the document's own height, truncated, with the
        // same 8 pixels added.
        QCOMPARE(four_lines, static_cast<int>(box->document()->size().height()) + 8);
        for (int i = 0; i < 10; ++i)
            QTest::keyClick(box, Qt::Key_Return);
        QCOMPARE(box->height(), 300 - 100); // capped at the canvas's bottom edge
        box->selectAll();
        QTest::keyClick(box, Qt::Key_Delete);
        // Deleting everything must bring the height back down, so resizing cannot be a matter of
        // growing only.
        QCOMPARE(box->height(), minimum);
    }

    // ------------------------------------------------------------ committing

    void commit_trims_and_places_the_baseline() {
        auto canvas = make_canvas();
        canvas->set_color(QColor(10, 20, 200));
        QSignalSpy added(canvas.get(), &AnnotationCanvas::annotation_added);
        QTextEdit* box = open_box(canvas.get(), {100, 80}, TOOL_TEXTBOLD);
        // Blanks at the start, a blank line in the middle, and spaces and a break at the end:
        // trimming takes off the outer whitespace and must leave the inner empty line alone.
        QTest::keyClicks(box, QStringLiteral("   first"));
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClick(box, Qt::Key_Return);
        QTest::keyClicks(box, QStringLiteral("second   "));
        QTest::keyClick(box, Qt::Key_Return);

        QPointer<QTextEdit> guard(box);
        Pointer(canvas.get()).click({300, 250}); // a press elsewhere commits
        // The commit may destroy the box at once or only hide it until the event loop runs, and
        // both are accepted.
        QVERIFY(!guard || guard->isHidden());
        QCOMPARE(canvas->annotations.size(), 1);
        const Annotation& ann = canvas->annotations[0];
        QCOMPARE(ann.tool, TOOL_TEXTBOLD);
        QCOMPARE(ann.text, QStringLiteral("first\n\nsecond"));
        QCOMPARE(ann.color, QColor(10, 20, 200));
        QCOMPARE(ann.width, 6);
        QCOMPARE(ann.font_size, 30);
        // The anchor is the box corner plus 4 on both axes, plus the ascent downwards. The 4
        // matches the 2 pixels of padding and the 2 of document margin, so the text does not jump
        // when the box closes.
        QCOMPARE(ann.points, QList<QPointF>{QPointF(104, 84 + ascent_of(30, true))});
        QCOMPARE(added.count(), 1);
        // All the typing together counts as one undo step.
        QCOMPARE(canvas->_undo_stack.size(), 1);
        QCOMPARE(canvas->_selected_idx, -1);
        // With the text tool still chosen, the same press opened a new box where it landed.
        QVERIFY(canvas->has_active_text());
        // Compared with the QPointer, not with the raw pointer: a destroyed box reads as null
        // here, whereas a new box could be given the old one's address.
        QVERIFY(canvas->_text_edit != guard);
        QCOMPARE(canvas->_text_image_pos, std::optional<QPointF>(QPointF(300, 250)));
    }

    void empty_or_blank_box_closes_without_history_data() {
        // Both rows come down to an empty string after trimming, which must count as no text at
        // all.
        QTest::addColumn<QStringList>("lines"); // typed with Enter between them
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("spaces and line breaks")
            << QStringList{QStringLiteral("  "), QStringLiteral(" "), QStringLiteral("   ")};
    }
    void empty_or_blank_box_closes_without_history() {
        QFETCH(QStringList, lines);
        auto canvas = make_canvas();
        QSignalSpy added(canvas.get(), &AnnotationCanvas::annotation_added);
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QPointer<QTextEdit> guard(box);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            // Enter goes between the lines only, so the first row sends no key at all.
            if (i > 0) QTest::keyClick(box, Qt::Key_Return);
            QTest::keyClicks(box, lines[i]);
        }
        // Changing the tool is what closes the box here, by the same commit that would have stored
        // a text.
        canvas->set_tool(TOOL_ARROW);
        QVERIFY(!canvas->has_active_text());
        QCOMPARE(canvas->annotations.size(), 0);
        QCOMPARE(canvas->_undo_stack.size(), 0);
        QCOMPARE(added.count(), 0);
        // Hidden at once, destroyed by the event loop later.
        QVERIFY(!guard || guard->isHidden());
        // QTRY_VERIFY keeps processing events until the pointer is null or its timeout runs out. A
        // plain QVERIFY would give the deletion no chance to happen.
        QTRY_VERIFY(!guard);
    }

    void commits_from_tool_change_zoom_press_and_export_data() {
        QTest::addColumn<QString>("trigger");
        QTest::newRow("tool change") << QStringLiteral("tool");
        QTest::newRow("zoom change") << QStringLiteral("zoom");
        QTest::newRow("zoom request that changes nothing") << QStringLiteral("same zoom");
        QTest::newRow("press on the canvas") << QStringLiteral("press");
        QTest::newRow("render to bytes") << QStringLiteral("bytes");
        QTest::newRow("save to file") << QStringLiteral("save");
    }
    void commits_from_tool_change_zoom_press_and_export() {
        QFETCH(QString, trigger);
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QTest::keyClicks(box, QStringLiteral("typed"));
        QPointer<QTextEdit> guard(box);
        // Only the save trigger writes here. The directory and the file in it go away when the
        // test returns.
        QTemporaryDir dir;
        if (trigger == QLatin1String("tool"))
            canvas->set_tool(TOOL_RECT);
        else if (trigger == QLatin1String("zoom"))
            canvas->set_zoom(2.0);
        else if (trigger == QLatin1String("same zoom"))
            canvas->set_zoom(1.0005);
        else if (trigger == QLatin1String("press"))
            Pointer(canvas.get()).click({300, 50});
        else if (trigger == QLatin1String("bytes")) {
            QVERIFY(!canvas->render_to_bytes().isEmpty());
        } else {
            canvas->save_to_file(dir.filePath(QStringLiteral("out.png")));
        }
        QVERIFY(!guard || guard->isHidden());
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("typed"));
        // The anchor is in image pixels, so the same point is expected even after the zoom trigger
        // has left the canvas at 2.0.
        QCOMPARE(canvas->annotations[0].points.front(), QPointF(104, 104 + ascent_of(30, false)));
    }

    void committed_text_appears_in_the_export() {
        auto canvas = make_canvas();
        canvas->set_color(QColor(0, 0, 255));
        canvas->set_width(14);
        QTextEdit* box = open_box(canvas.get(), {20, 20});
        QTest::keyClicks(box, QStringLiteral("WWWW"));
        // The box is still open at this point; rendering to bytes commits it first, so no explicit
        // commit is needed.
        const QImage picture = QImage::fromData(canvas->render_to_bytes());
        QVERIFY(!picture.isNull());
        int blue = 0;
        for (int y = 20; y < 120; ++y)
            for (int x = 20; x < 250; ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The capture is grey at 128 and so fails the blue limit, while white has too much
                // red. What is left is the text's own fill.
                if (c.blue() > 200 && c.red() < 50) ++blue;
            }
        QVERIFY2(blue > 200, qPrintable(QString::number(blue)));
    }

    // A typed or pasted tab: the box, the picture and the selection box all show the same
    // spaces (drawn, a tab would be nothing at all while the box showed a gap).
    void tabs_become_the_spaces_the_box_shows() {
        auto canvas = make_canvas(600, 200);
        canvas->set_color(QColor(0, 0, 255));
        QTextEdit* box = open_box(canvas.get(), {20, 20});
        QTest::keyClicks(box, QStringLiteral("AB"));
        // A typed tab must turn into four spaces in the box right away, as the next comparison
        // shows.
        QTest::keyClick(box, Qt::Key_Tab);
        QTest::keyClicks(box, QStringLiteral("CD"));
        QCOMPARE(box->toPlainText(), QStringLiteral("AB    CD"));
        // This inserts a raw tab without a key event, as a paste would. Only the committed text is
        // checked for it, so the tab may be replaced as late as the commit.
        box->insertPlainText(QStringLiteral("\tEF"));
        canvas->_finalize_text();
        QCOMPARE(canvas->annotations.size(), 1);
        const Annotation ann = canvas->annotations[0];
        QCOMPARE(ann.text, QStringLiteral("AB    CD    EF"));

        // The picture holds the gaps: blue on both sides of each, none inside them.
        QFont font(QStringLiteral("Arial"));
        // The same family and size as the annotation, so the advances measured here give the
        // places of the glyphs in the picture.
        font.setPointSize(ann.font_size);
        const QFontMetrics metrics(font);
        const QImage picture = canvas->_render().toImage();
        const auto blue_in = [&](double from, double to) {
            int blue = 0;
            // Scans one ascent upwards from the baseline, which covers capitals without
            // descenders.
            const int top = static_cast<int>(ann.points[0].y()) - metrics.ascent();
            for (int y = top; y < ann.points[0].y(); ++y)
                for (int x = static_cast<int>(from); x < to; ++x) {
                    const QColor c = picture.pixelColor(x, y);
                    if (c.blue() > 200 && c.red() < 60) ++blue;
                }
            return blue;
        };
        const double x0 = ann.points[0].x();
        const double ab = metrics.horizontalAdvance(QStringLiteral("AB"));
        const double gap = metrics.horizontalAdvance(QStringLiteral("    "));
        QVERIFY(blue_in(x0, x0 + ab) > 50);
        // Three pixels at each end are left out, since the edges of the neighbouring glyphs can
        // reach a little into the gap.
        QCOMPARE(blue_in(x0 + ab + 3, x0 + ab + gap - 3), 0);
        // The width of "AB" stands in for that of "CD", which is close enough for finding more
        // than 50 blue pixels.
        QVERIFY(blue_in(x0 + ab + gap, x0 + 2 * ab + gap) > 50);
        // The selection box ends where the glyphs end.
        QCOMPARE(canvas->_text_bounding_rect(ann).width(),
                 metrics.horizontalAdvance(QStringLiteral("AB    CD    EF")) + 8.0);
    }

    void colour_and_width_changes_restyle_the_open_box() {
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {40, 40});
        QTest::keyClicks(box, QStringLiteral("abc"));
        canvas->set_color(QColor(0, 200, 0));
        QVERIFY(box->styleSheet().contains(QStringLiteral("color:#00c800;")));
        canvas->set_width(14);
        QCOMPARE(box->font().pointSize(), 56);
        // The minimum for the new size: 56 * 1.8 = 100.8 is cut to 100, plus 8 makes 108, up from
        // 62.
        QVERIFY(box->height() >= static_cast<int>(56 * 1.8) + 8);
        canvas->set_color(QColor(0, 200, 0, 255)); // a restyle keeps the new font
        QCOMPARE(box->font().pointSize(), 56);
        QVERIFY(canvas->has_active_text());
        // The commit must store the colour, width and size as they are now, not as they were when
        // the box opened.
        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].color, QColor(0, 200, 0));
        QCOMPARE(canvas->annotations[0].width, 14);
        QCOMPARE(canvas->annotations[0].font_size, 56);
    }

    void undo_while_typing_commits_then_undoes_the_commit() {
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QTest::keyClicks(box, QStringLiteral("gone"));
        // Undo commits the open box first, which records a step, and then takes back that very
        // step. The typed text thus stays within reach of redo instead of being lost with the box.
        canvas->undo();
        QVERIFY(!canvas->has_active_text());
        QCOMPARE(canvas->annotations.size(), 0);
        canvas->redo();
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("gone"));
    }

    void redo_leaves_the_box_open() {
        auto canvas = make_canvas();
        canvas->annotations.append(make_ann(TOOL_LINE, {{10, 10}, {100, 10}}));
        // Recording the state, clearing the list and undoing leaves one step that redo can apply.
        canvas->_save_undo();
        canvas->annotations.clear();
        canvas->undo();
        QTextEdit* box = open_box(canvas.get(), {200, 200});
        QTest::keyClicks(box, QStringLiteral("x"));
        // Unlike undo, redo does not commit the open box, which would record a new step in the
        // middle of the redo.
        canvas->redo();
        QVERIFY(canvas->has_active_text());
    }

    void a_destroyed_box_is_forgotten() {
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QTest::keyClicks(box, QStringLiteral("lost"));
        // Deletes the box behind the canvas's back. The canvas must notice this by itself, or its
        // next access would go to freed memory.
        delete box;
        QVERIFY(!canvas->has_active_text());
        // Both calls must cope with there being no box. The second also clears the position left
        // over from it, and adds neither an annotation nor an undo step.
        canvas->_auto_resize_text();
        canvas->_finalize_text();
        QVERIFY(!canvas->_text_image_pos);
        QCOMPARE(canvas->annotations.size(), 0);
        QCOMPARE(canvas->_undo_stack.size(), 0);
    }

    // ------------------------------------------------------------ reopening

    void reopened_text_box_comes_back_at_its_corner() {
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QTest::keyClicks(box, QStringLiteral("again"));
        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->annotations[0].font_size, 30);

        // The point lies 10 pixels inside the former box, on the committed text.
        Pointer(canvas.get()).double_click({110, 110});
        QVERIFY(canvas->has_active_text());
        // Reopening reverses the placement done at commit: the anchor minus the ascent and minus 4
        // leads back to (100, 100), so opening and closing a text does not make it drift.
        QCOMPARE(canvas->_text_edit->pos(), QPoint(100, 100));
        QCOMPARE(canvas->_text_image_pos, std::optional<QPointF>(QPointF(100, 100)));
        QCOMPARE(canvas->_text_edit->toPlainText(), QStringLiteral("again"));
        // The cursor stands after the last of the five letters, so typing goes on at the end.
        QCOMPARE(canvas->_text_edit->textCursor().position(), 5);
        // While it is being edited the text lives in the box only; left in the list, it would be
        // drawn underneath as well.
        QCOMPARE(canvas->annotations.size(), 0);
        QCOMPARE(canvas->_selected_idx, -1);
    }

    void an_edit_records_two_steps() {
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QTest::keyClicks(box, QStringLiteral("old"));
        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->_undo_stack.size(), 1);

        Pointer(canvas.get()).double_click({110, 110});
        // Taking the text out of the list is the first recorded step; committing the edited text
        // below is the second.
        QCOMPARE(canvas->_undo_stack.size(), 2);
        QTest::keyClicks(canvas->_text_edit, QStringLiteral(" new"));
        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->_undo_stack.size(), 3);
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("old new"));

        canvas->undo();
        // The first undo lands between those two steps, where the old text is already out and the
        // new one not yet in.
        QCOMPARE(canvas->annotations.size(), 0); // neither the old nor the new text
        canvas->undo();
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("old"));
    }

    void clearing_a_reopened_text_removes_it_and_undo_brings_it_back() {
        auto canvas = make_canvas();
        QTextEdit* box = open_box(canvas.get(), {100, 100});
        QTest::keyClicks(box, QStringLiteral("bye"));
        canvas->set_tool(TOOL_ARROW);
        Pointer(canvas.get()).double_click({110, 110});
        canvas->_text_edit->selectAll();
        QTest::keyClick(canvas->_text_edit, Qt::Key_Backspace);
        // The blank commit records nothing, so the newest step is the one made on reopening, and a
        // single undo restores the text.
        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->annotations.size(), 0);
        canvas->undo();
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("bye"));
    }

    void an_edit_takes_over_the_texts_colour_and_width() {
        auto canvas = make_canvas(800, 600);
        // Resized with its handle to 80 points earlier; width 9 goes with 40 points.
        canvas->annotations.append(Annotation(TOOL_TEXTBOLD, QColor(0, 0, 255), 9, {{100, 200}},
                                              QStringLiteral("styled"), 80));
        QCOMPARE(canvas->current_color, DEFAULT_COLOR);
        // The anchor is the baseline at y = 200, so a click at 180 falls on the glyphs above it.
        Pointer(canvas.get()).double_click({110, 180});
        QVERIFY(canvas->has_active_text());
        QCOMPARE(canvas->current_color, QColor(0, 0, 255));
        // The canvas's current style is switched to that of the text for the length of the edit;
        // the style before it has to be remembered to be given back at the commit.
        QCOMPARE(canvas->current_width, 9);
        QVERIFY(canvas->_text_edit->styleSheet().contains(QStringLiteral("color:#0000ff;")));
        // The box takes the size that goes with width 9, not the 80 points stored in the
        // annotation.
        QCOMPARE(canvas->_text_edit->font().pointSize(), 40);
        QVERIFY(canvas->_text_edit->font().bold());
        // The box's corner is the corner of the 80-point text's box.
        QCOMPARE(canvas->_text_image_pos,
                 std::optional<QPointF>(QPointF(96, 200 - ascent_of(80, true) - 4)));

        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->annotations.size(), 1);
        const Annotation& ann = canvas->annotations[0];
        QCOMPARE(ann.tool, TOOL_TEXTBOLD);
        QCOMPARE(ann.color, QColor(0, 0, 255));
        QCOMPARE(ann.width, 9);
        QCOMPARE(ann.font_size, 40); // the preset of its width, not the resized size
        // Drawing goes on with the style chosen before the edit.
        QCOMPARE(canvas->current_color, DEFAULT_COLOR);
        QCOMPARE(canvas->current_width, 6);
    }

    void reopening_a_text_while_a_box_is_open_commits_that_box_first() {
        auto canvas = make_canvas();
        canvas->annotations.append(
            Annotation(TOOL_TEXT, QColor(0, 0, 255), 6, {{50, 250}}, QStringLiteral("older"), 30));
        // Held in a QPointer because the reopening below closes this box and may destroy it.
        QPointer<QTextEdit> first = open_box(canvas.get(), {200, 40});
        QTest::keyClicks(first, QStringLiteral("typing"));
        // Called directly, because a real press on the canvas would already have committed the
        // open box. The index refers to the list before that commit, and must still pick out
        // "older" after "typing" has been added.
        canvas->_edit_text_annotation(0, {60, 240});
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("typing"));
        QCOMPARE(canvas->_text_edit->toPlainText(), QStringLiteral("older"));
        QVERIFY(!first || first->isHidden());
        int open_boxes = 0;
        // A closed box can remain a hidden child until the event loop deletes it, so only visible
        // ones are counted.
        for (QTextEdit* edit : canvas->findChildren<QTextEdit*>())
            open_boxes += edit->isVisible();
        QCOMPARE(open_boxes, 1);
    }

    void a_style_chosen_during_an_edit_stays() {
        auto canvas = make_canvas();
        canvas->annotations.append(
            Annotation(TOOL_TEXT, QColor(0, 0, 255), 9, {{100, 100}}, QStringLiteral("t"), 40));
        Pointer(canvas.get()).double_click({105, 90});
        QVERIFY(canvas->has_active_text());
        // Colour and width are given back separately: the one picked during the edit stays, the
        // other returns to its value from before.
        canvas->set_color(QColor(0, 255, 0));
        canvas->set_tool(TOOL_ARROW);
        QCOMPARE(canvas->annotations[0].color, QColor(0, 255, 0));
        QCOMPARE(canvas->current_color, QColor(0, 255, 0)); // the user's new pick
        QCOMPARE(canvas->current_width, 6);                 // untouched, so given back
    }
};

// The boxes are widgets and need a QApplication, which QTEST_MAIN creates when built with Qt
// Widgets.
QTEST_MAIN(TestText)
#include "test_text.moc"
