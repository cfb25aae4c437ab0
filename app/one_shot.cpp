// The one-shot captures of the command line: the picture goes to a file, the clipboard or the
// active upload server, and the process ends with a status that says how it went.
#include "app/commands.h"

#include "base/log.h"
#include "canvas/png_writer.h"
#include "capture/capture_backend.h"
#include "capture/region_overlay.h"
#include "settings/settings.h"
#include "upload/upload_backends.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

void print_error(const QString& line) {
    std::fprintf(stderr, "kestrova: %s\n", qUtf8Printable(line));
    std::fflush(stderr);
}

// The file format a --path names by its extension; empty for one that is neither.
QString format_for(const QString& path) {
    // Only the part after the last dot counts, in upper or lower case: "shot.v2.JPG" gives JPEG.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("png")) return QStringLiteral("PNG");
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return QStringLiteral("JPEG");
    return {};
}

int write_picture(const QImage& image, const QString& path) {
    const QString format = format_for(path);
    const SettingsRecord settings = load_settings();
    // Clamped before the narrowing to int, so a huge stored number cannot wrap: 250 becomes 100
    // and 0 becomes 1.
    const int quality =
        format == QLatin1String("JPEG")
            ? int(std::clamp<long long>(json_int(settings, "jpeg_quality", 92), 1, 100))
            : PNG_WRITER_DEFAULT_QUALITY;
    const QByteArray bytes = encode_picture(image, format, quality);
    if (bytes.isEmpty()) {
        print_error(QStringLiteral("could not encode the picture"));
        return EXIT_FAILED;
    }
    // Written beside the target and renamed over it: a failed write leaves no half file, and an
    // earlier file stays as it was.
    QSaveFile file(path);
    // The order matters: commit() does the rename and is reached only after each byte was
    // accepted. A QSaveFile destroyed without a commit discards its temporary file.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        print_error(QStringLiteral("could not write %1: %2").arg(path, file.errorString()));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

int upload_picture(const QImage& image) {
    const std::optional<SettingsRecord> server = get_active_server(load_settings());
    if (!server) {
        print_error(QStringLiteral("no upload server is configured (kestrova upload-settings)"));
        return EXIT_FAILED;
    }
    const QByteArray bytes = encode_png(image);
    if (bytes.isEmpty()) {
        print_error(QStringLiteral("could not encode the picture"));
        return EXIT_FAILED;
    }
    const UploadResult result = upload(*server, bytes, "png");
    if (!result.success) {
        print_error(QStringLiteral("upload failed: %1").arg(QString::fromStdString(result.error)));
        return EXIT_FAILED;
    }
    // Standard output gets nothing but the address, so a script can read it directly; errors go to
    // standard error.
    std::printf("%s\n", result.url.c_str());
    std::fflush(stdout);
    return EXIT_OK;
}

// Runs one capture from request to exit status. start() asks the backend for a picture; the
// outcome leads to _deliver(), directly or through the region overlay, or to _end() with an error.
// Backend and overlay are members because their callbacks may come after start() has returned, so
// the object must live as long as the event loop runs.
class OneShot : public QObject {
public:
    explicit OneShot(const CommandLineRequest& request) : _request(request) {}

    void start() {
        const CaptureEnvironment environment = current_capture_environment();
        _backend = make_capture_backend(choose_capture_backend(environment), environment);
        _backend->request([this](const CaptureOutcome& outcome) {
            if (outcome.kind == CaptureOutcome::Kind::cancelled)
                return _end(EXIT_FAILED, QStringLiteral("the capture was cancelled"));
            if (outcome.kind == CaptureOutcome::Kind::failed)
                return _end(EXIT_FAILED,
                            QStringLiteral("could not capture the screen: ") + outcome.error);
            if (_request.command == CommandLineRequest::Command::full)
                return _deliver(outcome.picture);
            // The overlay opens after the screen was captured, so it cannot appear in the picture
            // itself.
            _overlay = std::make_unique<RegionOverlay>(outcome.picture, QGuiApplication::screens());
            connect(_overlay.get(), &RegionOverlay::region_selected, this,
                    [this](const QPixmap& region) { _deliver(region); });
            connect(_overlay.get(), &RegionOverlay::cancelled, this, [this] {
                _end(EXIT_FAILED, QStringLiteral("the region capture was cancelled"));
            });
            _overlay->show();
        });
    }

private:
    void _deliver(const QPixmap& picture) {
        // This format has no transparency: file, upload and clipboard all get an opaque picture.
        const QImage image = picture.toImage().convertToFormat(QImage::Format_RGB32);
        // A path takes precedence: with both a path and the upload flag set, the picture is only
        // written to the file.
        if (!_request.path.isEmpty()) return _end(write_picture(image, _request.path));
        if (_request.upload) return _end(upload_picture(image));
        // The clipboard on X11 is served by its owner: the process stays until another program
        // takes the clipboard over.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setImage(image);
        // The mode is checked because X11 also reports changes of the mouse selection, which must
        // not end the process. Our own setImage() does not end it either, since we then own the
        // clipboard.
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            if (mode == QClipboard::Clipboard && !clipboard->ownsClipboard()) _end(EXIT_OK);
        });
        // Not owning the clipboard is no failure by itself; it counts as one only if no image can
        // be read back.
        if (!clipboard->ownsClipboard() && clipboard->image().isNull())
            _end(EXIT_FAILED, QStringLiteral("the clipboard did not take the picture"));
    }

    // Quits through a zero timer, so the callback that led here returns before the loop ends and
    // this object is destroyed. The timer's function holds only the status and needs nothing from
    // this object.
    void _end(int status, const QString& error = {}) {
        if (!error.isEmpty()) print_error(error);
        QTimer::singleShot(0, qApp, [status] { QCoreApplication::exit(status); });
    }

    CommandLineRequest _request;
    std::unique_ptr<CaptureBackend> _backend;
    std::unique_ptr<RegionOverlay> _overlay;
};

} // namespace

// Returns the status that _end() hands to the event loop, or the usage status without capturing
// anything. Checking the extension first spares the user a capture that could not be saved, and
// means write_picture() gets a known format.
int run_one_shot(const CommandLineRequest& request) {
    if (!request.path.isEmpty() && format_for(request.path).isEmpty()) {
        print_error(
            QStringLiteral("%1: the file name must end in .png, .jpg or .jpeg").arg(request.path));
        return EXIT_USAGE;
    }
    OneShot one_shot(request);
    // Started from inside the loop, because QCoreApplication::exit() has no effect before exec()
    // runs.
    QTimer::singleShot(0, &one_shot, [&one_shot] { one_shot.start(); });
    return QApplication::exec();
}
