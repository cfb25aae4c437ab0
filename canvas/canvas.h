#pragma once
// The annotation canvas: one capture, the annotations drawn over it, the undo history, on-screen
// painting at a zoom and the flattened export at the capture's own resolution.
//
// The definition is split by concern:
//   canvas_state.cpp    construction, zoom, setters, undo/redo, selection operations
//   canvas_export.cpp   _render, clipboard, file and byte exports
//   canvas_paint.cpp    paintEvent
//   canvas_draw.cpp     one drawing routine per tool, selection decoration
//   canvas_geometry.cpp members forwarding to the pure functions of geometry.h
//   canvas_pointer.cpp  mouse handling and cursors
//   canvas_text.cpp     the in-place text box

#include "canvas/annotation.h"
#include "canvas/geometry.h"
#include "canvas/hit_boxes.h"
#include "canvas/paint_cache.h"
#include "canvas/text_outline_cache.h"

#include <QByteArray>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <optional>
#include <utility>

class QPainter;
class QPaintEvent;
class QMouseEvent;

// One step of history: the annotation list (values, so nothing is shared with the live list)
// and the badge counter.
struct CanvasSnapshot {
    QList<Annotation> annotations;
    int next_number = 1;
};

enum class DragMode { none, pending, move, handle };

class AnnotationCanvas : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationCanvas(const QPixmap& screenshot, double zoom = 1.0,
                              QWidget* parent = nullptr);
    ~AnnotationCanvas() override;

    // --- state (initial values as set up by the constructor) ---
    QPixmap screenshot;
    QList<Annotation> annotations;
    QList<CanvasSnapshot> _undo_stack;
    QList<CanvasSnapshot> _redo_stack;
    std::optional<Annotation> current_ann;
    QString current_tool = TOOL_ARROW;
    QColor current_color = DEFAULT_COLOR;
    int current_width = 6;
    bool drawing = false;
    QPointer<QTextEdit> _text_edit;
    std::optional<QPointF> _text_image_pos;
    int _next_number = 1;
    double _zoom = 1.0;
    int _selected_idx = -1;
    DragMode _drag_mode = DragMode::none;
    QString _active_handle; // empty: none
    std::optional<QPointF> _drag_start;
    std::optional<QList<QPointF>> _drag_start_points;
    std::optional<QPointF> _drag_fixed_corner;
    std::optional<int> _drag_start_font_size;
    std::optional<QRectF> _drag_start_text_rect;
    // The press point of the drag that builds current_ann (drawing from the centre uses it).
    std::optional<QPointF> _draw_press_pos;

    // --- zoom and coordinates ---
    double zoom() const { return _zoom; }
    void set_zoom(double factor);
    void _apply_zoom_size();
    QPointF _to_image(QPointF widget_pos) const;

    // --- setters, connected to the toolbar ---
    void set_tool(const QString& tool);
    void set_color(const QColor& color);
    void set_width(int width);

    // --- history ---
    CanvasSnapshot _snapshot() const;
    void _restore(const CanvasSnapshot& snapshot);
    void _save_undo();
    void undo();
    void redo();

    // --- selection ---
    bool _has_valid_selection() const;
    void _select(int idx);
    void _deselect();
    void delete_selected();
    void nudge_selected(int dx, int dy);
    void duplicate_selected();

    // --- export ---
    // The flattened picture at the capture's resolution; null for an empty capture.
    QPixmap _render() const;
    // True once the clipboard holds an image of the rendered picture's size.
    bool copy_to_clipboard();
    // Writes PNG (the fast lossless writer) or JPEG (Qt's writer); false when nothing was written.
    bool save_to_file(const QString& path, const QString& fmt = QStringLiteral("PNG"),
                      int quality = -1);
    // The encoded picture; empty for an empty capture or a failed encoding.
    QByteArray render_to_bytes(const QString& fmt = QStringLiteral("PNG"));

    // --- drawing routines, in image coordinates ---
    void _draw(QPainter& p, const Annotation& ann) const;
    void _draw_arrow(QPainter& p, const Annotation& ann) const;
    void _draw_line(QPainter& p, const Annotation& ann) const;
    void _draw_rect(QPainter& p, const Annotation& ann) const;
    void _draw_ellipse(QPainter& p, const Annotation& ann) const;
    void _draw_pen(QPainter& p, const Annotation& ann) const;
    void _draw_marker(QPainter& p, const Annotation& ann) const;
    void _draw_text(QPainter& p, const Annotation& ann) const;
    void _draw_text_bold(QPainter& p, const Annotation& ann) const;
    void _draw_blur(QPainter& p, const Annotation& ann) const;
    void _draw_crop_preview(QPainter& p, const Annotation& ann) const;
    void _draw_number(QPainter& p, const Annotation& ann) const;
    void _render_text_with_outline(QPainter& p, QPointF position, const QFont& font,
                                   const QString& text, const QColor& color) const;
    void _draw_selection(QPainter& p, const Annotation& ann) const;
    // Where the selected annotation and its selection decoration may leave pixels on the
    // widget; empty without a selection. A drag repaints only this, before and after the change.
    QRect _selected_reach() const;
    // Makes the glyph outlines of the texts among annotations [from, to) on this thread, before
    // they are painted in bands.
    void _prepare_text_outlines(qsizetype from, qsizetype to) const;

    // --- hit testing and geometry (pure functions in geometry.h) ---
    int _hit_test(QPointF pos) const;
    bool _ann_contains(const Annotation& ann, QPointF pos) const;
    static double _point_to_segment_dist(QPointF p, QPointF a, QPointF b);
    static bool _point_near_rect_edge(QPointF p, QPointF p1, QPointF p2, double threshold);
    static bool _point_near_ellipse_edge(QPointF p, QPointF p1, QPointF p2, double threshold);
    static QRectF _text_bounding_rect(const Annotation& ann);
    static QRectF _polyline_bounds(const QList<QPointF>& points);
    static QRectF _ann_bounding_rect(const Annotation& ann);
    static QList<AnnotationHandle> _get_handles(const Annotation& ann);
    // Empty string: no handle under pos.
    QString _handle_at(QPointF pos, const Annotation& ann) const;

    // --- pointer interaction (canvas_pointer.cpp) ---
    void _prepare_move(QPointF pos, int idx);
    void _apply_move(QPointF pos);
    void _start_handle_drag(QPointF pos, const QString& handle, const Annotation& ann);
    void _apply_handle_resize(QPointF pos);
    void _update_cursor();
    void _update_hover_cursor(QPointF pos);
    static QPointF _constrain_line(QPointF start, QPointF end);
    static QPointF _constrain_square(QPointF start, QPointF end);
    static QPointF _constrain_circle(QPointF start, QPointF end);
    static QPointF _constrain_straight(QPointF start, QPointF end);
    static std::pair<QPointF, QPointF> _draw_from_center(QPointF start, QPointF end);

    // --- text annotations (canvas_text.cpp) ---
    void _start_text(QPointF pos, bool bold);
    void _auto_resize_text();
    void _finalize_text();
    void _edit_text_annotation(int idx, QPointF click_pos);
    QString _text_style() const;
    bool has_active_text() const;

    // The capture as an image, for the export threads and the blur (set once: the capture never
    // changes).
    QImage _shot_image;
    // The on-screen layer of capture and annotations (canvas_paint.cpp).
    AnnotationLayerCache _layer_cache;
    // Glyph outlines of the texts, shared by the export and the on-screen paint.
    mutable TextOutlineCache _text_outlines;
    // Hit boxes of the annotations, so a pointer move does not measure them all again.
    mutable HitBoxCache _hit_boxes;

    // --- pointer/text helpers' own members (added by the pointer and text code) ---
    // (begin pointer section)
    // pointer and text editing state
    // The press rules, shared by a press and by a double click that is handled as one; throws on
    // failure so that each handler logs under its own name.
    void _press_at(QPointF pos);
    void _release_at(QPointF pos);
    // One pointer move of the drag that builds current_ann, with that move's modifiers.
    void _draw_to(QPointF pos, Qt::KeyboardModifiers mods);
    // The annotation a move or handle drag was started on: the recorded points belong to it
    // alone, so a selection changed by a key in mid-drag must not receive them.
    int _drag_target_idx = -1;
    // While an existing text is reopened the canvas takes over its colour and width; these are the
    // toolbar's values from before, given back when the edit ends unless changed meanwhile.
    struct TextEditStyleRestore {
        QColor previous_color;
        int previous_width = 6;
        QColor taken_color;
        int taken_width = 6;
    };
    std::optional<TextEditStyleRestore> _text_edit_restore;
    // (end pointer section)

    // Qt event handlers; public so tests and the editor can drive them directly.
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // Watches the open text box (canvas_text.cpp).
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void annotation_added();
    void crop_applied(const QPixmap& picture);
    void zoom_changed(double zoom);
};
