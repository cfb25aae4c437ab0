// After a crop the window swaps its canvas for a fresh one on the cropped picture. The canvas
// before the crop is kept, hidden, so that undo can go back to it with its annotations and its
// own history.
#include "editor/editor.h"

#include "canvas/canvas.h"
#include "editor/toolbar.h"

#include <QScrollArea>
#include <QSlider>

#include <algorithm>

namespace {

// What the toolbar shows, read from its controls: it keeps no copy of the canvas's state.
QString shown_tool(const AnnotationToolbar* toolbar) {
    for (const ToolEntry& entry : TOOLS) {
        const QString name = QString::fromLatin1(entry.name);
        if (const ToolButton* b = toolbar->button(name); b && b->isChecked()) return name;
    }
    return TOOL_ARROW;
}

int shown_width(const AnnotationToolbar* toolbar) {
    const auto* slider = toolbar->findChild<QSlider*>(QStringLiteral("size_slider"));
    if (!slider) return WIDTH_PRESETS[2];
    const int position = std::clamp(slider->value(), 0, static_cast<int>(WIDTH_PRESETS.size()) - 1);
    return WIDTH_PRESETS[static_cast<size_t>(position)];
}

} // namespace

void EditorWindow::_tool_chosen(const QString& tool) {
    if (tool != TOOL_CROP) _tool_before_crop = tool;
}

AnnotationCanvas* EditorWindow::_swap_canvas(AnnotationCanvas* fresh) {
    _disconnect_canvas();
    AnnotationCanvas* old = canvas;
    old->removeEventFilter(this);
    fresh->setObjectName(QStringLiteral("editor_canvas"));
    fresh->installEventFilter(this);
    scroll->takeWidget();
    old->hide();
    old->setObjectName(QString());
    scroll->setWidget(fresh);
    canvas = fresh;
    _connect_canvas();
    toolbar->set_zoom_level(canvas->zoom());
    return old;
}

void EditorWindow::_on_crop(const QPixmap& cropped) {
    const double zoom = editor_fit_zoom(cropped.size(), scroll->viewport()->size(), true);
    auto* fresh = new AnnotationCanvas(cropped, zoom);
    // Cropping again at once is never what the next drag is meant for: back to the tool used
    // before crop was chosen. Colour and width stay what the toolbar shows.
    const QString tool = _tool_before_crop.isEmpty() ? TOOL_ARROW : _tool_before_crop;
    fresh->set_tool(tool);
    toolbar->set_active_tool(tool);
    fresh->set_color(toolbar->current_color());
    fresh->set_width(shown_width(toolbar));

    // The old canvas is still inside its own mouse handler: it stays alive, kept for undo.
    const QSize window_size = size();
    AnnotationCanvas* old = _swap_canvas(fresh);
    old->setParent(this);
    old->_layer_cache.clear();
    _uncropped.append({old, window_size});

    const QSize caps = editor_screen_caps();
    resize(std::min(static_cast<int>(cropped.width() * zoom) + 20, caps.width()),
           std::min(static_cast<int>(cropped.height() * zoom) + 66, caps.height()));
}

void EditorWindow::_undo() {
    canvas->_finalize_text();
    if (canvas->_undo_stack.isEmpty() && !_uncropped.isEmpty()) {
        _uncrop();
        return;
    }
    canvas->undo();
}

void EditorWindow::_uncrop() {
    const auto [previous, window_size] = _uncropped.takeLast();
    // The toolbar's choices hold for the canvas that comes back, as for a fresh one.
    previous->set_tool(shown_tool(toolbar));
    previous->set_color(toolbar->current_color());
    previous->set_width(shown_width(toolbar));
    AnnotationCanvas* cropped = _swap_canvas(previous);
    cropped->deleteLater();
    resize(window_size);
}
