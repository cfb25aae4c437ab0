#pragma once
// One tool's button on the toolbar, and the painter of the small tool icons it shows.

#include <QColor>
#include <QIcon>
#include <QPushButton>
#include <QString>

// A size-by-size icon of the tool's shape; blank for a name it does not know.
QIcon _make_tool_icon(const QString& tool, int size = 22,
                      const QColor& color = QColor(200, 200, 200));

class ToolButton : public QPushButton {
    Q_OBJECT
public:
    ToolButton(const QString& tool_name, const QString& tooltip, QWidget* parent = nullptr);

    QString tool_name;

    void set_active(bool active);
};
