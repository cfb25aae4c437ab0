// After a crop the window swaps its canvas for a fresh one on the cropped picture.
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

void EditorWindow::_on_crop(const QPixmap& cropped) {
    // The old canvas is still inside its own mouse handler: let it finish before it goes.
    _disconnect_canvas();
    AnnotationCanvas* old = canvas;
    old->removeEventFilter(this);

    const double zoom = editor_fit_zoom(cropped.size(), scroll->viewport()->size(), true);
    auto* fresh = new AnnotationCanvas(cropped, zoom);
    fresh->setObjectName(QStringLiteral("editor_canvas"));
    // The toolbar keeps showing the choices made before the crop; the new canvas follows them.
    fresh->set_tool(shown_tool(toolbar));
    fresh->set_color(toolbar->current_color());
    fresh->set_width(shown_width(toolbar));
    fresh->installEventFilter(this);

    scroll->takeWidget();
    old->hide();
    old->setObjectName(QString());
    old->deleteLater();
    scroll->setWidget(fresh);
    canvas = fresh;
    _connect_canvas();
    toolbar->set_zoom_level(canvas->zoom());

    const QSize caps = editor_screen_caps();
    resize(std::min(static_cast<int>(cropped.width() * zoom) + 20, caps.width()),
           std::min(static_cast<int>(cropped.height() * zoom) + 66, caps.height()));
}
