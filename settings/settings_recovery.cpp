/*
 * Keeps the bytes of a settings file that does not parse, and deletes stale temporary files of
 * saves. Loads and saves share one copy routine, which reuses an identical earlier copy, so a load
 * followed by a save adds no second one. They differ on failure: a load logs it and posts a
 * notice, while a save gets an exception.
 */
#include "settings/settings_recovery.h"

#include "settings/new_file.h"
#include "settings/settings.h"
#include "settings/settings_lock.h"
#include "settings/settings_merge.h"
#include "settings/settings_notice.h"
#include "settings/warn_once.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

namespace {

constexpr int MAX_COPIES_PER_SECOND = 100;

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The name of the copy that holds `bytes`: an earlier copy of the same bytes, or a new one that
// never takes the place of another. Empty when none can be written.
QString keep_copy(const QByteArray& bytes) {
    // Taken before the search, so that no other holder of the lock can add the same copy between
    // the search and the write.
    SettingsLock lock;
    const QDir folder(app_data_dir());
    const QString base = QFileInfo(SETTINGS_PATH()).fileName() + QStringLiteral(".broken-");
    for (const QString& name : folder.entryList({base + QLatin1Char('*')}, QDir::Files))
        if (read_file(folder.filePath(name)) == bytes) return name;
    const QString stamp =
        base + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // The first try has the bare time stamp, later ones end in -2 up to -100. A failed write gives
    // up at once; a result that is neither written nor failed moves on to the next number.
    for (int n = 1; n <= MAX_COPIES_PER_SECOND; ++n) {
        const QString name = n == 1 ? stamp : stamp + QStringLiteral("-%1").arg(n);
        const NewFile written = write_new_file(folder.filePath(name), bytes);
        if (written == NewFile::written) return name;
        if (written == NewFile::failed) return {};
    }
    return {};
}

} // namespace

void note_unreadable_settings_file(const QByteArray& bytes, const QString& problem) {
    const QString path = QDir::toNativeSeparators(SETTINGS_PATH());
    warn_once(
        QStringLiteral("%1 cannot be read (%2); the default settings stand").arg(path, problem));
    QString copy;
    // An exception leaves the name empty, so it ends in the same notice as a failed write.
    try {
        copy = keep_copy(bytes);
    } catch (const SettingsError& error) {
        warn_once(QString::fromLocal8Bit(error.what()));
    }
    if (copy.isEmpty()) {
        warn_once(QStringLiteral("No copy of %1 can be kept; it is not written over").arg(path));
        post_settings_notice(QStringLiteral("Your settings file could not be read, and no copy "
                                            "of it could be kept; Kestrova started with default "
                                            "settings and will not change the file."));
        return;
    }
    warn_once(QStringLiteral("%1 is kept as %2").arg(path, copy));
    post_settings_notice(QStringLiteral("Your settings file could not be read and was kept as %1; "
                                        "Kestrova started with default settings.")
                             .arg(copy));
}

void keep_unreadable_settings_file() {
    QFile file(SETTINGS_PATH());
    if (!file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    // Judges the bytes on disk now, not those an earlier load saw.
    if (!parse_settings_file(bytes).problem) return;
    if (keep_copy(bytes).isEmpty())
        throw SettingsError("cannot write " + SETTINGS_PATH().toStdString() +
                            ": it cannot be read, and no copy of it can be kept");
}

void remove_save_leftovers() {
    // The ? in the globs below matches any character, so this narrows them to letters and digits:
    // settings.json.aB3xY9 matches, settings.json.a-b_cd does not. The kept copies have more than
    // six characters after the dot and match neither.
    static const QRegularExpression leftover(
        QStringLiteral("^(settings\\.json|master\\.key)\\.[A-Za-z0-9]{6}$"));
    const QDir folder(app_data_dir());
    const QDateTime old_enough = QDateTime::currentDateTimeUtc().addSecs(-SAVE_LEFTOVER_AGE_S);
    const QFileInfoList entries = folder.entryInfoList(
        {QStringLiteral("settings.json.??????"), QStringLiteral("master.key.??????")},
        QDir::Files | QDir::Hidden);
    for (const QFileInfo& entry : entries)
        if (leftover.match(entry.fileName()).hasMatch() &&
            entry.lastModified().toUTC() < old_enough)
            QFile::remove(entry.filePath());
}
