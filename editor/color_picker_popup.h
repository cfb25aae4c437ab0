#pragma once
// The toolbar's colour square and the popup grid of palette colours it opens.

#include <QColor>
#include <QFrame>
#include <QWidget>

#include <array>

// The palette, in popup order: row = index / 5, column = index % 5.
inline const std::array<QColor, 10> COLORS = {
    QColor(255, 59, 48),   QColor(0, 122, 255), QColor(255, 149, 0),  QColor(255, 255, 255),
    QColor(142, 142, 147), QColor(255, 45, 85), QColor(76, 217, 100), QColor(0, 199, 190),
    QColor(255, 204, 0),   QColor(99, 99, 102),
};

class ColorSwatch : public QWidget {
    Q_OBJECT
public:
    explicit ColorSwatch(const QColor& color, int size = 24, QWidget* parent = nullptr);

    QColor color;

    void set_color(const QColor& new_color);

signals:
    void clicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

// A top-level popup without a parent widget: its owner keeps it and deletes it.
class ColorPickerPopup : public QFrame {
    Q_OBJECT
public:
    ColorPickerPopup();

signals:
    void color_selected(const QColor& color);

private:
    void _pick(const QColor& color);
    void _pick_custom();
};
