// Copying the annotated picture to the clipboard and saving it to a file.
#include "editor/editor.h"

#include "base/log.h"
#include "canvas/canvas.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

void EditorWindow::_copy() {
    bool ok = false;
    try {
        ok = canvas->copy_to_clipboard();
    } catch (...) {
        qCWarning(lc_editor).noquote() << "copy_to_clipboard failed\n"
                                       << describe_current_exception();
    }
    if (ok)
        _show_feedback_title(QStringLiteral("✓ Copied! — "), 1500);
    else
        _show_feedback_title(QStringLiteral("✗ Copy failed — "), 2000);
}

namespace {

const QString PNG_FILTER = QStringLiteral("PNG (*.png)");
const QString JPEG_FILTER = QStringLiteral("JPEG (*.jpg)");

// Where the dialog opens: `save_dir` (the home folder's "Desktop" when unset) if that is a
// folder; else the user's Pictures folder, else the home folder. Never the working directory,
// which a relative or empty setting would give.
QString save_folder(const SettingsRecord& settings) {
    const QString home = QDir::homePath();
    const QString configured = QString::fromStdString(json_string(
        settings, "save_dir", QDir(home).filePath(QStringLiteral("Desktop")).toStdString()));
    if (const QFileInfo info(configured); info.isAbsolute() && info.isDir()) return configured;
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (const QFileInfo info(pictures); !pictures.isEmpty() && info.isAbsolute() && info.isDir())
        return pictures;
    return home;
}

} // namespace

void EditorWindow::_save() {
    const SettingsRecord settings = load_settings();
    const bool jpg_setting = json_string(settings, "image_format", "png") == "jpg";
    const QString ext = jpg_setting ? QStringLiteral("jpg") : QStringLiteral("png");
    const QString name =
        QStringLiteral("Kestrova ") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
        QLatin1Char('.') + ext;
    const QString suggested = QDir(save_folder(settings)).filePath(name);

    QString filter = jpg_setting ? JPEG_FILTER : PNG_FILTER;
    QString path =
        save_path_chooser
            ? save_path_chooser(this, suggested, &filter)
            : QFileDialog::getSaveFileName(this, QStringLiteral("Save Screenshot"), suggested,
                                           PNG_FILTER + ";;" + JPEG_FILTER, &filter);
    if (path.isEmpty()) return;
    // A bare name gets the extension of the filter chosen, so that it holds what it says.
    if (QFileInfo(path).suffix().isEmpty()) {
        if (!path.endsWith(QLatin1Char('.'))) path += QLatin1Char('.');
        path += filter == JPEG_FILTER ? QStringLiteral("jpg") : QStringLiteral("png");
    }

    const QString lower = path.toLower();
    const bool jpeg =
        lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"));
    const QString fmt = jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
    const int quality = jpeg ? static_cast<int>(json_int(settings, "jpeg_quality", 92)) : -1;
    // A write that fails (folder gone, disk full, no permission) must not look like a save.
    if (canvas->save_to_file(path, fmt, quality)) {
        _show_feedback_title(QStringLiteral("✓ Saved — "), 1500);
    } else {
        qCWarning(lc_editor).noquote() << "save_to_file failed:" << path;
        _show_feedback_title(QStringLiteral("✗ Save failed — "), 2000);
    }
}
