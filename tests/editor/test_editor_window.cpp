// The editor window on the offscreen platform, with a primary screen of 800 x 600 so that the
// window sizing is known: real key, mouse and wheel events, reached through object names.
#include "canvas/canvas.h"
#include "dialogs/modal_watch.h"
#include "dialogs/upload_config_dialog.h"
#include "editor/editor.h"
#include "editor/editor_test_support.h"
#include "editor/toolbar.h"
#include "settings/settings.h"
#include "upload/notification.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QWheelEvent>

#include <memory>

namespace {

using namespace editor_test;

// QPixmap needs a running application object, so call this from inside a test and not from a
// global initialiser. The crop test relies on the pixels differing by position to see where a crop
// was taken from.
QPixmap pattern(int w, int h) {
    return QPixmap::fromImage(position_pattern(w, h));
}

// Editors delete themselves when closed; the guard sees that happen.
struct OpenEditor {
    // Turns null when the window is deleted, so the destructor can tell an editor that a test has
    // already closed from one it still has to close.
    QPointer<EditorWindow> window;
    // Pass `show` as false for tests that call a method such as `_save` directly and need no
    // focus. A shown window only asks to be activated here; a test that sends keys must still wait
    // until it is active.
    explicit OpenEditor(const QPixmap& shot, bool show = true) : window(new EditorWindow(shot)) {
        if (show) {
            window->show();
            window->activateWindow();
        }
    }
    // Closing only schedules the deletion, because the window is set to delete itself on close.
    // Outside an event loop that deletion would stay pending, so it is run here and the next test
    // starts without this window.
    ~OpenEditor() {
        if (window) window->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    EditorWindow* operator->() const { return window.data(); }
    // Looked up anew on each call, because a crop and its undo swap the canvas. After either of
    // them, a pointer taken earlier may belong to a canvas that is hidden or deleted.
    AnnotationCanvas* canvas() const {
        return window->findChild<AnnotationCanvas*>(QStringLiteral("editor_canvas"));
    }
    AnnotationToolbar* toolbar() const {
        return window->findChild<AnnotationToolbar*>(QStringLiteral("editor_toolbar"));
    }
};

QString zoom_text(const AnnotationToolbar* toolbar) {
    return toolbar->findChild<QLabel*>(QStringLiteral("zoom_label"))->text();
}

// What a toolbar shows for a zoom; the window must have passed exactly that zoom on.
QString zoom_text_for(double zoom) {
    // A second toolbar, never shown, formats the value, so the tests hold no copy of the label's
    // wording or rounding.
    AnnotationToolbar reference;
    reference.set_zoom_level(zoom);
    return zoom_text(&reference);
}

// Anchored at both ends: "Kestrova 09:05:07" matches, while a title with a status in front, such
// as "✓ Copied! — ", does not. That makes it a check that no status is showing.
const QRegularExpression NORMAL_TITLE(QStringLiteral("^Kestrova \\d\\d:\\d\\d:\\d\\d$"));

// A left drag on the canvas between two widget points.
void drag(AnnotationCanvas* canvas, QPoint from, QPoint to) {
    // The points are in widget coordinates, which equal picture pixels only at zoom 1. The stop
    // halfway, (200, 150) for a drag from (50, 50) to (350, 250), gives the canvas a real movement
    // between press and release.
    QTest::mousePress(canvas, Qt::LeftButton, {}, from);
    QTest::mouseMove(canvas, (from + to) / 2);
    QTest::mouseMove(canvas, to);
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, to);
}

// A crop drag; the window swaps its canvas when the old one has finished its release.
void crop(AnnotationCanvas* canvas, QPoint from, QPoint to) {
    // The crop tool must be chosen beforehand. A failed check here returns from this helper only:
    // the failure is recorded, but the calling test runs on with the canvas it had.
    QCOMPARE(canvas->current_tool, TOOL_CROP);
    drag(canvas, from, to);
    // With this event type given, only pending deletions run, not other posted events. A canvas
    // wrongly scheduled for deletion by the crop would be gone afterwards.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// QTest runs the private slots in the order they are declared, and `cleanup` after each test and
// each data row. A slot ending in `_data` fills the table for the slot of the same name without
// that ending, which reads one row per run with QFETCH.
class EditorWindowTest : public QObject {
    Q_OBJECT
private slots:
    // Toasts are top-level windows that outlive the editor they came from, so a leftover one would
    // be counted by `visible_toasts` in the next test. Deleting them later, after the loop, keeps
    // the pointers in the list valid while it is walked.
    void cleanup() {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<ToastNotification*>(w)) w->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // For 960 x 640 the width ratio 736 / 960 = 0.767 is smaller than the height ratio 506 / 640 =
    // 0.791, so the width decides. The canvas height is 640 * 0.767 = 490.67, cut to 490. In both
    // rows the window is 20 wider and 66 higher than its canvas.
    void window_is_sized_from_the_screen_work_area_data() {
        QTest::addColumn<QSize>("image");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QSize>("canvas");
        QTest::addColumn<QSize>("window");
        // 800 x 600: max_w 736, max_h 552 - 46 = 506.
        QTest::newRow("shrunk to fit")
            << QSize(960, 640) << 736.0 / 960 << QSize(736, 490) << QSize(756, 556);
        // The ratios here are 736 / 200 = 3.68 and 506 / 100 = 5.06. Both are above 1, so the zoom
        // stays at 1.0 and the window shrinks around the small picture instead.
        QTest::newRow("never enlarged")
            << QSize(200, 100) << 1.0 << QSize(200, 100) << QSize(220, 166);
    }
    void window_is_sized_from_the_screen_work_area() {
        QFETCH(QSize, image);
        QFETCH(double, zoom);
        QFETCH(QSize, canvas);
        QFETCH(QSize, window);
        // The expected sizes hold only for the screen set up in `main`. Checking it first makes a
        // screen setup that was not applied show up as such and not as wrong window sizes.
        QCOMPARE(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(800, 600));
        OpenEditor editor(pattern(image.width(), image.height()));
        QVERIFY(QTest::qWaitForWindowExposed(editor.window));
        QVERIFY(qAbs(editor.canvas()->zoom() - zoom) < 1e-9);
        QCOMPARE(editor.canvas()->size(), canvas);
        // The window never gets narrower than its whole toolbar.
        const int min_w = editor->minimumSizeHint().width();
        // The toolbar's minimum width depends on style and font, so it is asked for at run time.
        // Only the height can be compared with a fixed number in every row.
        QCOMPARE(editor->size(), QSize(std::max(window.width(), min_w), window.height()));
        QVERIFY(NORMAL_TITLE.match(editor->windowTitle()).hasMatch());
        QVERIFY(editor->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(zoom_text(editor.toolbar()), zoom_text_for(zoom));
        auto* scroll = editor->findChild<QScrollArea*>(QStringLiteral("editor_scroll"));
        // The canvas sets its own size from picture and zoom. A resizable scroll area would
        // stretch it to the viewport and break that relation.
        QVERIFY(!scroll->widgetResizable());
        QCOMPARE(scroll->alignment(), Qt::AlignCenter);
        QCOMPARE(scroll->widget(), editor.canvas());
    }

    // Keys typed into a text box are text, not commands; Ctrl+C still copies the picture.
    void typing_text_keeps_single_key_commands_away() {
        OpenEditor editor(pattern(400, 300));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        AnnotationCanvas* canvas = editor.canvas();
        // Sent to the window while no text box is open, so here T still works as a command. The
        // rest of the test depends on the text tool being chosen this way.
        QTest::keyClick(editor.window, Qt::Key_T);
        QCOMPARE(canvas->current_tool, TOOL_TEXT);
        QVERIFY(editor.toolbar()->button(TOOL_TEXT)->isChecked());

        QTest::mouseClick(canvas, Qt::LeftButton, {}, QPoint(40, 60));
        QTRY_VERIFY(canvas->has_active_text());
        auto* box = canvas->findChild<QTextEdit*>();
        // The focus can reach the new box a little after the click, so the test waits for it.
        // Typing before that would send the letters to another widget, where they are commands.
        QTRY_COMPARE(QApplication::focusWidget(), box);
        // The letters A, L, R, M, B, E and N are all tool keys, so a single one that slips past
        // the text box changes the tool checked below.
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Alarm BEN"));
        // Shift+T is the command for the bold text tool, so it is typed separately to cover a
        // letter with a modifier.
        QTest::keyClick(QApplication::focusWidget(), 'T', Qt::ShiftModifier);
        // Outside a text box Escape drops the selection; here it must leave the box open with its
        // text.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(canvas->current_tool, TOOL_TEXT);
        QVERIFY(editor.toolbar()->button(TOOL_TEXT)->isChecked());
        QVERIFY(canvas->has_active_text());
        QCOMPARE(box->toPlainText(), QStringLiteral("Alarm BENT"));

        // Cleared first, so that a picture left by an earlier test cannot pass for this copy.
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C, Qt::ControlModifier);
        QVERIFY(editor->windowTitle().startsWith(QStringLiteral("✓ Copied! — ")));
        // The copy commits the open text before it renders, which is why the box has now become an
        // annotation.
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->annotations[0].text, QStringLiteral("Alarm BENT"));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(400, 300));
    }

    // A text box that lost the focus stays open; the marked keys must still leave it alone.
    void marked_keys_do_nothing_while_a_text_box_is_open() {
        OpenEditor editor(pattern(400, 300));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        AnnotationCanvas* canvas = editor.canvas();
        // Appended straight to the list, which leaves the undo history alone. That is enough here,
        // as the test only watches the selection and the position.
        canvas->annotations.append(Annotation(TOOL_RECT, Qt::blue, 4, {{10, 10}, {80, 60}}));
        canvas->_select(0);
        canvas->_start_text(QPointF(200, 200), false);
        QVERIFY(canvas->has_active_text());
        // Takes the focus away from the text box without closing it. From here on the box itself
        // no longer receives the keys, so only the window's own check for an open box can hold
        // them back.
        editor.toolbar()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), editor.toolbar());

        // Each key would leave a trace if it acted: a changed tool, a removed or duplicated
        // annotation, a lost selection or a moved rectangle. The checks after the loop look for
        // all of these.
        const QList<QKeyCombination> keys{
            Qt::Key_R,      Qt::Key_N,     Qt::SHIFT | Qt::Key_T,  Qt::Key_Delete,
            Qt::Key_Escape, Qt::Key_Right, Qt::SHIFT | Qt::Key_Up, Qt::CTRL | Qt::Key_D};
        for (QKeyCombination key : keys)
            QTest::keyClick(editor.toolbar(), key.key(), key.keyboardModifiers());
        QCOMPARE(canvas->current_tool, TOOL_ARROW);
        QVERIFY(editor.toolbar()->button(TOOL_ARROW)->isChecked());
        QCOMPARE(canvas->annotations.size(), 1);
        QCOMPARE(canvas->_selected_idx, 0);
        QCOMPARE(canvas->annotations[0].points[0], QPointF(10, 10));
        QVERIFY(canvas->has_active_text());

        // Once the box is committed the same keys act.
        canvas->_finalize_text();
        // Selected again, so that the keys below have a known target whatever committing the box
        // did to the selection.
        canvas->_select(0);
        // With Shift the step is 10 pixels, so the x of the first point goes from 10 to 20.
        QTest::keyClick(editor.toolbar(), Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(canvas->annotations[0].points[0], QPointF(20, 10));
        QTest::keyClick(editor.toolbar(), Qt::Key_N);
        QCOMPARE(canvas->current_tool, TOOL_NUMBER);
        QVERIFY(editor.toolbar()->button(TOOL_NUMBER)->isChecked());
        QTest::keyClick(editor.toolbar(), Qt::Key_D, Qt::ControlModifier);
        // The rectangle and its duplicate make two. The text box was empty when it was committed,
        // and a third entry here would mean that it had left an annotation behind.
        QCOMPARE(canvas->annotations.size(), 2);
        QTest::keyClick(editor.toolbar(), Qt::Key_Delete);
        QCOMPARE(canvas->annotations.size(), 1);
        QTest::keyClick(editor.toolbar(), Qt::Key_A, Qt::ControlModifier);
        // One annotation is left after the deletion, so selecting all yields index 0. The Escape
        // that follows must bring back -1, the value for no selection.
        QCOMPARE(canvas->_selected_idx, 0);
        QTest::keyClick(editor.toolbar(), Qt::Key_Escape);
        QCOMPARE(canvas->_selected_idx, -1);
    }

    // T and Shift+T share a key and differ only in the modifier, so the last row shows that Shift
    // is looked at before the plain letter is taken.
    void tool_keys_pick_their_tool_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QString>("tool");
        QTest::newRow("A") << int(Qt::Key_A) << false << TOOL_ARROW;
        QTest::newRow("L") << int(Qt::Key_L) << false << TOOL_LINE;
        QTest::newRow("R") << int(Qt::Key_R) << false << TOOL_RECT;
        QTest::newRow("E") << int(Qt::Key_E) << false << TOOL_ELLIPSE;
        QTest::newRow("P") << int(Qt::Key_P) << false << TOOL_PEN;
        QTest::newRow("M") << int(Qt::Key_M) << false << TOOL_MARKER;
        QTest::newRow("T") << int(Qt::Key_T) << false << TOOL_TEXT;
        QTest::newRow("B") << int(Qt::Key_B) << false << TOOL_BLUR;
        QTest::newRow("C") << int(Qt::Key_C) << false << TOOL_CROP;
        QTest::newRow("N") << int(Qt::Key_N) << false << TOOL_NUMBER;
        QTest::newRow("Shift+T") << int(Qt::Key_T) << true << TOOL_TEXTBOLD;
    }
    void tool_keys_pick_their_tool() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QString, tool);
        OpenEditor editor(pattern(300, 200));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        // Start from a tool the key does not pick, so that a key doing nothing shows.
        const QString start = tool == TOOL_PEN ? TOOL_RECT : TOOL_PEN;
        // Canvas and toolbar are set separately, since no key or click is there to keep them in
        // step. Were only one set, a key that updates just one side could go unnoticed.
        editor.canvas()->set_tool(start);
        editor.toolbar()->set_active_tool(start);
        // Created after the setup above, so it counts only what the key press causes.
        QSignalSpy selected(editor.toolbar(), &AnnotationToolbar::tool_selected);
        QTest::keyClick(editor.window, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(editor.canvas()->current_tool, tool);
        // Walks the whole tool table, so a second button left checked fails the test as well as a
        // missing one.
        for (const ToolEntry& entry : TOOLS)
            QCOMPARE(editor.toolbar()->button(entry.name)->isChecked(), entry.name == tool);
        QCOMPARE(selected.count(), 0); // nothing loops back from the toolbar
    }

    // A plain arrow key moves by one pixel, one with Shift by ten. The y axis points down, so Up
    // is negative.
    void arrow_keys_move_the_selection_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QPointF>("moved");
        QTest::newRow("Up") << int(Qt::Key_Up) << false << QPointF(0, -1);
        QTest::newRow("Down") << int(Qt::Key_Down) << false << QPointF(0, 1);
        QTest::newRow("Left") << int(Qt::Key_Left) << false << QPointF(-1, 0);
        QTest::newRow("Right") << int(Qt::Key_Right) << false << QPointF(1, 0);
        QTest::newRow("Shift+Up") << int(Qt::Key_Up) << true << QPointF(0, -10);
        QTest::newRow("Shift+Down") << int(Qt::Key_Down) << true << QPointF(0, 10);
        QTest::newRow("Shift+Left") << int(Qt::Key_Left) << true << QPointF(-10, 0);
        QTest::newRow("Shift+Right") << int(Qt::Key_Right) << true << QPointF(10, 0);
    }
    void arrow_keys_move_the_selection() {
        QFETCH(int, key);
        QFETCH(bool, shift);
        QFETCH(QPointF, moved);
        OpenEditor editor(pattern(300, 200));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        AnnotationCanvas* canvas = editor.canvas();
        canvas->annotations.append(Annotation(TOOL_RECT, Qt::blue, 4, {{50, 50}, {120, 90}}));
        canvas->_select(0);
        QTest::keyClick(editor.window, Qt::Key(key), shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(canvas->annotations[0].points[0], QPointF(50, 50) + moved);
        // Both corners must move by the same amount; if only the first one did, the rectangle
        // would be resized instead of moved. With Shift+Left, (50, 50) and (120, 90) become (40,
        // 50) and (110, 90).
        QCOMPARE(canvas->annotations[0].points[1], QPointF(120, 90) + moved);
    }

    // The Ctrl shortcuts and Backspace, each through a real key press.
    void command_keys_run_their_actions() {
        // An id that no server has leaves the editor without an upload target, so Ctrl+U further
        // down opens the dialog and sends nothing over the network.
        write_settings([](SettingsRecord& s) { s["active_server_id"] = "no-such-server"; });
        OpenEditor editor(pattern(300, 200));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        AnnotationCanvas* canvas = editor.canvas();
        canvas->set_tool(TOOL_RECT);
        // Drawn with the mouse and not appended to the list, because only a drawing made through
        // the canvas enters the history that undo and redo work on.
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 20));
        QTest::mouseMove(canvas, QPoint(60, 50));
        QTest::mouseMove(canvas, QPoint(100, 80));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(100, 80));
        QCOMPARE(canvas->annotations.size(), 1);

        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(canvas->annotations.size(), 0);
        QTest::keyClick(editor.window, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(canvas->annotations.size(), 1);
        // Undone once more so that Ctrl+Shift+Z, the second key for redo, has something to bring
        // back.
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(canvas->annotations.size(), 0);
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(canvas->annotations.size(), 1);

        canvas->_select(0);
        QTest::keyClick(editor.window, Qt::Key_Backspace);
        QCOMPARE(canvas->annotations.size(), 0);

        int save_dialogs = 0;
        // Stands in for the file dialog, which would block the test. An empty path means that the
        // user cancelled, so the count rises but nothing is written.
        editor->save_path_chooser = [&](EditorWindow*, const QString&, QString*) {
            ++save_dialogs;
            return QString();
        };
        QTest::keyClick(editor.window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(save_dialogs, 1);

        {
            // With no server to upload to, the upload server dialog opens over this window.
            ModalWatch dialogs;
            // The watcher has to exist before this key press: the modal dialog opens and is closed
            // again while the key is still being handled, so its records can be checked right
            // afterwards.
            QTest::keyClick(editor.window, Qt::Key_U, Qt::ControlModifier);
            QCOMPARE(dialogs.seen(), QStringList{"UploadConfigDialog"});
            QCOMPARE(dialogs.first_parent(), editor.window.data());
            QVERIFY(visible_toasts().isEmpty());
        }
        // The offscreen platform has no window manager to hand the focus back.
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor.window));

        // One step multiplies the zoom by 1.15. Ctrl+1 then sets it to 1.0 outright, and one step
        // down divides by the same factor, giving about 0.87.
        QTest::keyClick(editor.window, Qt::Key_Equal, Qt::ControlModifier);
        QVERIFY(qAbs(canvas->zoom() - 1.15) < 1e-9);
        QTest::keyClick(editor.window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(canvas->zoom(), 1.0);
        QTest::keyClick(editor.window, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(qAbs(canvas->zoom() - 1.0 / 1.15) < 1e-9);
        QCOMPARE(zoom_text(editor.toolbar()), zoom_text_for(1.0 / 1.15));
    }

    // Ctrl+C in a widget of another window keeps its own meaning there.
    void ctrl_c_is_taken_only_inside_the_editor() {
        // This editor stays open in the background for the whole test. It sees key events of the
        // entire application, so it has to tell its own widgets from those of other windows.
        OpenEditor editor(pattern(300, 200));
        // A window with a Ctrl+C shortcut of its own: the focused line edit must still win.
        QWidget window;
        auto* other = new QLineEdit(&window);
        int window_copies = 0;
        auto* shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+C")), &window);
        // Counts how often the window's shortcut wins. A focused line edit claims the copy key for
        // itself, so the count must stay at zero.
        connect(shortcut, &QShortcut::activated, &window, [&] { ++window_copies; });
        other->setText(QStringLiteral("plain words"));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), other);
        other->selectAll();
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(other, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("plain words"));
        QCOMPARE(window_copies, 0);
        // A title without a status shows that the editor did not run its own copy as well.
        QVERIFY(NORMAL_TITLE.match(editor->windowTitle()).hasMatch());
    }

    void crop_replaces_the_canvas() {
        OpenEditor editor(pattern(600, 400));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        QPointer<AnnotationCanvas> old = editor.canvas();
        QCOMPARE(old->zoom(), 1.0);
        AnnotationToolbar* toolbar = editor.toolbar();
        // The slider holds a step and not a width: step 4 stands for a width of 14, and step 0,
        // used further down, for 2.
        toolbar->findChild<QSlider*>(QStringLiteral("size_slider"))->setValue(4);
        // Emitted directly, as if the user had picked the colour, so the picker need not be
        // opened.
        emit toolbar->picker()->color_selected(QColor(76, 217, 100));
        QCOMPARE(old->current_width, 14);

        QTest::keyClick(editor.window, Qt::Key_C);
        QTest::mousePress(old, Qt::LeftButton, {}, QPoint(100, 50));
        QTest::mouseMove(old, QPoint(250, 150));
        QTest::mouseMove(old, QPoint(400, 250));
        QTest::mouseRelease(old, Qt::LeftButton, {}, QPoint(400, 250));
        // Run before the check below: if the crop had scheduled the old canvas for deletion, it
        // would be destroyed here and the guard would be null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Kept, out of sight, for undo.
        QVERIFY(old);
        QVERIFY(old->isHidden());

        AnnotationCanvas* fresh = editor.canvas();
        QVERIFY(fresh);
        // The window's own pointer and the lookup by object name must agree after the swap, as the
        // tests use both.
        QCOMPARE(editor->canvas, fresh);
        // At zoom 1 the drag from (100, 50) to (400, 250) covers 300 x 200 pixels. The pixel
        // compared next proves that the cut starts at the right corner and not merely that it has
        // the right size.
        QCOMPARE(fresh->screenshot.size(), QSize(300, 200));
        QCOMPARE(fresh->screenshot.toImage().pixel(0, 0),
                 pattern(600, 400).toImage().pixel(100, 50));
        QCOMPARE(fresh->zoom(), 1.0);
        QVERIFY(fresh->annotations.isEmpty());
        // The same margins as for a new window: 300 + 20 = 320, unless the toolbar needs more, and
        // 200 + 66 = 266.
        QCOMPARE(editor->size(), QSize(std::max(320, editor->minimumSizeHint().width()), 266));
        // The new canvas goes back to the tool of before the crop, takes the colour and width
        // the toolbar shows, and the toolbar now drives it.
        QCOMPARE(fresh->current_tool, TOOL_ARROW);
        QVERIFY(toolbar->button(TOOL_ARROW)->isChecked());
        QVERIFY(!toolbar->button(TOOL_CROP)->isChecked());
        QCOMPARE(fresh->current_color, QColor(76, 217, 100));
        QCOMPARE(fresh->current_width, 14);
        toolbar->findChild<QSlider*>(QStringLiteral("size_slider"))->setValue(0);
        QCOMPARE(fresh->current_width, 2);
        QTest::keyClick(editor.window, Qt::Key_Equal, Qt::ControlModifier);
        QCOMPARE(fresh->zoom(), 1.15);
        QCOMPARE(zoom_text(toolbar), zoom_text_for(1.15));
    }

    // The tool after a crop is the one chosen before crop, by key or by toolbar button, so the
    // next drag draws instead of cropping again.
    void tool_after_crop_data() {
        // The two ways of choosing a tool are separate routes through the window, and the tool of
        // before the crop must be remembered for both.
        QTest::addColumn<QString>("before");
        QTest::addColumn<bool>("by_key");
        QTest::newRow("rect by key") << TOOL_RECT << true;
        QTest::newRow("pen by button") << TOOL_PEN << false;
        QTest::newRow("number by button") << TOOL_NUMBER << false;
    }
    void tool_after_crop() {
        QFETCH(QString, before);
        QFETCH(bool, by_key);
        OpenEditor editor(pattern(600, 400));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        AnnotationToolbar* toolbar = editor.toolbar();
        // The key is fixed to R, so a row with `by_key` set must name the rectangle tool in
        // `before`.
        if (by_key)
            QTest::keyClick(editor.window, Qt::Key_R);
        else
            QTest::mouseClick(toolbar->button(before), Qt::LeftButton);
        QTest::mouseClick(toolbar->button(TOOL_CROP), Qt::LeftButton);
        crop(editor.canvas(), {50, 50}, {350, 250});
        AnnotationCanvas* fresh = editor.canvas();
        QCOMPARE(fresh->screenshot.size(), QSize(300, 200));
        QCOMPARE(fresh->current_tool, before);
        QVERIFY(toolbar->button(before)->isChecked());
        QVERIFY(!toolbar->button(TOOL_CROP)->isChecked());
        // The next drag (or click, for a badge) draws on the cropped picture.
        drag(fresh, {20, 20}, {120, 90});
        // Were the crop tool still active, this drag would have cropped again and put another
        // canvas in place.
        QCOMPARE(editor.canvas(), fresh);
        QCOMPARE(fresh->annotations.size(), 1);
        QCOMPARE(fresh->annotations[0].tool, before);
    }

    // Undo on a fresh crop's empty history brings back the canvas of before the crop: picture,
    // annotations, history and zoom; two crops undo one by one.
    void crop_undo_round_trip() {
        OpenEditor editor(pattern(600, 400));
        QVERIFY(QTest::qWaitForWindowActive(editor.window));
        AnnotationToolbar* toolbar = editor.toolbar();
        AnnotationCanvas* first = editor.canvas();
        QTest::keyClick(editor.window, Qt::Key_R);
        drag(first, {30, 30}, {200, 150});
        QTest::keyClick(editor.window, Qt::Key_N);
        QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(300, 300));
        // Moves the first canvas away from its opening zoom, so that a restored zoom can be told
        // from a freshly computed one.
        QTest::keyClick(editor.window, Qt::Key_Equal, Qt::ControlModifier);
        const double first_zoom = first->zoom();
        QCOMPARE(first->annotations.size(), 2);
        QCOMPARE(first->_undo_stack.size(), 2);
        // Taken before the crop and compared after both undos. Rendering covers the picture with
        // its annotations, so a change to either shows up.
        const QImage first_picture = first->_render().toImage();
        const QList<Annotation> first_annotations = first->annotations;
        const QSize first_window = editor->size();

        QTest::keyClick(editor.window, Qt::Key_C);
        // The points are widget points at zoom 1.15, so this cuts out about 348 x 261 picture
        // pixels. The exact size depends on rounding and is left unchecked.
        crop(first, {40, 40}, {440, 340});
        AnnotationCanvas* second = editor.canvas();
        QVERIFY(second != first);
        QCOMPARE(second->current_tool, TOOL_NUMBER);
        QTest::keyClick(editor.window, Qt::Key_L);
        drag(second, {10, 10}, {100, 60});
        QCOMPARE(second->annotations.size(), 1);
        const QImage second_picture = second->_render().toImage();

        QTest::keyClick(editor.window, Qt::Key_C);
        crop(second, {20, 20}, {220, 170});
        AnnotationCanvas* third = editor.canvas();
        QVERIFY(third != second);
        QCOMPARE(third->current_tool, TOOL_LINE);
        // The second canvas is at zoom 1, so here the drag from (20, 20) to (220, 170) gives
        // exactly 200 x 150.
        QCOMPARE(third->screenshot.size(), QSize(200, 150));

        // Back through the second crop: the first crop's canvas with its line and its history.
        QPointer<AnnotationCanvas> third_guard(third);
        // The third canvas has no history of its own, so this undo steps back over the crop. The
        // canvas it leaves is deleted, while the one it returns to had only been hidden.
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!third_guard);
        QCOMPARE(editor.canvas(), second);
        QVERIFY(second->isVisible());
        QCOMPARE(editor->canvas, second);
        QCOMPARE(second->_render().toImage(), second_picture);
        QCOMPARE(second->_undo_stack.size(), 1);
        QCOMPARE(zoom_text(toolbar), zoom_text_for(second->zoom()));
        // This undo still belongs to the second canvas and removes its line. Its history is empty
        // only after that, and the next undo goes back over the first crop.
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(second->annotations.isEmpty());

        // Back through the first crop: the uncropped capture, both annotations, at its zoom.
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(editor.canvas(), first);
        QCOMPARE(first->screenshot.size(), QSize(600, 400));
        QCOMPARE(first->zoom(), first_zoom);
        QCOMPARE(first->annotations, first_annotations);
        QCOMPARE(first->_render().toImage(), first_picture);
        QCOMPARE(first->_undo_stack.size(), 2);
        // The window was refitted for each crop, so its size has to be restored together with the
        // canvas.
        QCOMPARE(editor->size(), first_window);
        QCOMPARE(zoom_text(toolbar), zoom_text_for(first_zoom));
        // Its own history goes on from there, and the toolbar drives it again.
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(first->annotations.size(), 1);
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        // The third undo in a row: the first took the badge, the second the rectangle. This one
        // finds an empty history and no earlier canvas, so nothing may change.
        QTest::keyClick(editor.window, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(first->annotations.isEmpty());
        QCOMPARE(editor.canvas(), first);
        toolbar->findChild<QSlider*>(QStringLiteral("size_slider"))->setValue(4);
        QCOMPARE(first->current_width, 14);
        // Redo goes on working on the restored canvas and brings back the rectangle, the last
        // thing undone.
        QTest::keyClick(editor.window, Qt::Key_Y, Qt::ControlModifier);
        QCOMPARE(first->annotations.size(), 1);
    }

    // The name decides the format; a name without extension gets the chosen filter's.
    void save_picks_the_format_from_the_name_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("written");
        QTest::addColumn<QByteArray>("magic");
        // The first bytes of each file type, with the length given explicitly. Comparing them
        // shows the real encoding, which the file name alone does not prove.
        const QByteArray png("\x89PNG", 4), jpeg("\xFF\xD8\xFF", 3);
        const QString PNG = QStringLiteral("PNG (*.png)"), JPG = QStringLiteral("JPEG (*.jpg)");
        QTest::newRow("png") << "shot.png" << PNG << "shot.png" << png;
        QTest::newRow("jpg") << "shot.jpg" << PNG << "shot.jpg" << jpeg;
        QTest::newRow("JPEG capitals") << "shot.JPEG" << PNG << "shot.JPEG" << jpeg;
        QTest::newRow("Jpg mixed") << "shot.Jpg" << PNG << "shot.Jpg" << jpeg;
        // An extension that is neither PNG nor JPEG keeps its name but gets PNG data, even with
        // the JPEG filter chosen.
        QTest::newRow("other extension") << "shot.bmp" << JPG << "shot.bmp" << png;
        QTest::newRow("png name, JPEG filter") << "shot.png" << JPG << "shot.png" << png;
        QTest::newRow("jpg inside the name") << "shot.jpg.png" << PNG << "shot.jpg.png" << png;
        QTest::newRow("bare name, JPEG filter") << "shot" << JPG << "shot.jpg" << jpeg;
        QTest::newRow("bare name, PNG filter") << "shot" << PNG << "shot.png" << png;
        // A trailing dot counts as no extension and is not doubled: "shot." becomes "shot.jpg" and
        // not "shot..jpg".
        QTest::newRow("trailing dot, JPEG filter") << "shot." << JPG << "shot.jpg" << jpeg;
        // Only the file name is searched for an extension; the dot in the folder "v1.2" must not
        // count.
        QTest::newRow("dotted folder, bare name") << "v1.2/shot" << JPG << "v1.2/shot.jpg" << jpeg;
    }
    void save_picks_the_format_from_the_name() {
        QFETCH(QString, name);
        QFETCH(QString, filter);
        QFETCH(QString, written);
        QFETCH(QByteArray, magic);
        QTemporaryDir dir;
        // Made for all rows, though only the last one needs it, because saving does not create
        // missing folders.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("v1.2")));
        OpenEditor editor(pattern(64, 48), false);
        const QString path = dir.filePath(name);
        // Acts as a user who picks this filter and name: the filter goes back through the pointer,
        // the path as the result.
        editor->save_path_chooser = [&](EditorWindow*, const QString&, QString* chosen) {
            *chosen = filter;
            return path;
        };
        editor->_save();
        QFile file(dir.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.read(magic.size()), magic);
        // Counts the files directly in the folder, so a second file left under the typed name
        // would be noticed. The row that saves into the subfolder expects none here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), written.contains('/') ? 0 : 1);
        // A save that worked says so, as a copy does, and the title comes back.
        QCOMPARE(editor->windowTitle(), QStringLiteral("✓ Saved — ") + editor->_ts);
    }

    void saved_title_comes_and_goes() {
        QTemporaryDir dir;
        // Shown, unlike in most of the save tests, because a hidden window does not get its normal
        // title back.
        OpenEditor editor(pattern(64, 48));
        QVERIFY(QTest::qWaitForWindowExposed(editor.window));
        editor->save_path_chooser = [&](EditorWindow*, const QString&, QString*) {
            return dir.filePath(QStringLiteral("a.png"));
        };
        QElapsedTimer clock;
        clock.start();
        editor->_save();
        QCOMPARE(editor->windowTitle(), QStringLiteral("✓ Saved — ") + editor->_ts);
        QTRY_COMPARE_WITH_TIMEOUT(editor->windowTitle(), editor->normal_title(), 3000);
        // The lower bound makes sure that the message stays long enough to be read. The clock was
        // started before the save, so the time of the save itself counts too.
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    }

    // The filter preselected follows `image_format`.
    void save_preselects_the_configured_filter_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::newRow("jpg") << "jpg"
                             << "JPEG (*.jpg)";
        QTest::newRow("png") << "png"
                             << "PNG (*.png)";
        // Any format other than JPEG falls back to the PNG filter, including one the editor does
        // not know.
        QTest::newRow("anything else") << "webp"
                                       << "PNG (*.png)";
    }
    void save_preselects_the_configured_filter() {
        QFETCH(QString, format);
        QFETCH(QString, filter);
        write_settings([&](SettingsRecord& s) { s["image_format"] = format.toStdString(); });
        OpenEditor editor(pattern(64, 48), false);
        QString preselected;
        editor->save_path_chooser = [&](EditorWindow*, const QString&, QString* chosen) {
            // On entry the pointer carries the filter that the dialog would show first. The empty
            // result then cancels the save, so no file is needed.
            preselected = *chosen;
            return QString();
        };
        editor->_save();
        QCOMPARE(preselected, filter);
    }

    // Where the dialog opens when `save_dir` is no folder: the XDG Pictures folder, else home;
    // never the working directory.
    void save_folder_falls_back_data() {
        QTest::addColumn<QString>("save_dir"); // "<absent>": key left out; "~": under home
        QTest::addColumn<bool>("pictures");    // whether the XDG Pictures folder exists
        QTest::addColumn<QString>("opens_in"); // "save_dir", "pictures" or "home"
        QTest::newRow("existing folder") << "~/shots" << true << "save_dir";
        QTest::newRow("missing folder, Pictures there") << "~/gone" << true << "pictures";
        QTest::newRow("missing folder, no Pictures") << "~/gone" << false << "home";
        // With the key left out, the built-in default applies. The test removes the Desktop folder
        // so that this default points to nothing and the fallback is reached.
        QTest::newRow("unset, no Desktop") << "<absent>" << true << "pictures";
        QTest::newRow("empty") << "" << true << "pictures";
        // A folder `shots` does exist under home, made for the first row, yet a relative path is
        // not accepted. With no Pictures folder in this row, home is what remains.
        QTest::newRow("relative") << "shots" << false << "home";
        QTest::newRow("a file") << "~/file.txt" << true << "pictures";
    }
    void save_folder_falls_back() {
        QFETCH(QString, save_dir);
        QFETCH(bool, pictures);
        QFETCH(QString, opens_in);
        // This test writes a configuration file and removes folders under home, Desktop among
        // them, so it must run with a throwaway home directory.
        const QDir home(QDir::homePath());
        // If both were the same folder, a fallback to the working directory would look like the
        // correct fallback to home.
        QVERIFY(home.absolutePath() != QDir::currentPath());
        // The user's own name for the folder, as xdg-user-dirs writes it.
        const QString pictures_dir = home.filePath(QStringLiteral("Bilder"));
        QVERIFY(home.mkpath(QStringLiteral(".config")));
        QFile dirs(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
        QVERIFY(dirs.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // A name other than "Pictures" shows that the folder is read from this file and not
        // assumed.
        dirs.write("XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
        dirs.close();
        // Data rows share one home, so each row first removes what an earlier one may have made
        // and then creates only what it needs.
        QDir(pictures_dir).removeRecursively();
        if (pictures) QVERIFY(home.mkpath(pictures_dir));
        QVERIFY(home.mkpath(QStringLiteral("shots")));
        QDir(home.filePath(QStringLiteral("gone"))).removeRecursively();
        QDir(home.filePath(QStringLiteral("Desktop"))).removeRecursively();
        QFile file(home.filePath(QStringLiteral("file.txt")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();

        QString configured = save_dir;
        // The table cannot know the home path, so "~" is replaced here and never reaches the
        // settings. The entries without it, the empty one included, pass through unchanged.
        configured.replace(QStringLiteral("~"), home.absolutePath());
        write_settings([&](SettingsRecord& s) {
            // A missing key and an empty value are different cases: the first gets the default
            // folder, the second has none.
            if (save_dir == QLatin1String("<absent>"))
                s.erase("save_dir");
            else
                s["save_dir"] = configured.toStdString();
        });
        OpenEditor editor(pattern(64, 48), false);
        QString suggested;
        editor->save_path_chooser = [&](EditorWindow*, const QString& path, QString*) {
            suggested = path;
            return QString();
        };
        editor->_save();
        const QString expected = opens_in == QLatin1String("save_dir")   ? configured
                                 : opens_in == QLatin1String("pictures") ? pictures_dir
                                                                         : home.absolutePath();
        QCOMPARE(QFileInfo(suggested).absolutePath(), QDir(expected).absolutePath());
        // Checked on its own because `absolutePath` above completes a relative path with the
        // working directory and would hide that the suggestion was relative.
        QVERIFY(QFileInfo(suggested).isAbsolute());
    }

    void save_suggests_a_dated_name_in_the_save_folder() {
        QTemporaryDir dir;
        // A quality of 50 is set explicitly, so that a save which ignores the setting gives bytes
        // other than those expected below.
        write_settings([&](SettingsRecord& s) {
            s["save_dir"] = dir.path().toStdString();
            s["image_format"] = "jpg";
            s["jpeg_quality"] = 50;
        });
        OpenEditor editor(pattern(64, 48), false);
        QString suggested;
        EditorWindow* dialog_parent = nullptr;
        QString chosen = dir.filePath(QStringLiteral("q50.jpg"));
        // Captures `chosen` by reference, so the later saves in this test change the answer of the
        // dialog by assigning to that variable.
        editor->save_path_chooser = [&](EditorWindow* parent, const QString& s, QString*) {
            suggested = s;
            dialog_parent = parent;
            return chosen;
        };
        editor->_save();
        QCOMPARE(dialog_parent, editor.window.data());
        QCOMPARE(QFileInfo(suggested).absolutePath(), QDir(dir.path()).absolutePath());
        // The time is written with dots, as in "Kestrova 2024-01-31 14.05.09.jpg", because a colon
        // is not allowed in file names on some systems.
        QVERIFY(
            QRegularExpression(
                QStringLiteral("^Kestrova \\d{4}-\\d\\d-\\d\\d \\d\\d\\.\\d\\d\\.\\d\\d\\.jpg$"))
                .match(QFileInfo(suggested).fileName())
                .hasMatch());
        // Written at the configured quality: the same bytes as an encoding at 50.
        QFile file(chosen);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QByteArray expected;
        QBuffer buffer(&expected);
        buffer.open(QIODevice::WriteOnly);
        // Encodes the same rendering with the same encoder, so the bytes can be compared one for
        // one without a stored sample file.
        QVERIFY(editor.canvas()->_render().save(&buffer, "JPEG", 50));
        QCOMPARE(file.readAll(), expected);

        // A cancelled dialog writes nothing; a PNG setting suggests .png.
        write_settings([](SettingsRecord& s) { s["image_format"] = "png"; });
        // From here the dialog counts as cancelled. The settings were changed while the editor was
        // open, so the ".png" suggestion also shows that they are read again for each save.
        chosen.clear();
        editor->_save();
        QVERIFY(suggested.endsWith(QLatin1String(".png")));
        // Only the file from the first save may be there; the cancelled one must not have added
        // another.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);

        // A write that fails says so in the title.
        chosen = dir.filePath(QStringLiteral("missing/folder/x.png"));
        // The parent folder does not exist, so the write itself fails after a path was chosen.
        // This is a different course from a cancelled dialog, which reports nothing.
        editor->_save();
        QVERIFY(editor->windowTitle().startsWith(QStringLiteral("✗ Save failed — ")));
    }

    void copy_titles_come_and_go() {
        OpenEditor editor(pattern(120, 80));
        QVERIFY(QTest::qWaitForWindowExposed(editor.window));
        const QString normal = editor->windowTitle();
        QElapsedTimer clock;
        editor->_copy();
        clock.start();
        QCOMPARE(editor->windowTitle(), QStringLiteral("✓ Copied! — ") + editor->_ts);
        QTest::qWait(500);
        editor->_copy();
        // Marks the second copy, about 500 ms after the first. If each title lasts about 1500 ms,
        // the first timer fires some 1000 ms after this mark and the second one 1500 ms after it.
        // The bound of 1400 below lies between the two.
        const qint64 second = clock.elapsed();
        QTRY_COMPARE_WITH_TIMEOUT(editor->windowTitle(), normal, 3000);
        // The first copy's timer restores the title; the second one's would be 500 ms later.
        QVERIFY2(clock.elapsed() - second < 1400, qPrintable(QString::number(clock.elapsed())));

        // A null picture leaves nothing to copy, which is the simple way to reach the failure
        // title.
        OpenEditor empty{QPixmap()};
        empty->_copy();
        QCOMPARE(empty->windowTitle(), QStringLiteral("✗ Copy failed — ") + empty->_ts);
        // Longer than the success title lasts, so the check that follows shows that a failure
        // stays on display for more time.
        QTest::qWait(1700);
        QCOMPARE(empty->windowTitle(), QStringLiteral("✗ Copy failed — ") + empty->_ts);
        QTRY_COMPARE_WITH_TIMEOUT(empty->windowTitle(), empty->normal_title(), 2000);

        // A hidden window keeps whatever title it had.
        editor->_copy();
        editor->hide();
        // Long enough for the timer of this copy to run out while the window is hidden.
        QTest::qWait(1700);
        QVERIFY(editor->windowTitle().startsWith(QStringLiteral("✓ Copied!")));
    }

    void menu_copy_entry_copies() {
        OpenEditor editor(pattern(120, 80));
        auto* action = editor.toolbar()->findChild<QAction*>(QStringLiteral("menu_copy"));
        QVERIFY(action);
        QGuiApplication::clipboard()->clear();
        // Triggered directly, without opening the menu, whose own event loop would block the test.
        action->trigger();
        QVERIFY(editor->windowTitle().startsWith(QStringLiteral("✓ Copied!")));
        QCOMPARE(QGuiApplication::clipboard()->image().size(), QSize(120, 80));
    }

    void ctrl_wheel_zooms_around_the_pointer() {
        OpenEditor editor(pattern(2000, 1500));
        QVERIFY(QTest::qWaitForWindowExposed(editor.window));
        AnnotationCanvas* canvas = editor.canvas();
        auto* scroll = editor->findChild<QScrollArea*>(QStringLiteral("editor_scroll"));
        // The large picture opens shrunk to fit. At full size it is bigger than the viewport,
        // which gives the scroll bars a range and the zoom something to scroll.
        QTest::keyClick(editor.window, Qt::Key_1, Qt::ControlModifier);
        QCOMPARE(canvas->zoom(), 1.0);
        // Positions away from the edges, so the view can follow the pointer in each direction
        // without running into the end of a scroll bar.
        scroll->horizontalScrollBar()->setValue(300);
        scroll->verticalScrollBar()->setValue(200);

        // Sends the event straight to the target, with `at` in that widget's own coordinates. The
        // delta goes in as the angle and the pixel delta stays empty, as with a plain mouse wheel.
        const auto wheel = [&](QPoint at, int delta, Qt::KeyboardModifiers mods, QWidget* target) {
            QWheelEvent event(at, target->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, mods,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        const QPoint at(500, 400);
        // With the view scrolled to (300, 200), the canvas point (500, 400) lies at (200, 200) in
        // the viewport. The picture point under the pointer has to stay there after the zoom.
        const QPoint before = canvas->mapTo(scroll->viewport(), at);
        wheel(at, 120, Qt::ControlModifier, canvas);
        QCOMPARE(canvas->zoom(), 1.15);
        // The same picture point in the enlarged canvas, at about (575, 460). For it to stay in
        // place, the view must scroll to about (375, 260).
        const QPoint image_point_now(int(at.x() * 1.15), int(at.y() * 1.15));
        const QPoint after = canvas->mapTo(scroll->viewport(), image_point_now);
        // Scroll positions and canvas sizes are whole pixels, so up to two pixels of rounding,
        // both axes together, are accepted.
        QVERIFY2((after - before).manhattanLength() <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(after.x()).arg(after.y())));
        QCOMPARE(zoom_text(editor.toolbar()), zoom_text_for(1.15));

        // The size of the step does not matter, only its direction.
        wheel(at, -15, Qt::ControlModifier, canvas);
        // An eighth of a usual wheel notch still takes one full step down: 1.15 / 1.15 = 1.
        QVERIFY(qAbs(canvas->zoom() - 1.0) < 1e-9);
        // Without Ctrl the view scrolls and the zoom stays.
        wheel(at, -120, Qt::NoModifier, canvas);
        QVERIFY(qAbs(canvas->zoom() - 1.0) < 1e-9);
        // At the limit nothing changes, the scroll position neither.
        canvas->set_zoom(5.0);
        // Remembered after the zoom was set, since reaching the limit moves the scroll range
        // itself.
        const int h = scroll->horizontalScrollBar()->value();
        wheel(at, 120, Qt::ControlModifier, canvas);
        QCOMPARE(canvas->zoom(), 5.0);
        QCOMPARE(scroll->horizontalScrollBar()->value(), h);

        QTest::keyClick(editor.window, Qt::Key_Minus, Qt::ControlModifier);
        QVERIFY(qAbs(canvas->zoom() - 5.0 / 1.15) < 1e-9);
        QTest::keyClick(editor.window, Qt::Key_0, Qt::ControlModifier);
        // Read after the fit, because scroll bars that come or go with the zoom change the
        // viewport's size. The smaller of the two ratios wins, so that the whole picture is
        // visible.
        const QSize view = scroll->viewport()->size();
        QVERIFY(qAbs(canvas->zoom() - std::min(view.width() / 2000.0, view.height() / 1500.0)) <
                1e-9);
    }

    void ctrl_wheel_beside_a_small_canvas_is_no_zoom() {
        OpenEditor editor(pattern(200, 100));
        QVERIFY(QTest::qWaitForWindowExposed(editor.window));
        auto* scroll = editor->findChild<QScrollArea*>(QStringLiteral("editor_scroll"));
        // The canvas is centred with a margin around it, so (2, 2) hits the empty viewport. The
        // event is sent there and not to the canvas, just as a real one would be.
        QWheelEvent event(QPointF(2, 2), scroll->viewport()->mapToGlobal(QPointF(2, 2)), {},
                          {0, 120}, Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(scroll->viewport(), &event);
        QCOMPARE(editor.canvas()->zoom(), 1.0);
        // Fit enlarges a small capture.
        QTest::keyClick(editor.window, Qt::Key_0, Qt::ControlModifier);
        QVERIFY(editor.canvas()->zoom() > 1.0);
    }

    // The dialog opens instead of an upload; a server configured in it does not start one.
    void upload_without_a_server_opens_the_dialog() {
        write_settings([](SettingsRecord& s) { s["active_server_id"] = "no-such-server"; });
        OpenEditor editor(pattern(120, 80));
        const QString title = editor->windowTitle();
        // Runs for each modal window that appears. Saving in the upload dialog opens a message box
        // while the click is still being handled, so this is entered a second time for that box
        // before the dialog itself is closed.
        ModalWatch dialogs([](QWidget* modal) {
            if (auto* dialog = qobject_cast<UploadConfigDialog*>(modal)) {
                dialog->add_button->click();
                dialog->save_button->click();
            }
            ModalWatch::close(modal);
        });
        editor->_upload();
        // The order shows the nesting: first the dialog, then its message box, whose title and
        // text are joined by a bar.
        QCOMPARE(dialogs.seen(),
                 (QStringList{"UploadConfigDialog",
                              "Saved|Server \"New Server\" saved and set as active."}));
        QCOMPARE(dialogs.first_parent(), editor.window.data());
        QVERIFY(get_active_server(load_settings()));
        // Leaves time for an upload started late by the new server to show itself before the
        // checks that there was none.
        QTest::qWait(300);
        QVERIFY(editor->_toasts.isEmpty());
        QVERIFY(visible_toasts().isEmpty());
        QCOMPARE(editor->windowTitle(), title);
    }

    // The toolbar menu's "Upload Settings..." runs the dialog over this window.
    void menu_entry_opens_the_upload_settings() {
        OpenEditor editor(pattern(120, 80));
        auto* entry = editor->findChild<QAction*>(QStringLiteral("menu_upload_settings"));
        QVERIFY(entry);
        ModalWatch dialogs;
        entry->trigger();
        QCOMPARE(dialogs.seen(), QStringList{"UploadConfigDialog"});
        QCOMPARE(dialogs.first_parent(), editor.window.data());
    }

    // Results of uploads are handled on this thread and close every toast this window holds.
    void upload_result_replaces_the_toasts() {
        OpenEditor editor(pattern(120, 80));
        QPointer<QWidget> first = show_uploading();
        QPointer<QWidget> second = show_uploading();
        // Hands the window two toasts as if its own uploads had shown them, so no server is needed
        // for this test.
        editor->_toasts = {first, second};
        delete second.data(); // one that has gone already is skipped
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // Takes the place of a worker reporting its result. The arguments are success, link, error
        // text and duration in milliseconds.
        emit editor->_upload_done(false, QString(), QStringLiteral("HTTP 500"), 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!first);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        // The error toast is now held in the same list, and so the next result can remove it. That
        // is why a single toast is visible after the success below.
        QCOMPARE(editor->_toasts.size(), 1);
        QVERIFY(toast_says(editor->_toasts[0].data(), QStringLiteral("HTTP 500")));

        emit editor->_upload_done(true, QStringLiteral("https://example.test/kv_a.png"), {}, 1234);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("https://example.test/kv_a.png"));
        QCOMPARE(editor->windowTitle(), QStringLiteral("↑ Uploaded! — ") + editor->_ts);
        QCOMPARE(visible_toasts().size(), 1);
        QVERIFY(toast_says(visible_toasts()[0], QStringLiteral("Uploaded (1234ms)")));
        QTRY_COMPARE_WITH_TIMEOUT(editor->windowTitle(), editor->normal_title(), 3000);
    }

    void closing_deletes_the_window() {
        // Made without the guard struct used elsewhere, because here the deletion itself is tested
        // and must come from the window alone.
        auto* editor = new EditorWindow(pattern(100, 100));
        QPointer<EditorWindow> guard(editor);
        // Watches the canvas as well: as a child of the window it has to be destroyed together
        // with it.
        QPointer<AnnotationCanvas> canvas = editor->canvas;
        editor->show();
        QVERIFY(QTest::qWaitForWindowExposed(editor));
        QSignalSpy destroyed(editor, &QObject::destroyed);
        editor->close();
        // The deletion is only scheduled by the close, so the test waits for the signal while
        // events are being processed.
        QTRY_COMPARE(destroyed.count(), 1);
        QVERIFY(!guard);
        QVERIFY(!canvas);
        // The application filter went with it: other widgets' events still flow.
        QLineEdit line;
        line.show();
        // An event filter left on the application after its window was deleted would be called for
        // these keys.
        QTest::keyClicks(&line, QStringLiteral("ok"));
        QCOMPARE(line.text(), QStringLiteral("ok"));
    }
};

// A main function of its own, because the platform and its screen must be chosen before the
// application object exists, which the usual QTest macro leaves no room for.
int main(int argc, char** argv) {
    // A primary screen of a known size: the window sizing depends on its work area.
    const QString config = QDir(qEnvironmentVariable("KESTROVA_TEST_TMP", QDir::tempPath()))
                               .filePath(QStringLiteral("offscreen-800x600.json"));
    QFile file(config);
    // A return value other than zero makes the run count as failed, instead of testing against a
    // screen of some other size.
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens":[{"name":"work","x":0,"y":0,"width":800,"height":600}]})");
    file.close();
    // Replaces a platform chosen in the environment. It has no effect once the application object
    // is constructed, so it must stay above that line.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + config.toLocal8Bit());
    QApplication app(argc, argv);
    // Closing a test's last window would otherwise ask the application to quit and could cut short
    // the event loops that later tests wait in.
    app.setQuitOnLastWindowClosed(false);
    EditorWindowTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_editor_window.moc"
