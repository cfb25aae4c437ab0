/*
 * Finds the application icon once and shares it: get_app_icon fills APP_ICON through
 * load_app_icon, which walks icon_search_dirs in order and falls back to the painted picture.
 */
#include "base/app_icon.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPainter>
#include <QPixmap>

const QString TOOLTIP_STYLE = QStringLiteral(
    "QToolTip { background-color: #f0f0f3; color: #1a1a1e; border: 1px solid #c0c0c8; "
    "border-radius: 5px; padding: 5px 10px; font-size: 12px; font-family: 'Segoe UI'; }");

namespace {
QIcon APP_ICON;
}

QStringList icon_search_dirs() {
    QStringList dirs;
    // Tests and portable installs point at their own resource folder.
    const QString override_dir = qEnvironmentVariable("KESTROVA_RESOURCE_DIR");
    // Goes first, because load_app_icon stops at the first folder that has the file.
    if (!override_dir.isEmpty()) dirs << override_dir;
    dirs << QStringLiteral(KESTROVA_RESOURCE_DIR);
    // Without an application object Qt has no program folder to give, and the two entries would
    // become an empty path and "/resources".
    if (QCoreApplication::instance()) {
        // The portable Windows folder keeps it in resources/ beside the program.
        const QString program_dir = QCoreApplication::applicationDirPath();
        dirs << program_dir << program_dir + QStringLiteral("/resources");
    }
    return dirs;
}

QIcon paint_fallback_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 120, 255));
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    QFont font(QStringLiteral("Arial"), 16);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("K"));
    // Painting has to end before the pixmap is copied into the icon.
    painter.end();
    return QIcon(pixmap);
}

QIcon load_app_icon() {
    for (const QString& dir : icon_search_dirs()) {
        const QString path = QDir(dir).filePath(QStringLiteral("kestrova.ico"));
        if (!QFileInfo::exists(path)) continue;
        // The first existing file decides, even when it turns out unreadable.
        const QPixmap picture(path);
        if (!picture.isNull()) return QIcon(path);
        break;
    }
    return paint_fallback_icon();
}

QIcon get_app_icon() {
    // A null icon marks the cache as unfilled; the painted fallback is not null, so a missing file
    // is looked for only once.
    if (APP_ICON.isNull()) APP_ICON = load_app_icon();
    return APP_ICON;
}
