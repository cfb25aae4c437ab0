#pragma once
// How the outcome of one upload reaches the user, whether or not the window that started it is
// still open: the toasts shown for it go, the link goes to the clipboard, a result toast comes.
// Every upload result is shown through here, so what the user is told stays the same everywhere.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

// Closes every toast in `toasts` that still exists and empties the list. Then:
// - success with a link: the link goes to the clipboard and the success toast shows it;
// - success without a link (no URL prefix for the server): the success toast says so and the
//   clipboard is left alone;
// - failure: the error toast shows `error`; the clipboard is left alone.
// A "link" that is not a clean http(s) address never reaches the clipboard; it is shown as a
// failure. The toast shown is appended to `toasts`. Returns true when the upload succeeded.
// `presentation` carries the user's switches: without copy_link a link stays off the clipboard
// (the toast still shows it); without show_success no success toast appears. A failure is shown
// whatever they say.
struct UploadPresentation {
    bool copy_link = true;
    bool show_success = true;
};
bool present_upload_result(bool success, const QString& url, const QString& error, int elapsed_ms,
                           QList<QPointer<QWidget>>& toasts,
                           const UploadPresentation& presentation = {});
