#pragma once
// The strip along the bottom of every editor window: colour, stroke width, the eleven tools,
// the zoom read-out, Save, Upload and the menu. It holds no annotation state; every choice
// leaves as a signal, and the editor pushes back only the active tool and the zoom.

#include "editor/color_picker_popup.h"
#include "editor/tool_button.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <array>
#include <memory>
#include <utility>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QSlider;

inline constexpr int TOOLBAR_HEIGHT = 44;
inline constexpr const char* TOOLBAR_BG = "#2a2a2a";

struct ToolEntry {
    const char* name;
    const char* tooltip;
};
// Tool names and tips in button order; the letters are the editor's keys.
inline constexpr std::array<ToolEntry, 11> TOOLS{{
    {"arrow", "Arrow (A)"},
    {"pen", "Pen (P)"},
    {"rect", "Rectangle (R)"},
    {"line", "Line (L)"},
    {"ellipse", "Ellipse (E)"},
    {"marker", "Highlighter (M)"},
    {"text", "Text (T)"},
    {"textbold", "Bold Text (Shift+T)"},
    {"blur", "Blur (B)"},
    {"crop", "Crop (C)"},
    {"number", "Numbering (N)"},
}};

// Child object names, for the editor and the tests: "color_swatch", "size_slider",
// "zoom_label", "save_button", "upload_button", "menu_button", "toolbar_menu" (the menu's
// actions are "menu_upload_settings", "menu_preferences", "menu_copy", "menu_save_as",
// "menu_shortcuts", "menu_tutorial", "menu_version") and "tool_<name>" for each tool button.
class AnnotationToolbar : public QWidget {
    Q_OBJECT
public:
    explicit AnnotationToolbar(QWidget* parent = nullptr);
    ~AnnotationToolbar() override;

    // Marks exactly the button of `name` active, without emitting anything.
    void set_active_tool(const QString& name);
    void set_zoom_level(double zoom);

    ToolButton* button(const QString& name) const;
    ColorPickerPopup* picker() const { return _picker.get(); }
    QColor current_color() const { return _current_color; }

signals:
    void tool_selected(const QString& tool);
    void color_changed(const QColor& color);
    void width_changed(int width);
    void save_clicked();
    void upload_clicked();
    void settings_clicked();
    void preferences_clicked();
    void tutorial_clicked();
    void shortcuts_clicked();
    // The menu's "Copy to Clipboard" entry; the editor runs its own copy on it.
    void copy_clicked();

private:
    void _build_menu();
    void _on_tool_clicked(const QString& name);
    void _show_picker();
    void _on_color_selected(const QColor& color);
    void _on_slider_changed(int position);

    std::vector<std::pair<QString, ToolButton*>> _buttons;
    QColor _current_color;
    ColorSwatch* _swatch = nullptr;
    QSlider* _slider = nullptr;
    QLabel* _zoom_label = nullptr;
    QPushButton* _menu_btn = nullptr;
    std::unique_ptr<ColorPickerPopup> _picker;
};
