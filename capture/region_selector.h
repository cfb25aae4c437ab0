#pragma once
// The full-screen overlay of a region capture: the grabbed picture, dimmed, on which the user
// drags a rectangle. It hands on the rectangle cut out of the full-resolution picture, or
// gives up; either way exactly one signal per use, then it hides itself.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

class RegionSelector : public QWidget {
    Q_OBJECT
public:
    // `screenshot` at physical resolution (device pixel ratio 1). The caller connects the
    // signals and calls showFullScreen().
    explicit RegionSelector(const QPixmap& screenshot);

    QPixmap full_res;
    std::optional<QPoint> origin;
    std::optional<QPoint> current;
    bool selecting = false;
    double sx = 1.0; // picture pixels per overlay pixel, across
    double sy = 1.0; // and down
    QPixmap display; // the picture at the overlay's size
    QPixmap dimmed;  // `display` under a translucent black layer

    // The selection in overlay coordinates, clipped to the overlay; empty without a selection.
    QRect selection_rect() const;
    // The part of `full_res` a release would hand on.
    QRect picture_rect(const QRect& selection) const;
    QString size_label(const QRect& selection) const;

signals:
    void region_selected(const QPixmap& region);
    void cancelled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _finish_selected(const QPixmap& region);
    void _finish_cancelled();

    bool _finished = false;
};
