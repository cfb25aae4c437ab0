// Mouse handling of the canvas: drawing, selecting, moving, resizing, cropping, cursors.

#include "base/log.h"
#include "canvas/canvas.h"
#include "canvas/constraints.h"

#include <QMouseEvent>

#include <cmath>
#include <exception>

namespace {

// Turns left-button mouse events into edits of the annotation list. Positions are converted to
// image coordinates first, then a press picks one of several courses: start a crop, grab a handle,
// pick up or reopen an annotation, or begin a new one. Moves feed either the drag recorded in
// _drag_mode and the _drag_ members or the shape held in current_ann, and the release clears that
// state. A new shape joins annotations only on release, while moves and resizes change the
// selected annotation in place.
bool is_text_tool(const QString& tool) {
    return tool == TOOL_TEXT || tool == TOOL_TEXTBOLD;
}
// These tools keep the whole path as points, not just two ends, which is why _release_at keeps
// their strokes however close together the ends lie.
bool is_freehand_tool(const QString& tool) {
    return tool == TOOL_PEN || tool == TOOL_MARKER;
}
// Shapes held as two opposite corners, which a handle drag resizes against a fixed corner.
bool is_box_tool(const QString& tool) {
    return tool == TOOL_RECT || tool == TOOL_ELLIPSE || tool == TOOL_BLUR;
}

double distance(QPointF a, QPointF b) {
    return std::hypot(a.x() - b.x(), a.y() - b.y());
}

// A failure inside an event handler drops the rest of the event; the state stays as far as the
// handler got, and the next event starts afresh.
template <typename Body> void guarded(const char* what, Body&& body) {
    // Qt does not support exceptions passing through its event loop, so whatever the body throws
    // is caught and logged here.
    try {
        body();
    } catch (const std::exception& error) {
        qCWarning(lc_canvas).noquote() << what << describe_exception(error);
    } catch (...) {
        qCWarning(lc_canvas).noquote() << what << describe_current_exception();
    }
}

} // namespace

// ---------------------------------------------------------------- press

void AnnotationCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    guarded("mousePressEvent error", [&] { _press_at(_to_image(event->position())); });
}

// Shared by single and double clicks. The order of the checks decides what a press means when
// several things lie under the pointer, and each course returns before the next is tried.
void AnnotationCanvas::_press_at(QPointF pos) {
    // Comes first because the commit can append an annotation and can give the toolbar back its
    // own colour and width; the hit test and any shape begun below must see both.
    _finalize_text();

    // A crop may start anywhere, on top of annotations too.
    if (current_tool == TOOL_CROP) {
        _deselect();
        // Both points start at the press; moves then replace the last one, so the rectangle has
        // two corners from the outset.
        current_ann = Annotation(TOOL_CROP, QColor(current_color), current_width, {pos, pos});
        drawing = true;
        _draw_press_pos = pos;
        update();
        return;
    }

    // Handles first: they may stick out over other annotations.
    if (_has_valid_selection()) {
        const QString handle = _handle_at(pos, annotations[_selected_idx]);
        if (!handle.isEmpty()) {
            _start_handle_drag(pos, handle, annotations[_selected_idx]);
            return;
        }
    }

    const int hit = _hit_test(pos);
    if (hit >= 0) {
        // The first press on a text only selects it; a press on the text already selected opens it
        // for typing.
        if (hit == _selected_idx && is_text_tool(annotations[hit].tool)) {
            _edit_text_annotation(hit, pos);
            return;
        }
        _select(hit);
        _prepare_move(pos, hit);
        return;
    }

    _deselect();
    if (is_text_tool(current_tool)) {
        _start_text(pos, current_tool == TOOL_TEXTBOLD);
        return;
    }
    if (current_tool == TOOL_NUMBER) {
        // A badge is complete on the press and has a single point, so it skips the drawing state.
        Annotation badge(TOOL_NUMBER, QColor(current_color), current_width, {pos}, {}, 24,
                         _next_number);
        // Must precede the append and the counter, since the snapshot holds both. With
        // _next_number at 3 the snapshot keeps 3, the badge shows 3 and the counter goes to 4;
        // undo brings back 3.
        _save_undo();
        annotations.append(std::move(badge));
        ++_next_number;
        emit annotation_added();
        _select(static_cast<int>(annotations.size()) - 1);
        update();
        return;
    }
    current_ann = Annotation(current_tool, QColor(current_color), current_width, {pos, pos});
    drawing = true;
    _draw_press_pos = pos;
    update();
}

// ---------------------------------------------------------------- move

void AnnotationCanvas::mouseMoveEvent(QMouseEvent* event) {
    guarded("mouseMoveEvent error", [&] {
        QPointF pos = _to_image(event->position());
        const Qt::KeyboardModifiers mods = event->modifiers();
        const bool shift = mods.testFlag(Qt::ShiftModifier);

        if (_drag_mode == DragMode::pending) {
            // Positions are in image units, so dividing by the zoom keeps the threshold the same
            // distance on screen: at zoom 2 it is half as many image units.
            if (!_drag_start || distance(pos, *_drag_start) <= DRAG_THRESHOLD / _zoom) return;
            // The one history step of this move, taken only once it is a real move.
            _save_undo();
            // No return here: the event that crosses the threshold goes on into the next branch
            // and already moves the annotation.
            _drag_mode = DragMode::move;
        }
        if (_drag_mode == DragMode::move) {
            if (shift && _drag_start) pos = lock_to_dominant_axis(*_drag_start, pos);
            _apply_move(pos);
            setCursor(Qt::SizeAllCursor);
            return;
        }
        if (_drag_mode == DragMode::handle) {
            _apply_handle_resize(pos);
            return;
        }
        if (drawing && current_ann && !current_ann->points.isEmpty()) {
            _draw_to(pos, mods);
            return;
        }
        // Reached when nothing is being dragged or drawn; mouse tracking delivers these moves
        // without a button held.
        _update_hover_cursor(pos);
    });
}

void AnnotationCanvas::_draw_to(QPointF pos, Qt::KeyboardModifiers mods) {
    const bool shift = mods.testFlag(Qt::ShiftModifier);
    const bool ctrl = mods.testFlag(Qt::ControlModifier);
    const bool alt = mods.testFlag(Qt::AltModifier);
    QList<QPointF>& pts = current_ann->points;
    // Copied by value, because Alt rewrites the front point further down.
    const QPointF start = pts.front();
    // The drag's own tool decides, so a tool switched by a key in mid-drag cannot turn one kind
    // of shape into another half-way (a crop rectangle must never end up in the list).
    const QString& tool = current_ann->tool;

    if (is_freehand_tool(tool)) {
        if (shift) pos = constrain_straight(start, pos);
        // Copied before the append, which may reallocate the list; only the area around this new
        // segment is repainted.
        const QPointF prev = pts.back();
        pts.append(pos);
        update(freehand_repaint_rect(prev, pos, current_ann->width, _zoom));
        return;
    }
    if (tool == TOOL_ARROW || tool == TOOL_LINE) {
        if (shift) pos = constrain_line(start, pos);
    } else if (tool == TOOL_RECT || tool == TOOL_ELLIPSE) {
        // Alt overwrites the front point on each move, so the shape's centre has to come from the
        // separately kept press position.
        const QPointF press = _draw_press_pos.value_or(start);
        const QPointF anchor = alt ? press : start;
        if (shift) pos = constrain_square(anchor, pos);
        if (alt) pts.front() = draw_from_center(press, pos).first;
        // Set afresh on each move, so the state of Ctrl at the last move decides whether the
        // finished shape is filled.
        current_ann->filled = ctrl;
    } else if (tool == TOOL_BLUR || tool == TOOL_CROP) {
        if (shift) pos = constrain_square(start, pos);
    }
    // Replaces rather than appends, which keeps these shapes at exactly two points.
    pts.back() = pos;
    update();
}

// ---------------------------------------------------------------- release

void AnnotationCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    guarded("mouseReleaseEvent error", [&] { _release_at(_to_image(event->position())); });
}

// The release position only serves the hover cursor. Geometry comes from the last move event, both
// for a drag and for a new shape.
void AnnotationCanvas::_release_at(QPointF pos) {
    // A drag has already changed the list and, where needed, taken its history step, so ending it
    // only clears the state.
    if (_drag_mode != DragMode::none) {
        _drag_mode = DragMode::none;
        _active_handle.clear();
        _drag_start.reset();
        _drag_start_points.reset();
        _drag_fixed_corner.reset();
        _drag_start_font_size.reset();
        _drag_start_text_rect.reset();
        _drag_target_idx = -1;
        _update_hover_cursor(pos);
        update();
        return;
    }
    if (!drawing) return;
    drawing = false;
    _draw_press_pos.reset();
    if (!current_ann || current_ann->points.size() < 2) {
        current_ann.reset();
        update();
        return;
    }
    // Copied out before the reset destroys it, so whatever the signals below trigger finds no
    // shape still in progress.
    const Annotation ann = *current_ann;
    current_ann.reset();
    const QPointF s = ann.points.front();
    const QPointF e = ann.points.back();

    if (ann.tool == TOOL_CROP) {
        const QRect area = normalized_rect(s, e).toRect();
        // Both sides must exceed 10 image pixels: 11 by 11 is accepted, 10 by 200 is dropped.
        if (area.width() > 10 && area.height() > 10) {
            // The crop is cut from the flattened picture, annotations included. If rendering fails
            // the null pixmap has an empty rectangle, so nothing is emitted.
            const QPixmap picture = _render();
            const QRect inside = area.intersected(picture.rect());
            // A rectangle dragged entirely off the picture would hand the editor an empty image
            // to replace this canvas with; such a crop is dropped like a too small one.
            if (!inside.isEmpty()) emit crop_applied(picture.copy(inside));
        }
        update();
        return;
    }
    // Keeps a stray click from leaving a tiny shape: (10,10) to (12,12) is about 2.8 apart and is
    // dropped, as is a distance of exactly 3.
    if (distance(s, e) > 3 || is_freehand_tool(ann.tool)) {
        _save_undo();
        annotations.append(ann);
        emit annotation_added();
        _select(static_cast<int>(annotations.size()) - 1);
    }
    update();
}

// ---------------------------------------------------------------- double click

void AnnotationCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    guarded("mouseDoubleClickEvent error", [&] {
        const QPointF pos = _to_image(event->position());
        const int hit = _hit_test(pos);
        if (hit >= 0 && is_text_tool(annotations[hit].tool)) {
            _edit_text_annotation(hit, pos);
            return;
        }
        // Qt sends the double click in place of the second press, so anything but a text must be
        // handled as a press or that click would be lost.
        _press_at(pos);
    });
}

// ---------------------------------------------------------------- moving

void AnnotationCanvas::_prepare_move(QPointF pos, int idx) {
    // Only records the start; nothing moves and no history step is taken until the pointer passes
    // the threshold, so a plain click just selects.
    _drag_mode = DragMode::pending;
    _drag_start = pos;
    _drag_start_points = annotations[idx].points;
    _drag_target_idx = idx;
}

void AnnotationCanvas::_apply_move(QPointF pos) {
    if (!_has_valid_selection() || !_drag_start_points || !_drag_start) return;
    // The recorded points belong to _drag_target_idx; applied to another annotation they would
    // overwrite its shape.
    if (_selected_idx != _drag_target_idx) return;
    // From the recorded copies every time, so rounding never accumulates over a long drag.
    const QPointF delta = pos - *_drag_start;
    QList<QPointF> moved = *_drag_start_points;
    for (QPointF& pt : moved)
        pt += delta;
    // Measured before and after the change, so the repaint also clears the place the annotation
    // has left.
    const QRect before = _selected_reach();
    annotations[_selected_idx].points = std::move(moved);
    update(before | _selected_reach());
}

// ---------------------------------------------------------------- handles

void AnnotationCanvas::_start_handle_drag(QPointF pos, const QString& handle,
                                          const Annotation& ann) {
    // Copy first: the snapshot must not see a half-started drag, and `ann` lives in the list.
    const Annotation grabbed = ann;
    // The one history step of the whole resize, taken before anything changes;
    // _apply_handle_resize saves none.
    _save_undo();
    _drag_mode = DragMode::handle;
    _active_handle = handle;
    _drag_start = pos;
    _drag_start_points = grabbed.points;
    _drag_target_idx = _selected_idx;
    if (is_box_tool(grabbed.tool) && grabbed.points.size() >= 2) {
        // Normalised because a box may have been drawn from any corner. Without a fixed corner the
        // member stays unset and moves leave the box alone.
        if (auto corner = fixed_corner_for(
                handle, normalized_rect(grabbed.points.front(), grabbed.points.back())))
            _drag_fixed_corner = *corner;
    }
    // Size and height as they were at the grab, so each move scales from the original instead of
    // from the last result.
    if (handle == HANDLE_TEXT_RESIZE) {
        _drag_start_font_size = grabbed.font_size;
        _drag_start_text_rect = _text_bounding_rect(grabbed);
    }
}

void AnnotationCanvas::_apply_handle_resize(QPointF pos) {
    if (!_has_valid_selection() || _selected_idx != _drag_target_idx) return;
    const QRect before = _selected_reach();
    Annotation& ann = annotations[_selected_idx];
    QList<QPointF>& pts = ann.points;
    if (ann.tool == TOOL_ARROW || ann.tool == TOOL_LINE) {
        if (pts.size() >= 2) {
            if (_active_handle == HANDLE_START)
                pts.front() = pos;
            else if (_active_handle == HANDLE_END)
                pts.back() = pos;
        }
    } else if (is_box_tool(ann.tool)) {
        // Both corners are rewritten, since the grabbed one may be either point or a mix of the
        // two. The pointer may cross the fixed corner, so front need not be the top left.
        if (_drag_fixed_corner && pts.size() >= 2) {
            pts.front() = pos;
            pts.back() = *_drag_fixed_corner;
        }
    } else if (is_text_tool(ann.tool) && _active_handle == HANDLE_TEXT_RESIZE) {
        if (_drag_start_text_rect && _drag_start_text_rect->height() > 0 && _drag_start_font_size &&
            _drag_start) {
            // The vertical distance is the total since the grab, matching the recorded size and
            // height. The text's own point stays put.
            ann.font_size =
                text_resize_font_size(*_drag_start_font_size, _drag_start_text_rect->height(),
                                      pos.y() - _drag_start->y());
        }
    }
    update(before | _selected_reach());
}

// ---------------------------------------------------------------- cursors

void AnnotationCanvas::_update_cursor() {
    setCursor(is_text_tool(current_tool) ? Qt::IBeamCursor : Qt::CrossCursor);
}

void AnnotationCanvas::_update_hover_cursor(QPointF pos) {
    if (_has_valid_selection()) {
        const QString handle = _handle_at(pos, annotations[_selected_idx]);
        if (!handle.isEmpty()) {
            // Text resizing shares the cursor of the top-left and bottom-right corners; handles
            // that are no corner, such as line ends, get the move cursor.
            if (handle == HANDLE_TEXT_RESIZE || handle == HANDLE_TL || handle == HANDLE_BR)
                setCursor(Qt::SizeFDiagCursor);
            else if (handle == HANDLE_TR || handle == HANDLE_BL)
                setCursor(Qt::SizeBDiagCursor);
            else
                setCursor(Qt::SizeAllCursor);
            return;
        }
    }
    if (_hit_test(pos) >= 0) {
        setCursor(Qt::SizeAllCursor);
        return;
    }
    _update_cursor();
}

// ---------------------------------------------------------------- constraint functions

QPointF AnnotationCanvas::_constrain_line(QPointF start, QPointF end) {
    // The mouse handlers above call the free functions directly; these members only pass their
    // arguments on.
    return constrain_line(start, end);
}
QPointF AnnotationCanvas::_constrain_square(QPointF start, QPointF end) {
    return constrain_square(start, end);
}
QPointF AnnotationCanvas::_constrain_circle(QPointF start, QPointF end) {
    return constrain_circle(start, end);
}
QPointF AnnotationCanvas::_constrain_straight(QPointF start, QPointF end) {
    return constrain_straight(start, end);
}
std::pair<QPointF, QPointF> AnnotationCanvas::_draw_from_center(QPointF start, QPointF end) {
    return draw_from_center(start, end);
}
