// The picture of a Wayland session through org.freedesktop.portal.Screenshot: one asynchronous
// request on the session bus, answered by the Request object's Response signal with the URI of
// the file the portal wrote.
#include "capture/capture_portal.h"

#include "base/log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QObject>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <QVariantMap>

namespace {

// Runs one portal screenshot at a time over the session bus and reports it through a callback.
// PortalCaptureBackend owns a single reusable PortalRequest and turns a new request away while one
// is pending. Starting stores the callback, subscribes to the Response signal, sends the call and
// arms a timer. The signal, an error reply and the timer all end in _finish, which resets the
// state and hands over the outcome. The code relies on a running Qt event loop, since nothing here
// waits.
const QString PORTAL_SERVICE = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PORTAL_PATH = QStringLiteral("/org/freedesktop/portal/desktop");
const QString SCREENSHOT_INTERFACE = QStringLiteral("org.freedesktop.portal.Screenshot");
const QString REQUEST_INTERFACE = QStringLiteral("org.freedesktop.portal.Request");
// Non-interactive: the portal answers as soon as it has written the file.
constexpr int RESPONSE_TIMEOUT_MS = 30000;

// Predicts the Request object's path from the bus name and our token, so the signal can be
// subscribed before the call is sent. A bus name of ":1.42" with token "kestrova7" gives
// ".../request/1_42/kestrova7".
QString request_path(const QString& token) {
    QString sender = QDBusConnection::sessionBus().baseService();
    sender.remove(0, 1); // the leading ':'
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// The portal writes its file where the desktop keeps screenshots or in a temporary folder; only a
// temporary copy is ours to remove.
bool in_temporary_folder(const QString& path) {
    QStringList roots = {QDir::tempPath(), QStringLiteral("/tmp")};
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty()) roots << runtime;
    // Both sides are resolved through symbolic links before they are compared. A file that does
    // not exist resolves to an empty string and so counts as not temporary.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    for (const QString& root : roots) {
        const QString r = QDir(root).canonicalPath();
        // The added slash keeps a sibling such as /tmpfoo/a.png from matching the root /tmp.
        if (!r.isEmpty() && canonical.startsWith(r + QLatin1Char('/'))) return true;
    }
    return false;
}

class PortalRequest : public QObject {
    Q_OBJECT
public:
    PortalRequest() {
        _timeout.setSingleShot(true);
        connect(&_timeout, &QTimer::timeout, this, [this] {
            _finish(CaptureOutcome::failure(
                QStringLiteral("the desktop portal did not answer within %1 s")
                    .arg(RESPONSE_TIMEOUT_MS / 1000)));
        });
    }

    // A stored callback is what marks a request as running, so `done` must not be empty:
    // on_response would drop the answer.
    bool pending() const { return bool(_done); }

    // Must not be called while pending, as it would overwrite the waiting callback. Without a
    // session bus, `done` runs before this returns.
    void start(std::function<void(const CaptureOutcome&)> done) {
        _done = std::move(done);
        _clock.start();
        if (!QDBusConnection::sessionBus().isConnected()) {
            _finish(CaptureOutcome::failure(
                QStringLiteral("there is no session bus to reach the desktop portal")));
            return;
        }
        // A fresh token gives each request its own path, so a late answer to an earlier one does
        // not arrive on the new subscription.
        const QString token =
            QStringLiteral("kestrova%1").arg(QRandomGenerator::global()->generate());
        // Subscribed before the call: the answer may come before the call's own reply.
        _subscribe(request_path(token));
        QDBusMessage call = QDBusMessage::createMethodCall(
            PORTAL_SERVICE, PORTAL_PATH, SCREENSHOT_INTERFACE, QStringLiteral("Screenshot"));
        QVariantMap options;
        options.insert(QStringLiteral("handle_token"), token);
        options.insert(QStringLiteral("interactive"), false);
        call << QString() << options;
        auto* watcher =
            new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this,
                [this](QDBusPendingCallWatcher* w) {
                    w->deleteLater();
                    // This reply only carries the Request object's path; the picture comes later
                    // with the Response signal.
                    QDBusPendingReply<QDBusObjectPath> reply = *w;
                    if (reply.isError()) {
                        _finish(CaptureOutcome::failure(
                            QStringLiteral("the desktop portal refused the screenshot (%1)")
                                .arg(reply.error().message())));
                        return;
                    }
                    // Older portals choose the path themselves.
                    const QString handle = reply.value().path();
                    // If the answer overtook this reply, _finish has already cleared _path, and
                    // subscribing now would leave a stale subscription behind.
                    if (_done && handle != _path) _subscribe(handle);
                });
        _timeout.start(RESPONSE_TIMEOUT_MS);
    }

public slots:
    // Invoked by Qt D-Bus through the SLOT strings below, so name and parameter types must match
    // them. Response 0 is success, 1 a cancel by the user, and other values, such as 2, a failure.
    void on_response(uint response, const QVariantMap& results) {
        // A signal already queued when the timer ended the request lands here and is dropped.
        if (!_done) return;
        if (response == 1) {
            _finish(CaptureOutcome::cancel());
            return;
        }
        if (response != 0) {
            _finish(CaptureOutcome::failure(
                QStringLiteral("the desktop portal could not take the screenshot (response %1)")
                    .arg(response)));
            return;
        }
        const QUrl uri(results.value(QStringLiteral("uri")).toString());
        const QString path = uri.toLocalFile();
        if (path.isEmpty()) {
            _finish(CaptureOutcome::failure(
                QStringLiteral("the desktop portal answered without a picture")));
            return;
        }
        QImageReader reader(path);
        QImage image = reader.read();
        // Removed only after reading, but before the null check, so an unreadable temporary file
        // does not stay behind either.
        if (in_temporary_folder(path)) QFile::remove(path);
        if (image.isNull()) {
            _finish(CaptureOutcome::failure(
                QStringLiteral("the desktop portal's picture could not be read (%1)")
                    .arg(reader.errorString())));
            return;
        }
        // At ratio 1.0 the logical size equals the pixel size; at 2.0 a 3840 pixel wide picture
        // would count as 1920.
        image.setDevicePixelRatio(1.0);
        qCDebug(lc_kestrova) << "portal screenshot in" << _clock.elapsed() << "ms";
        QPixmap picture = QPixmap::fromImage(std::move(image));
        picture.setDevicePixelRatio(1.0);
        _finish(CaptureOutcome::of(picture));
    }

private:
    // Keeps at most one subscription: the old path is dropped before the new one is stored,
    // because disconnecting needs the exact path that was connected.
    void _subscribe(const QString& path) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!_path.isEmpty())
            bus.disconnect(PORTAL_SERVICE, _path, REQUEST_INTERFACE, QStringLiteral("Response"),
                           this, SLOT(on_response(uint, QVariantMap)));
        _path = path;
        bus.connect(PORTAL_SERVICE, _path, REQUEST_INTERFACE, QStringLiteral("Response"), this,
                    SLOT(on_response(uint, QVariantMap)));
    }

    void _finish(const CaptureOutcome& outcome) {
        // A timer left running could later fail the next request, which shares it.
        _timeout.stop();
        if (!_path.isEmpty())
            QDBusConnection::sessionBus().disconnect(PORTAL_SERVICE, _path, REQUEST_INTERFACE,
                                                     QStringLiteral("Response"), this,
                                                     SLOT(on_response(uint, QVariantMap)));
        _path.clear();
        // The callback is taken out and the member cleared before the call, so `done` may start
        // another capture at once. The explicit null is needed because a moved-from std::function
        // has an unspecified value.
        auto done = std::move(_done);
        _done = nullptr;
        if (outcome.kind == CaptureOutcome::Kind::failed)
            qCWarning(lc_kestrova).noquote()
                << "Screen capture through the portal failed:" << outcome.error;
        if (done) done(outcome);
    }

    std::function<void(const CaptureOutcome&)> _done;
    // Path now subscribed to; empty when there is none.
    QString _path;
    QTimer _timeout;
    QElapsedTimer _clock;
};

class PortalCaptureBackend : public CaptureBackend {
public:
    QString name() const override { return QStringLiteral("portal"); }
    void request(std::function<void(const CaptureOutcome&)> done) override {
        // The running capture keeps its callback; the new `done` is discarded without being
        // called.
        if (_request.pending()) {
            qCWarning(lc_kestrova)
                << "A capture is still waiting for the desktop portal; the new one is ignored";
            return;
        }
        _request.start(std::move(done));
    }

private:
    PortalRequest _request;
};

} // namespace

bool portal_screenshot_available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    // A service that is not running still counts if the bus can start it on demand, which the
    // activatable names tell.
    if (bus.interface()->isServiceRegistered(PORTAL_SERVICE)) return true;
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(PORTAL_SERVICE);
}

// Does not check the bus itself; without one, each request reports a failure through its callback.
std::unique_ptr<CaptureBackend> make_portal_backend() {
    return std::make_unique<PortalCaptureBackend>();
}

#include "capture_portal_linux.moc"
