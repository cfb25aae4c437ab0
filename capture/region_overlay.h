#pragma once
// A region capture over every screen: one RegionSelector window per screen, each showing its own
// part of the grab, and one selection in desktop coordinates that a drag may carry from one
// screen to another. Emits exactly one of region_selected or cancelled for the whole group, then
// hides every window. The owner deletes the overlay, which deletes its windows.

#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>

#include <optional>
#include <vector>

class QScreen;
class RegionSelector;

// Where each screen lies in a grab of size `picture`: one rectangle per screen in the order
// given, or nothing when the grab does not show these screens side by side as they are placed
// (a grab of the primary screen alone, say); then one window must show the whole picture.
std::optional<std::vector<QRect>> screen_parts(const QList<QScreen*>& screens,
                                               const QSize& picture);

class RegionOverlay : public QObject {
    Q_OBJECT
public:
    RegionOverlay(const QPixmap& screenshot, const QList<QScreen*>& screens);
    ~RegionOverlay() override;

    void show();
    // The windows, the primary screen's first; empty once the overlay has finished.
    QList<RegionSelector*> windows() const;
    // The selection in global (desktop) coordinates of the screens' windows, clipped to them.
    QRect selection() const;
    // The part of the picture a release now would hand on.
    QRect picture_selection() const;
    QString size_label() const;
    bool finished() const { return _finished; }

signals:
    void region_selected(const QPixmap& region);
    void cancelled();

private:
    friend class RegionSelector;
    void _press(const QPoint& global);
    void _move(const QPoint& global);
    void _release(const QPoint& global);
    void _cancel();
    void _finish();
    void _sync_windows();

    QPixmap _picture;
    QList<QPointer<RegionSelector>> _windows;
    std::optional<QPoint> _origin;
    std::optional<QPoint> _current;
    bool _selecting = false;
    bool _finished = false;
};
