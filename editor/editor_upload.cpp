// Uploads: the picture is encoded here, the transfer runs on a detached worker thread, and the
// result comes back to the user-interface thread as _upload_done.
#include "editor/editor.h"

#include "base/worker.h"
#include "base/log.h"
#include "canvas/canvas.h"
#include "dialogs/upload_config_dialog.h"
#include "dialogs/preference_values.h"
#include "settings/settings.h"
#include "upload/notification.h"
#include "upload/upload_backends.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>

#include <system_error>
#include <thread>

namespace {

// Runs on the user-interface thread when a worker's result arrives. The window may have been
// closed meanwhile, and a closed window lingers until its deferred deletion runs; the guard is
// only ever read on this thread.
void deliver_result(const QPointer<EditorWindow>& window, const UploadResult& result) {
    if (!window || window->is_closed()) return;
    emit window->_upload_done(result.success, QString::fromStdString(result.url),
                              QString::fromStdString(result.error),
                              static_cast<int>(result.elapsed_ms));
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
    if (preference_switch(settings, "show_notifications")) _toasts.append(show_uploading());

    // Encoded here: the worker never reads a widget.
    const QByteArray bytes = canvas->render_to_bytes(QStringLiteral("PNG"));
    const QPointer<EditorWindow> self(this);
    try {
        std::thread([record = *server, bytes, self] {
            run_worker_guarded(QStringLiteral("upload worker"), [&] {
                UploadResult result = upload(record, bytes, "png");
                // The application lives until the process ends; the window may not.
                if (QCoreApplication* app = QCoreApplication::instance())
                    QMetaObject::invokeMethod(
                        app, [self, result] { deliver_result(self, result); },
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
    for (const QPointer<QWidget>& toast : std::as_const(_toasts)) {
        if (!toast) continue;
        toast->close();
        toast->deleteLater();
    }
    _toasts.clear();

    if (!success) {
        _toasts.append(show_upload_error(error));
        return;
    }
    // A failure above is always shown; these two switches govern only a success.
    const SettingsRecord settings = load_settings();
    const bool copy_url = preference_switch(settings, "auto_copy_url");
    if (copy_url) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(url);
        else
            qCWarning(lc_editor) << "Failed to copy URL to clipboard";
    }
    if (preference_switch(settings, "show_notifications"))
        _toasts.append(show_upload_success(url, elapsed_ms, copy_url));
    _show_feedback_title(QStringLiteral("↑ Uploaded! — "), 2000);
}
