/*
 * Turns the settings file into a complete record in memory and back. A load starts from the
 * defaults, lays the file over them, turns protected secrets into clear text and puts the built-in
 * server first; a write undoes the last two steps on a copy before it replaces the file. Writers
 * hold SettingsLock, and modify_settings keeps it from load to write, so a change is applied to
 * what the file holds at that moment. A plain load reads without holding that lock, which works
 * because the file is replaced by a rename.
 */
#include "settings/settings.h"

#include "settings/secrets.h"
#include "settings/settings_lock.h"
#include "settings/settings_merge.h"
#include "settings/settings_recovery.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <limits>

QString app_data_dir() {
    const QString appdata = qEnvironmentVariable("APPDATA");
    const QString base = appdata.isEmpty() ? QDir::homePath() : QDir::fromNativeSeparators(appdata);
    return base + QStringLiteral("/Kestrova");
}

QString SETTINGS_PATH() {
    return app_data_dir() + QStringLiteral("/settings.json");
}

// The keys here are also the known keys of merge_settings_file, which checks their values in
// usable(). That check ends by demanding a boolean, so a new default of another type needs a
// branch of its own there, or the file's value is refused at every load.
const SettingsRecord& DEFAULT_SETTINGS() {
    static const SettingsRecord defaults = [] {
        SettingsRecord d = SettingsRecord::object();
        d["upload_servers"] = SettingsRecord::array();
        d["active_server_id"] = nullptr;
        d["hotkeys"] = SettingsRecord::object();
        d["hotkeys"]["region"] = "Ctrl+Alt+5";
        d["hotkeys"]["fullscreen"] = "Ctrl+Alt+6";
        d["hotkeys"]["upload_region"] = "Ctrl+Alt+7";
        d["save_dir"] =
            QDir::toNativeSeparators(QDir::homePath() + QStringLiteral("/Desktop")).toStdString();
        d["image_format"] = "png";
        d["jpeg_quality"] = 92;
        d["auto_copy_url"] = true;
        d["auto_copy_screenshot"] = true;
        d["show_notifications"] = true;
        d["start_minimized"] = true;
        d["tutorial_completed"] = false;
        return d;
    }();
    return defaults;
}

SettingsRecord load_settings() {
    const QString folder = app_data_dir();
    if (!QDir().mkpath(folder))
        throw SettingsError("the settings folder " + folder.toStdString() + " cannot be created");
    remove_save_leftovers();
    // Under modify_settings this thread already holds the lock, and the call then returns without
    // touching it.
    clear_stale_settings_lock();
    SettingsRecord settings = DEFAULT_SETTINGS();
    QFile file(SETTINGS_PATH());
    // A file that cannot be opened counts as no file.
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray bytes = file.readAll();
        if (const std::optional<QString> problem = merge_settings_file(settings, bytes))
            note_unreadable_settings_file(bytes, *problem);
    }
    // The merge accepts only an array for this key, so the value is one here even after a damaged
    // file. The built-in entry is added afterwards and so does not pass through the secret
    // handling.
    unprotect_server_secrets(settings["upload_servers"]);
    _ensure_builtin_server(settings);
    return settings;
}

namespace {

// Under the settings lock.
void write_settings_file(const SettingsRecord& settings) {
    // The steps below move entries out and replace secrets, so they work on a copy: the caller
    // keeps its built-in server and its clear-text values.
    SettingsRecord record = settings;
    if (record.is_object() && record.contains("upload_servers") &&
        record["upload_servers"].is_array()) {
        SettingsRecord& servers = record["upload_servers"];
        SettingsRecord kept = SettingsRecord::array();
        for (SettingsRecord& server : servers)
            if (!(server.is_object() && server.value("id", SettingsRecord()) == BUILTIN_SERVER_ID))
                kept.push_back(std::move(server));
        servers = std::move(kept);
        // Done before the file is opened: when a value cannot be protected, the exception leaves
        // the old file in place.
        protect_server_secrets(servers);
    }
    // Text that is not UTF-8 can only come from a caller's bug; it must not cost the whole save.
    const std::string text = record.dump(2, ' ', true, SettingsRecord::error_handler_t::replace);

    // A file that cannot be read may still hold everything the user configured.
    keep_unreadable_settings_file();

    const QString path = SETTINGS_PATH();
    // The new content goes to a temporary file beside the old one and is renamed over it, so
    // the file on disk is always either the old or the new record, never a part of one.
    QSaveFile file(path);
    // Throwing before the commit destroys the QSaveFile, which discards the temporary file and
    // leaves the old one as it was.
    const auto fail = [&](const QString& reason) {
        throw SettingsError("cannot write " + path.toStdString() + ": " + reason.toStdString());
    };
    if (!file.open(QIODevice::WriteOnly)) fail(file.errorString());
    // Server names, hosts and user names are nobody else's business either.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        fail(file.errorString());
    if (!file.commit()) fail(file.errorString());
}

} // namespace

// The lock covers the write alone, so this record replaces whatever others stored since the caller
// loaded it. To change single values, use modify_settings.
void save_settings(const SettingsRecord& settings) {
    SettingsLock lock;
    write_settings_file(settings);
}

SettingsRecord modify_settings(const std::function<void(SettingsRecord&)>& change) {
    SettingsLock lock;
    SettingsRecord settings = load_settings();
    // The write that follows stores this record, so a save_settings call made inside `change`
    // would not deadlock, but its result would be overwritten.
    change(settings);
    write_settings_file(settings);
    return settings;
}

std::string json_string(const SettingsRecord& record, const char* key,
                        const std::string& fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    return it != record.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool json_bool(const SettingsRecord& record, const char* key, bool fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    return it != record.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

long long json_int(const SettingsRecord& record, const char* key, long long fallback) {
    if (!record.is_object()) return fallback;
    const auto it = record.find(key);
    if (it == record.end()) return fallback;
    // The parser stores non-negative integers as unsigned, so 92 takes this branch.
    // 9223372036854775808 is one more than a long long can hold and gives the fallback, as does
    // 92.0, which is a floating-point number.
    if (it->is_number_unsigned())
        return it->get<unsigned long long>() <=
                       static_cast<unsigned long long>(std::numeric_limits<long long>::max())
                   ? it->get<long long>()
                   : fallback;
    return it->is_number_integer() ? it->get<long long>() : fallback;
}
