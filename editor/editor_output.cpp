// Copying the annotated picture to the clipboard and saving it to a file.
#include "editor/editor.h"

#include "base/log.h"
#include "canvas/canvas.h"
#include "settings/settings.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>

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

void EditorWindow::_save() {
    const SettingsRecord settings = load_settings();
    const QString default_dir = QDir(QDir::homePath()).filePath(QStringLiteral("Desktop"));
    const QString folder =
        QString::fromStdString(json_string(settings, "save_dir", default_dir.toStdString()));
    const QString ext = json_string(settings, "image_format", "png") == "jpg"
                            ? QStringLiteral("jpg")
                            : QStringLiteral("png");
    const QString name =
        QStringLiteral("Kestrova ") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")) +
        QLatin1Char('.') + ext;
    const QString suggested = QDir(folder).filePath(name);

    const QString path =
        save_path_chooser
            ? save_path_chooser(this, suggested)
            : QFileDialog::getSaveFileName(this, QStringLiteral("Save Screenshot"), suggested,
                                           QStringLiteral("PNG (*.png);;JPEG (*.jpg)"));
    if (path.isEmpty()) return;

    const QString lower = path.toLower();
    const bool jpeg =
        lower.endsWith(QLatin1String(".jpg")) || lower.endsWith(QLatin1String(".jpeg"));
    const QString fmt = jpeg ? QStringLiteral("JPEG") : QStringLiteral("PNG");
    const int quality = jpeg ? static_cast<int>(json_int(settings, "jpeg_quality", 92)) : -1;
    // A write that fails (folder gone, disk full, no permission) must not look like a save.
    if (!canvas->save_to_file(path, fmt, quality)) {
        qCWarning(lc_editor).noquote() << "save_to_file failed:" << path;
        _show_feedback_title(QStringLiteral("✗ Save failed — "), 2000);
    }
}
