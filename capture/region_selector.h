#pragma once
// The full-screen overlay of a region capture: the grabbed picture, dimmed, on which the user
// drags a rectangle. It hands on the rectangle cut out of the full-resolution picture, or
// gives up; either way exactly one signal per use, then it hides itself.
//
// On its own a selector covers the primary screen with the whole picture scaled into it. As part
// of a RegionOverlay (capture/region_overlay.h) it covers one screen and shows that screen's own
// part of the picture at one picture pixel per device pixel; the overlay holds the selection.

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QWidget>

#include <optional>

class QFontMetrics;
class QScreen;
class RegionOverlay;

class RegionSelector : public QWidget {
    Q_OBJECT
public:
    // `screenshot` at physical resolution (device pixel ratio 1). The caller connects the
    // signals and calls showFullScreen().
    explicit RegionSelector(const QPixmap& screenshot);
    // One screen's window of `group`: `part` is where that screen lies in `screenshot`.
    RegionSelector(const QPixmap& screenshot, QScreen* screen, const QRect& part,
                   RegionOverlay* group);

    QPixmap full_res;
    std::optional<QPoint> origin;
    std::optional<QPoint> current;
    bool selecting = false;
    double sx = 1.0; // picture pixels per overlay pixel, across
    double sy = 1.0; // and down
    // The picture (or this screen's part of it) at the overlay's size; it is shown under a
    // translucent black layer, painted over it.
    QPixmap display;

    // The selection in overlay coordinates, clipped to the overlay; empty without a selection.
    QRect selection_rect() const;
    // The part of `full_res` a release would hand on, for a selection on this window alone.
    QRect picture_rect(const QRect& selection) const;
    QString size_label(const QRect& selection) const;
    // Where this window's screen lies in `full_res`.
    QRect part() const { return _part; }
    // Where the window's top-left corner lies on the desktop, in the screens' coordinates.
    QPoint corner() const;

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
    friend class RegionOverlay;
    struct Label {
        QString text;
        QRect box;
    };
    // The size label and its box, measured with `metrics`; none without a selection.
    Label _label(const QFontMetrics& metrics) const;
    // Where the selection's outline and label are painted.
    QRect _marked_area() const;
    void _finish_selected(const QPixmap& region);
    void _finish_cancelled();
    // Closes the window as part of the group's end, without a signal of its own.
    void _close_quietly();

    QRect _part;
    RegionOverlay* _group = nullptr;
    bool _finished = false;
};
