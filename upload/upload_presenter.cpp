/*
 * Shows the user how one upload ended. Old toasts are cleared first; then a link that
 * web_link_problem objects to turns the success into a failure. Only after that test does the link
 * reach the clipboard and a new toast appear.
 */
#include "upload/upload_presenter.h"

#include "base/log.h"
#include "upload/notification.h"
#include "upload/web_link.h"

#include <QClipboard>
#include <QGuiApplication>

bool present_upload_result(bool success, const QString& url, const QString& error, int elapsed_ms,
                           QList<QPointer<QWidget>>& toasts,
                           const UploadPresentation& presentation) {
    for (const QPointer<QWidget>& toast : std::as_const(toasts)) {
        // A QPointer becomes null once its widget is destroyed, so toasts already gone are
        // skipped.
        if (!toast) continue;
        toast->close();
        toast->deleteLater();
    }
    toasts.clear();

    QString failure = error;
    // An empty link is an allowed success and skips the test.
    if (success && !url.isEmpty()) {
        // The backends check their links; this guards the clipboard against any other source.
        if (const std::string problem = web_link_problem(url.toStdString()); !problem.empty()) {
            success = false;
            failure = QStringLiteral("The link ") + QString::fromStdString(problem);
        }
    }
    if (!success) {
        toasts.append(show_upload_error(failure));
        return false;
    }
    const bool copied = !url.isEmpty() && presentation.copy_link;
    if (copied) {
        if (QClipboard* clipboard = QGuiApplication::clipboard())
            clipboard->setText(url);
        else
            qCWarning(lc_editor) << "Failed to copy URL to clipboard";
    }
    if (presentation.show_success) toasts.append(show_upload_success(url, elapsed_ms, copied));
    return true;
}
