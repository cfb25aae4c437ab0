// The editor's keyboard shortcuts. Keys that would also mean something inside a text box being
// typed (single letters, arrows, Delete, Escape ...) do nothing while one is open.
#include "editor/editor.h"

#include "canvas/canvas.h"
#include "editor/toolbar.h"

#include <QKeySequence>
#include <QShortcut>

#include <functional>

void EditorWindow::_create_shortcuts() {
    const auto add = [this](const char* keys, std::function<void()> action) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::move(action));
    };
    // Marked actions: a text being typed owns the keyboard, and a text box that lost the focus
    // must not be undercut by a command either.
    const auto guarded = [this](std::function<void(AnnotationCanvas*)> action) {
        return [this, action = std::move(action)] {
            if (!canvas->has_active_text()) action(canvas);
        };
    };
    const auto tool = [this, guarded](const QString& name) {
        return guarded([this, name](AnnotationCanvas* c) {
            c->set_tool(name);
            toolbar->set_active_tool(name);
            _tool_chosen(name);
        });
    };
    const auto nudge = [guarded](int dx, int dy) {
        return guarded([dx, dy](AnnotationCanvas* c) { c->nudge_selected(dx, dy); });
    };

    add("Ctrl+C", [this] { _copy(); });
    add("Ctrl+S", [this] { _save(); });
    add("Ctrl+Z", [this] { _undo(); });
    add("Ctrl+Y", [this] { canvas->redo(); });
    add("Ctrl+Shift+Z", [this] { canvas->redo(); });
    add("Ctrl+U", [this] { _upload(); });
    add("Delete", guarded([](AnnotationCanvas* c) { c->delete_selected(); }));
    add("Backspace", guarded([](AnnotationCanvas* c) { c->delete_selected(); }));
    add("Escape", guarded([](AnnotationCanvas* c) { c->_deselect(); }));
    add("Ctrl+0", [this] { _zoom_fit(); });
    add("Ctrl+1", [this] { _zoom_100(); });
    add("Ctrl+=", [this] { _zoom_in(); });
    add("Ctrl+-", [this] { _zoom_out(); });
    add("A", tool(TOOL_ARROW));
    add("L", tool(TOOL_LINE));
    add("R", tool(TOOL_RECT));
    add("E", tool(TOOL_ELLIPSE));
    add("P", tool(TOOL_PEN));
    add("M", tool(TOOL_MARKER));
    add("T", tool(TOOL_TEXT));
    add("B", tool(TOOL_BLUR));
    add("C", tool(TOOL_CROP));
    add("N", tool(TOOL_NUMBER));
    add("Shift+T", tool(TOOL_TEXTBOLD));
    add("Up", nudge(0, -1));
    add("Down", nudge(0, 1));
    add("Left", nudge(-1, 0));
    add("Right", nudge(1, 0));
    add("Shift+Up", nudge(0, -10));
    add("Shift+Down", nudge(0, 10));
    add("Shift+Left", nudge(-10, 0));
    add("Shift+Right", nudge(10, 0));
    add("Ctrl+A", guarded([](AnnotationCanvas* c) {
            if (!c->annotations.isEmpty()) c->_select(c->annotations.size() - 1);
        }));
    add("Ctrl+D", guarded([](AnnotationCanvas* c) { c->duplicate_selected(); }));
}
