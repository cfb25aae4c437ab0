/*
 * Decides where a capture's picture comes from and supplies the direct grab. The session's facts
 * are gathered first, the choice is then made from those facts alone, and a backend is built for
 * the result. Building can still end at the direct grab when no portal backend can be made. The
 * direct backend answers through its callback before the request returns, and it turns an unusable
 * picture into a failure with a readable reason.
 */
#include "capture/capture_backend.h"

#include "base/log.h"
#include "base/session.h"
#include "capture/capture.h"
#include "capture/capture_portal.h"

#include <QGuiApplication>
#include <QImage>

namespace {

// The direct grab of the desktop (X11 or GDI), finished before request() returns.
class DirectCaptureBackend : public CaptureBackend {
public:
    explicit DirectCaptureBackend(bool wayland_session) : _wayland_session(wayland_session) {}
    QString name() const override { return QStringLiteral("direct"); }
    void request(std::function<void(const CaptureOutcome&)> done) override {
        // Runs the whole grab on the calling thread. Each path below calls `done` once and then
        // leaves.
        const QPixmap picture = capture_screen();
        if (picture.isNull()) {
            done(CaptureOutcome::failure(QStringLiteral("the screen could not be read")));
            return;
        }
        // A black desktop is a real picture on X11; under Xwayland it means the server had none.
        if (_wayland_session && is_uniformly_black(picture.toImage())) {
            done(CaptureOutcome::failure(QStringLiteral(
                "this Wayland session gives no picture of the screen without the desktop portal")));
            return;
        }
        done(CaptureOutcome::of(picture));
    }

private:
    bool _wayland_session;
};

} // namespace

// A null image counts as black. The scan stops at the first coloured pixel, so only a truly black
// picture is read to its end.
bool is_uniformly_black(const QImage& source) {
    if (source.isNull()) return true;
    const QImage image =
        source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
            ? source
            : source.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        // The mask leaves out the top byte: an opaque black pixel is 0xff000000 and must still
        // count as black.
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xffffff) != 0) return false;
    }
    return true;
}

// A forced choice wins before the session is looked at, so "portal" is returned even when
// portal_available is false.
CaptureBackendKind choose_capture_backend(const CaptureEnvironment& environment) {
    if (environment.forced == QLatin1String("direct")) return CaptureBackendKind::direct;
    if (environment.forced == QLatin1String("portal")) return CaptureBackendKind::portal;
    if (environment.wayland_session && environment.portal_available)
        return CaptureBackendKind::portal;
    return CaptureBackendKind::direct;
}

// A false portal_available may only mean that the bus was not asked.
CaptureEnvironment current_capture_environment() {
    CaptureEnvironment environment;
    environment.x_connection = QGuiApplication::platformName() == QLatin1String("xcb");
    environment.wayland_session = is_wayland_session();
    environment.forced = qEnvironmentVariable("KESTROVA_CAPTURE_BACKEND");
    if (!environment.forced.isEmpty() && environment.forced != QLatin1String("direct") &&
        environment.forced != QLatin1String("portal")) {
        qCWarning(lc_kestrova).noquote()
            << "KESTROVA_CAPTURE_BACKEND names no capture backend:" << environment.forced;
        // With the unknown value cleared, the choice falls back to the automatic rules. The
        // comparison is case-sensitive, so "Portal" ends up here too.
        environment.forced.clear();
    }
    // Asking the bus costs a round trip; only a Wayland session or a forced choice needs it.
    if (environment.wayland_session || environment.forced == QLatin1String("portal"))
        environment.portal_available = portal_screenshot_available();
    return environment;
}

std::unique_ptr<CaptureBackend> make_capture_backend(CaptureBackendKind kind,
                                                     const CaptureEnvironment& environment) {
    // A null result from make_portal_backend falls through to the direct grab, which is told about
    // the Wayland session so that it still rejects a black picture.
    if (kind == CaptureBackendKind::portal)
        if (std::unique_ptr<CaptureBackend> portal = make_portal_backend()) return portal;
    return std::make_unique<DirectCaptureBackend>(environment.wayland_session);
}
