// The controller's captures: the region overlay, the full-screen grab and opening editors.
#include "app/controller.h"

#include "base/log.h"
#include "capture/capture_backend.h"
#include "capture/region_overlay.h"
#include "capture/region_selector.h"
#include "dialogs/preference_values.h"
#include "editor/editor.h"
#include "settings/settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTimer>

#include <stdexcept>

namespace {

constexpr int FULLSCREEN_DELAY_MS = 150;
constexpr int AUTO_UPLOAD_DELAY_MS = 200;
constexpr int CAPTURE_FAILURE_SHOWN_MS = 5000;

// The raw capture, not the editor's rendering, as an opaque 32-bit image.
void copy_capture_to_clipboard(const QPixmap& image) {
    try {
        const QImage opaque = image.toImage().convertToFormat(QImage::Format_RGB32);
        if (opaque.isNull()) throw std::runtime_error("the capture could not be converted");
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw std::runtime_error("no clipboard");
        clipboard->setImage(opaque);
    } catch (...) {
        qCWarning(lc_kestrova).noquote() << "Auto-copy screenshot to clipboard failed\n"
                                         << describe_current_exception();
    }
}

} // namespace

void Kestrova::capture_region() {
    _start_region_capture(false);
}

void Kestrova::capture_upload_region() {
    _start_region_capture(true);
}

void Kestrova::capture_fullscreen() {
    QTimer::singleShot(FULLSCREEN_DELAY_MS, this, [this] {
        _auto_upload = false;
        _capture().request([this](const CaptureOutcome& outcome) {
            // The editor keeps a copy of its own: the grab's pixels are the capture's buffer,
            // which the next capture can only reuse once nobody holds it.
            if (outcome.kind == CaptureOutcome::Kind::picture) _open_editor(outcome.picture.copy());
            if (outcome.kind == CaptureOutcome::Kind::failed)
                _report_capture_failure(outcome.error);
        });
    });
}

void Kestrova::_start_region_capture(bool auto_upload) {
    _auto_upload = auto_upload;
    // Grabbed before the earlier overlay goes: a capture shows the screen as it is now.
    _capture().request([this](const CaptureOutcome& outcome) {
        if (outcome.kind == CaptureOutcome::Kind::picture) {
            _show_overlay(outcome.picture);
            return;
        }
        _auto_upload = false;
        if (outcome.kind == CaptureOutcome::Kind::failed) _report_capture_failure(outcome.error);
    });
}

void Kestrova::_show_overlay(const QPixmap& shot) {
    if (RegionOverlay* previous = _overlay.data()) {
        previous->disconnect(this);
        previous->deleteLater();
    }
    auto* overlay = new RegionOverlay(shot, QGuiApplication::screens());
    _overlay = overlay;
    connect(overlay, &RegionOverlay::region_selected, this, [this](const QPixmap& region) {
        // The overlay holds the whole grab at full and at screen size; it is done with.
        if (RegionOverlay* done = _overlay.data()) done->deleteLater();
        _overlay = nullptr;
        _open_editor(region);
    });
    connect(overlay, &RegionOverlay::cancelled, this, &Kestrova::_on_region_cancelled);
    // A cancelled overlay leaves its copies of the grab free in the heap as an editor does.
    connect(overlay, &QObject::destroyed, this, [this] { _memory_release.start(); });
    overlay->show();
}

CaptureBackend& Kestrova::_capture() {
    if (!_capture_backend) {
        const CaptureEnvironment environment = current_capture_environment();
        _capture_backend = make_capture_backend(choose_capture_backend(environment), environment);
    }
    return *_capture_backend;
}

void Kestrova::_report_capture_failure(const QString& reason) {
    const QString message = QStringLiteral("Could not capture the screen: ") + reason;
    qCWarning(lc_kestrova).noquote() << message;
    if (tray)
        tray->showMessage(QStringLiteral("Kestrova"), message, QSystemTrayIcon::Warning,
                          CAPTURE_FAILURE_SHOWN_MS);
}

void Kestrova::_on_region_cancelled() {
    if (RegionOverlay* done = _overlay.data()) done->deleteLater();
    _overlay = nullptr;
}

EditorWindow* Kestrova::open_editor(const QPixmap& image) {
    auto* editor = new EditorWindow(image);
    connect(editor, &QObject::destroyed, this, [this, editor] {
        editors.removeAll(editor);
        _memory_release.start();
    });
    editors.append(editor);
    editor->show();
    editor->raise();
    editor->activateWindow();
    return editor;
}

void Kestrova::_open_editor(const QPixmap& image) {
    EditorWindow* editor = open_editor(image);

    if (preference_switch(load_settings(), "auto_copy_screenshot"))
        QTimer::singleShot(0, this, [image] { copy_capture_to_clipboard(image); });

    if (_auto_upload) {
        _auto_upload = false;
        QTimer::singleShot(AUTO_UPLOAD_DELAY_MS, editor, [editor] { editor->_upload(); });
    }
}

RegionSelector* Kestrova::selector() const {
    const RegionOverlay* overlay = _overlay.data();
    return overlay ? overlay->windows().value(0) : nullptr;
}
