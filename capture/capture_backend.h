#pragma once
// Where a capture's picture comes from. Each request ends in exactly one outcome: a picture, a
// silent cancel, or a failure with a reason a user can read. The direct grab (X11, Windows)
// answers at once; the desktop portal of a Wayland session answers later, on the event loop.

#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

struct CaptureOutcome {
    enum class Kind { picture, cancelled, failed };
    Kind kind = Kind::failed;
    QPixmap picture;
    QString error;

    static CaptureOutcome of(const QPixmap& picture) { return {Kind::picture, picture, {}}; }
    static CaptureOutcome cancel() { return {Kind::cancelled, {}, {}}; }
    static CaptureOutcome failure(const QString& reason) { return {Kind::failed, {}, reason}; }
};

class CaptureBackend {
public:
    virtual ~CaptureBackend() = default;
    virtual QString name() const = 0;
    // Calls `done` once, perhaps before returning. A request made while an earlier one is still
    // pending is ignored (and logged): `done` is then never called.
    virtual void request(std::function<void(const CaptureOutcome&)> done) = 0;
};

// What the choice of backend depends on, read from the process's surroundings.
struct CaptureEnvironment {
    bool x_connection = false;     // the application runs on an X connection (xcb)
    bool wayland_session = false;  // WAYLAND_DISPLAY, XDG_SESSION_TYPE=wayland or a wayland QPA
    bool portal_available = false; // org.freedesktop.portal.Desktop is on the session bus
    QString forced;                // KESTROVA_CAPTURE_BACKEND: "direct" or "portal"
};

enum class CaptureBackendKind { direct, portal };

// An X connection inside a Wayland session is Xwayland, whose root window holds no picture of
// the native windows: the portal takes the picture there whenever it is offered.
CaptureBackendKind choose_capture_backend(const CaptureEnvironment& environment);
CaptureEnvironment current_capture_environment();
std::unique_ptr<CaptureBackend> make_capture_backend(CaptureBackendKind kind,
                                                     const CaptureEnvironment& environment);

// True when every pixel is black: what an X server without a picture of the screen (Xwayland)
// hands out instead of failing.
bool is_uniformly_black(const QImage& image);
