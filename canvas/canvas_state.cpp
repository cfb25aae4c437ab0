// Canvas state: construction, zoom, the tool/colour/width setters, undo and redo, and the
// operations on the selected annotation.

#include "base/log.h"
#include "canvas/canvas.h"
#include "canvas/constraints.h"

#include <QTextEdit>

#include <algorithm>
#include <cmath>
#include <exception>

// Holds the canvas's lasting state and the operations that change it from outside the mouse code.
// Edits of existing annotations save a snapshot first, and undo and redo exchange snapshots of the
// list and the badge counter between two stacks. The selection is a bare index into annotations,
// so operations that replace or shorten the list also clear it. Points stay in image coordinates
// throughout; zoom affects only the widget's size and the conversion of pointer positions.
AnnotationCanvas::AnnotationCanvas(const QPixmap& screenshot_, double zoom, QWidget* parent)
    : QWidget(parent), screenshot(screenshot_), _zoom(std::clamp(zoom, ZOOM_MIN, ZOOM_MAX)),
      _shot_image(screenshot_.toImage()) {
    _apply_zoom_size();
    // Without tracking Qt sends moves only while a button is held, and the hover cursor would not
    // follow the pointer.
    setMouseTracking(true);
    _update_cursor();
}

AnnotationCanvas::~AnnotationCanvas() = default;

// ---------------------------------------------------------------- zoom

void AnnotationCanvas::set_zoom(double factor) {
    // An open text box is placed and sized in widget pixels of the old zoom, so it is committed
    // before the zoom changes.
    _finalize_text();
    factor = std::clamp(factor, ZOOM_MIN, ZOOM_MAX);
    // Compared after clamping, so zooming further at a limit emits nothing, and a listener that
    // sends the same factor back causes no loop.
    if (std::abs(factor - _zoom) < 0.001) return;
    _zoom = factor;
    _apply_zoom_size();
    emit zoom_changed(_zoom);
    update();
}

void AnnotationCanvas::_apply_zoom_size() {
    // Truncation toward zero, as a conversion to int does.
    const int w = std::max(1, static_cast<int>(screenshot.width() * _zoom));
    // A product of 0.6 truncates to 0 and is raised to 1, so the widget never gets an empty size.
    const int h = std::max(1, static_cast<int>(screenshot.height() * _zoom));
    setFixedSize(w, h);
}

// Undoes the scaling of paintEvent: 300 at zoom 1.5 becomes 200. The result is not clamped and may
// lie outside the picture.
QPointF AnnotationCanvas::_to_image(QPointF widget_pos) const {
    return {widget_pos.x() / _zoom, widget_pos.y() / _zoom};
}

// ---------------------------------------------------------------- setters

void AnnotationCanvas::set_tool(const QString& tool) {
    _finalize_text();
    current_tool = tool;
    _update_cursor();
}

void AnnotationCanvas::set_color(const QColor& color) {
    // Set before the restyling, because _text_style reads current_color.
    current_color = QColor(color);
    if (_text_edit) {
        try {
            _text_edit->setStyleSheet(_text_style());
        } catch (...) {
            // A restyling failure leaves the box in its old colour; the commit still uses the new
            // one.
        }
    }
    // Choosing the colour the annotation already has leaves no history step.
    if (_has_valid_selection() && annotations[_selected_idx].color != current_color) {
        _save_undo();
        annotations[_selected_idx].color = QColor(current_color);
        update();
    }
}

void AnnotationCanvas::set_width(int width) {
    const int previous = current_width;
    current_width = width;
    if (_text_edit) {
        try {
            QFont font = _text_edit->font();
            // Text size follows from the width setting and is then adapted to the zoom for
            // display; the commit works out its own unzoomed size.
            font.setPointSize(text_display_point_size(text_size_for_width(width), _zoom));
            _text_edit->setFont(font);
            _auto_resize_text();
        } catch (const std::exception& error) {
            qCWarning(lc_canvas).noquote()
                << "set_width text edit update error" << describe_exception(error);
        } catch (...) {
            qCWarning(lc_canvas).noquote()
                << "set_width text edit update error" << describe_current_exception();
        }
    }
    if (_has_valid_selection() && previous != width) {
        _save_undo();
        Annotation& ann = annotations[_selected_idx];
        ann.width = width;
        // For text the width also decides the font size, so both change in the same history step.
        if (ann.tool == TOOL_TEXT || ann.tool == TOOL_TEXTBOLD)
            ann.font_size = text_size_for_width(width);
        update();
    }
}

// ---------------------------------------------------------------- history

CanvasSnapshot AnnotationCanvas::_snapshot() const {
    // Annotation is a value type: the copied list can never be changed through the live one.
    return CanvasSnapshot{annotations, _next_number};
}

// Leaves the selection alone, so callers deselect first: the old index may not fit the restored
// list.
void AnnotationCanvas::_restore(const CanvasSnapshot& snapshot) {
    annotations = snapshot.annotations;
    _next_number = snapshot.next_number;
}

// Call it before the change, as it records the present state. A new edit drops the redo steps,
// which no longer follow from the list.
void AnnotationCanvas::_save_undo() {
    _undo_stack.append(_snapshot());
    if (_undo_stack.size() > UNDO_LIMIT) _undo_stack.removeFirst();
    _redo_stack.clear();
}

void AnnotationCanvas::undo() {
    // Text still being typed is committed as a step of its own, which this undo then takes back.
    _finalize_text();
    _deselect();
    if (_undo_stack.isEmpty()) return;
    _redo_stack.append(_snapshot());
    _restore(_undo_stack.takeLast());
    update();
}

void AnnotationCanvas::redo() {
    _deselect();
    if (_redo_stack.isEmpty()) return;
    // Appended directly, since _save_undo would clear the redo stack being read. A redo only
    // returns a step that undo took, so the limit still holds.
    _undo_stack.append(_snapshot());
    _restore(_redo_stack.takeLast());
    update();
}

// ---------------------------------------------------------------- selection

bool AnnotationCanvas::_has_valid_selection() const {
    return _selected_idx >= 0 && _selected_idx < annotations.size();
}

void AnnotationCanvas::_select(int idx) {
    _selected_idx = idx;
    update();
}

// Ends a drag in progress too, so later moves cannot change the list through a stale index.
void AnnotationCanvas::_deselect() {
    _selected_idx = -1;
    _drag_mode = DragMode::none;
    _active_handle.clear();
    _drag_start.reset();
    _drag_start_points.reset();
    _drag_fixed_corner.reset();
    update();
}

void AnnotationCanvas::delete_selected() {
    if (!_has_valid_selection()) return;
    _save_undo();
    const Annotation removed = annotations.takeAt(_selected_idx);
    if (removed.tool == TOOL_NUMBER) {
        // The next badge follows the highest one still on the image, so no two badges ever show
        // the same number, whichever one went.
        int highest = 0;
        // With badges 1, 2 and 3, deleting 2 gives 4 as the next number, deleting 3 gives 3 again,
        // and deleting the last badge left gives 1.
        for (const Annotation& ann : annotations)
            if (ann.tool == TOOL_NUMBER) highest = std::max(highest, ann.number);
        _next_number = highest + 1;
    }
    // The old index would now name the annotation that followed the deleted one, or none.
    _deselect();
}

void AnnotationCanvas::nudge_selected(int dx, int dy) {
    if (!_has_valid_selection()) return;
    _save_undo();
    for (QPointF& pt : annotations[_selected_idx].points)
        pt += QPointF(dx, dy);
    update();
}

void AnnotationCanvas::duplicate_selected() {
    if (!_has_valid_selection()) return;
    _save_undo();
    // A reference into the list, so the copy must be finished before the append, which may move
    // the elements.
    const Annotation& src = annotations[_selected_idx];
    Annotation copy(src.tool, QColor(src.color), src.width, {}, src.text, src.font_size, src.number,
                    src.filled);
    copy.points.reserve(src.points.size());
    for (const QPointF& pt : src.points)
        copy.points.append(pt + QPointF(DUPLICATE_OFFSET, DUPLICATE_OFFSET));
    // A copied badge takes the next free number instead of repeating its source's.
    if (copy.tool == TOOL_NUMBER) copy.number = _next_number++;
    annotations.append(std::move(copy));
    emit annotation_added();
    // Selecting the copy makes repeated duplicates step away from each other, each offset from the
    // one before.
    _select(static_cast<int>(annotations.size()) - 1);
}
