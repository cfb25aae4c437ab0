/*
 * Lets the user choose a colour from a grid of swatches or a colour dialog. Both ways end in
 * _pick, which emits color_selected once and hides the popup; its owner can show it again.
 */
#include "editor/color_picker_popup.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

ColorSwatch::ColorSwatch(const QColor& color, int size, QWidget* parent)
    : QWidget(parent), color(color) {
    setFixedSize(size, size);
    setCursor(Qt::PointingHandCursor);
}

void ColorSwatch::set_color(const QColor& new_color) {
    color = new_color;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    // `color` is public, but assigning it directly does not repaint; set_color also asks for the
    // update.
    p.setBrush(color);
    // Inset by one pixel on each side so that the outline is not cut off at the widget's edge.
    p.drawRoundedRect(1, 1, width() - 2, height() - 2, 3, 3);
}

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit clicked();
}

ColorPickerPopup::ColorPickerPopup() : QFrame(nullptr, Qt::Popup) {
    setObjectName("color_picker");
    // Only the popup's own frame: the custom colour dialog has the popup as its parent, and its
    // labels are frames too.
    setStyleSheet("ColorPickerPopup{background:#3a3a3a;border:1px solid #555;border-radius:6px;"
                  "padding:8px;}");

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);
    layout->setContentsMargins(10, 10, 10, 10);

    auto* grid = new QGridLayout;
    grid->setSpacing(5);
    for (int i = 0; i < int(COLORS.size()); ++i) {
        auto* swatch = new ColorSwatch(COLORS[i], 34, this);
        swatch->setObjectName(QString("swatch_%1").arg(i));
        // Captures the index by value, as `i` is gone when the click comes.
        connect(swatch, &ColorSwatch::clicked, this, [this, i] { _pick(COLORS[i]); });
        // Swatch 7 goes to row 7 / 5 = 1, column 7 % 5 = 2.
        grid->addWidget(swatch, i / 5, i % 5);
    }
    layout->addLayout(grid);

    auto* custom = new QPushButton("Custom...", this);
    custom->setObjectName("custom_color_button");
    custom->setStyleSheet("QPushButton{background:#555;color:#ccc;border:none;border-radius:4px;"
                          "padding:5px 10px;font-size:11px;}"
                          "QPushButton:hover{background:#666;}");
    connect(custom, &QPushButton::clicked, this, &ColorPickerPopup::_pick_custom);
    layout->addWidget(custom);
}

// Listeners connected directly run before the popup hides.
void ColorPickerPopup::_pick(const QColor& color) {
    emit color_selected(color);
    hide();
}

void ColorPickerPopup::_pick_custom() {
    const QColor color = QColorDialog::getColor(Qt::white, this);
    // Cancelling the dialog gives an invalid colour, and then nothing is emitted.
    if (color.isValid()) _pick(color);
}
