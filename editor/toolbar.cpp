/*
 * Lays out the editor's toolbar as one row, from the colour swatch, width slider and tool buttons
 * to the zoom label and the save, upload and menu buttons. What the user does leaves as signals,
 * while set_active_tool and set_zoom_level bring state in and only change what is displayed. The
 * active tool is held as the checked state of the buttons, and the width as the slider's position,
 * so other code can read both back from the controls. Nothing here touches a canvas directly.
 */
#include "editor/toolbar.h"

#include "canvas/annotation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include <cmath>

namespace {
const char* const SLIDER_STYLE =
    "QSlider::groove:horizontal{background:#555;height:4px;border-radius:2px;}"
    "QSlider::handle:horizontal{background:#ccc;width:14px;height:14px;margin:-5px 0;"
    "border-radius:7px;}"
    "QSlider::handle:horizontal:hover{background:#fff;}";
// Every rule names the widget it is for: a bare rule would also reach the tooltips shown for a
// widget and its children, which must keep the application's tooltip style.
const char* const TOOLBAR_STYLE = "AnnotationToolbar{background:%1;}";
const char* const ZOOM_LABEL_STYLE = "QLabel#zoom_label{color:#888;font-size:11px;"
                                     "font-family:'Segoe UI';background:transparent;}";
const char* const SAVE_STYLE =
    "QPushButton{background:#444;color:#ccc;border:none;border-radius:4px;"
    "font-size:13px;font-weight:bold;}"
    "QPushButton:hover{background:#555;}";
const char* const UPLOAD_STYLE =
    "QPushButton{background:#0078d4;color:#fff;border:none;border-radius:4px;"
    "font-size:13px;font-weight:bold;}"
    "QPushButton:hover{background:#1a8ae6;}"
    "QPushButton:pressed{background:#005a9e;}";
// The button only opens the menu; Qt's drop-down arrow beside the "≡" says nothing more.
const char* const MENU_BUTTON_STYLE =
    "QPushButton{background:#444;color:#ccc;border:none;border-radius:4px;font-size:16px;}"
    "QPushButton:hover{background:#555;}"
    "QPushButton::menu-indicator{image:none;width:0px;}";

// The radius is half the side, which turns the square label into a disc: side 14 gives radius 7,
// side 6 gives 3. The name goes into the style rule as well, so the rule matches this label alone.
QLabel* make_dot(int side, const char* name, QWidget* parent) {
    auto* dot = new QLabel(parent);
    dot->setObjectName(name);
    dot->setFixedSize(side, side);
    dot->setStyleSheet(
        QString("QLabel#%1{background:#888;border-radius:%2px;}").arg(name).arg(side / 2));
    return dot;
}

QPushButton* make_button(const QString& text, const char* name, QSize size, const char* style,
                         QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setFixedSize(size);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(style);
    return button;
}
} // namespace

// The picker is given no parent, so the unique_ptr is what deletes it; the widgets created with
// this toolbar as parent are deleted by Qt along with it.
AnnotationToolbar::AnnotationToolbar(QWidget* parent)
    : QWidget(parent), _current_color(DEFAULT_COLOR),
      _picker(std::make_unique<ColorPickerPopup>()) {
    setFixedHeight(TOOLBAR_HEIGHT);
    // Without this attribute a plain QWidget subclass does not paint the background its style
    // sheet sets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString(TOOLBAR_STYLE).arg(TOOLBAR_BG));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(2);

    _swatch = new ColorSwatch(_current_color, 28, this);
    _swatch->setObjectName("color_swatch");
    connect(_swatch, &ColorSwatch::clicked, this, &AnnotationToolbar::_show_picker);
    connect(_picker.get(), &ColorPickerPopup::color_selected, this,
            &AnnotationToolbar::_on_color_selected);
    layout->addWidget(_swatch);
    layout->addSpacing(8);

    layout->addWidget(make_dot(6, "size_dot_small", this));
    layout->addSpacing(2);
    _slider = new QSlider(Qt::Horizontal, this);
    _slider->setObjectName("size_slider");
    // The slider's value is an index into WIDTH_PRESETS, not a width, so adding a preset extends
    // the range by itself.
    _slider->setRange(0, int(WIDTH_PRESETS.size()) - 1);
    _slider->setValue(2);
    _slider->setFixedWidth(80);
    _slider->setStyleSheet(SLIDER_STYLE);
    // Connected only after the start value is set: the start width is the canvas's own.
    connect(_slider, &QSlider::valueChanged, this, &AnnotationToolbar::_on_slider_changed);
    layout->addWidget(_slider);
    layout->addSpacing(2);
    layout->addWidget(make_dot(14, "size_dot_large", this));
    layout->addSpacing(8);

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setObjectName("tool_separator");
    separator->setStyleSheet("QFrame#tool_separator{color:#555;}");
    separator->setFixedHeight(28);
    layout->addWidget(separator);
    layout->addSpacing(4);

    for (const ToolEntry& entry : TOOLS) {
        const QString name = entry.name;
        auto* button = new ToolButton(name, entry.tooltip, this);
        // The name is captured by value because the loop's variable is gone by the time a click
        // arrives.
        connect(button, &QPushButton::clicked, this, [this, name] { _on_tool_clicked(name); });
        _buttons.emplace_back(name, button);
        layout->addWidget(button);
    }
    // This has to come after the loop, as it walks _buttons. It emits no tool_selected, so the
    // starting tool is shown but not announced.
    set_active_tool("arrow");
    layout->addStretch(1);

    _zoom_label = new QLabel("100%", this);
    _zoom_label->setObjectName("zoom_label");
    _zoom_label->setFixedWidth(48);
    _zoom_label->setAlignment(Qt::AlignCenter);
    _zoom_label->setStyleSheet(ZOOM_LABEL_STYLE);
    _zoom_label->setToolTip("Zoom level (Ctrl+Scroll, Ctrl+0 fit, Ctrl+1 100%)");
    layout->addWidget(_zoom_label);
    layout->addSpacing(4);

    auto* save = make_button("Save", "save_button", QSize(60, 30), SAVE_STYLE, this);
    connect(save, &QPushButton::clicked, this, &AnnotationToolbar::save_clicked);
    layout->addWidget(save);
    layout->addSpacing(4);

    auto* upload = make_button("Upload", "upload_button", QSize(80, 30), UPLOAD_STYLE, this);
    connect(upload, &QPushButton::clicked, this, &AnnotationToolbar::upload_clicked);
    layout->addWidget(upload);
    layout->addSpacing(4);

    _menu_btn =
        make_button(QString(QChar(0x2261)), "menu_button", QSize(30, 30), MENU_BUTTON_STYLE, this);
    _build_menu();
    layout->addWidget(_menu_btn);
}

AnnotationToolbar::~AnnotationToolbar() = default;

// Returns null for a name that has no button, so callers must test the result before using it.
ToolButton* AnnotationToolbar::button(const QString& name) const {
    for (const auto& [tool, button] : _buttons)
        if (tool == name) return button;
    return nullptr;
}

// Checks the button whose name matches and unchecks the others, so at most one tool shows as
// active; an unknown name leaves none checked. It does not emit tool_selected, so code that
// switches tools by key or after a crop has to set the canvas's tool itself.
void AnnotationToolbar::set_active_tool(const QString& name) {
    for (const auto& [tool, button] : _buttons)
        button->set_active(tool == name);
}

void AnnotationToolbar::set_zoom_level(double zoom) {
    // Truncated, not rounded; the small allowance keeps 0.57 (56.999... in binary) at 57.
    const double percent = zoom * 100.0;
    // A zoom of 0.578 gives 57.8 and shows as 57%. The ceil branch makes a negative value drop its
    // fraction towards zero in the same way.
    const double whole = percent >= 0 ? std::floor(percent + 1e-9) : std::ceil(percent - 1e-9);
    _zoom_label->setText(QString::number(static_cast<long long>(whole)) + "%");
}

// The buttons are brought up to date before the signal goes out, so a slot that reads the checked
// button finds the new tool.
void AnnotationToolbar::_on_tool_clicked(const QString& name) {
    set_active_tool(name);
    emit tool_selected(name);
}

// Opens the picker above the swatch with a gap of 4 pixels: a swatch top at 900 and a hinted
// height of 200 put the picker's top at 696. The hint is used because a popup that has not been
// shown yet has no settled size. The position is in screen coordinates, hence mapToGlobal.
void AnnotationToolbar::_show_picker() {
    const QPoint corner = _swatch->mapToGlobal(QPoint(0, 0));
    _picker->move(corner.x(), corner.y() - _picker->sizeHint().height() - 4);
    _picker->show();
}

void AnnotationToolbar::_on_color_selected(const QColor& color) {
    // The stored colour and the swatch change before the signal, so slots see the toolbar already
    // in its new state.
    _current_color = color;
    _swatch->set_color(color);
    emit color_changed(color);
}

void AnnotationToolbar::_on_slider_changed(int position) {
    // The position is used as an index just below, so a value outside the presets is dropped
    // without a signal.
    if (position < 0 || position >= int(WIDTH_PRESETS.size())) return;
    emit width_changed(WIDTH_PRESETS[position]);
}
