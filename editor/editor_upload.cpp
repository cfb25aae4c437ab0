// Uploads: the picture is encoded here, the transfer runs on a detached worker thread, and the
// result comes back to the user-interface thread as _upload_done.
#include "editor/editor.h"

#include "base/log.h"
#include "base/worker.h"
#include "canvas/canvas.h"
#include "dialogs/preference_values.h"
#include "dialogs/upload_config_dialog.h"
#include "settings/settings.h"
#include "upload/notification.h"
#include "upload/upload_backends.h"
#include "upload/upload_presenter.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <system_error>
#include <thread>

namespace {

// The two switches of the preferences, read when the result arrives.
UploadPresentation upload_presentation() {
    const SettingsRecord settings = load_settings();
    return {preference_switch(settings, "auto_copy_url"),
            preference_switch(settings, "show_notifications")};
}

// Runs on the user-interface thread when a worker's result arrives. The window may have been
// closed meanwhile (a closed window lingers until its deferred deletion runs), but the file has
// reached the server all the same: the outcome is then shown without the window, and only this
// upload's own toast goes. The guards are only ever read on this thread.
void deliver_result(const QPointer<EditorWindow>& window, const QPointer<QWidget>& uploading,
                    const UploadResult& result) {
    const QString url = QString::fromStdString(result.url);
    const QString error = QString::fromStdString(result.error);
    const int elapsed_ms = static_cast<int>(result.elapsed_ms);
    if (window && !window->is_closed()) {
        emit window->_upload_done(result.success, url, error, elapsed_ms);
        return;
    }
    QList<QPointer<QWidget>> toasts{uploading};
    present_upload_result(result.success, url, error, elapsed_ms, toasts, upload_presentation());
}

} // namespace

void EditorWindow::_open_upload_settings() {
    run_upload_config_dialog(this);
}

void EditorWindow::_upload() {
    const SettingsRecord settings = load_settings();
    const std::optional<SettingsRecord> server = get_active_server(settings);
    if (!server) {
        // The user configures one instead; nothing is uploaded when the dialog closes.
        _open_upload_settings();
        return;
    }
    // With notifications off no "Uploading..." toast is shown; a failure still is.
    const QPointer<QWidget> uploading =
        preference_switch(settings, "show_notifications") ? show_uploading() : nullptr;
    if (uploading) _toasts.append(uploading);

    // Encoded here: the worker never reads a widget.
    const QByteArray bytes = canvas->render_to_bytes(QStringLiteral("PNG"));
    if (bytes.isEmpty()) {
        // Under memory pressure a large picture may not render; nothing is sent.
        qCWarning(lc_editor) << "render_to_bytes returned no data for the upload";
        _on_upload_result(false, {}, QStringLiteral("Could not render the picture for upload"), 0);
        return;
    }
    const QPointer<EditorWindow> self(this);
    try {
        std::thread([record = *server, bytes, self, uploading] {
            run_worker_guarded(QStringLiteral("upload worker"), [&] {
                UploadResult result = upload(record, bytes, "png");
                // The application lives until the process ends; the window may not.
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(
                        app, [self, uploading, result] { deliver_result(self, uploading, result); },
                        Qt::QueuedConnection);
            });
        }).detach();
    } catch (const std::system_error& error) {
        // No thread to be had: reported like any failed upload, not left spinning.
        qCWarning(lc_editor).noquote()
            << "Upload worker could not start" << describe_exception(error);
        _on_upload_result(false, {}, QStringLiteral("Could not start the upload: ") + error.what(),
                          0);
    }
}

void EditorWindow::_on_upload_result(bool success, const QString& url, const QString& error,
                                     int elapsed_ms) {
    if (present_upload_result(success, url, error, elapsed_ms, _toasts, upload_presentation()))
        _show_feedback_title(QStringLiteral("↑ Uploaded! — "), 2000);
}
