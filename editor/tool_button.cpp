/*
 * Builds one toolbar button, with its icon and object name both taken from the tool name, and
 * keeps its checked state and its style sheet in step through set_active.
 */
#include "editor/tool_button.h"

namespace {
const char* const INACTIVE_STYLE =
    "QPushButton{background:transparent;border:none;border-radius:4px;}"
    "QPushButton:hover{background:#444;}";
const char* const ACTIVE_STYLE = "QPushButton{background:#0078d4;border:none;border-radius:4px;}"
                                 "QPushButton:hover{background:#1a8ae6;}";
} // namespace

ToolButton::ToolButton(const QString& tool_name, const QString& tooltip, QWidget* parent)
    : QPushButton(parent), tool_name(tool_name) {
    setObjectName("tool_" + tool_name);
    setFixedSize(36, 36);
    setIcon(_make_tool_icon(tool_name));
    setIconSize(QSize(22, 22));
    setToolTip(tooltip);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    set_active(false);
}

void ToolButton::set_active(bool active) {
    // A click has already toggled a checkable button, so clicking the active tool leaves it
    // unchecked until this call checks it again.
    setChecked(active);
    setStyleSheet(active ? ACTIVE_STYLE : INACTIVE_STYLE);
}
