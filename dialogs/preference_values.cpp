/*
 * Converts between the stored settings record and the plain values the preferences dialog edits.
 * Reading repairs what it finds, by fallback or clamping, so the dialog gets values it can show.
 * Writing stores the values as they are given, and storing runs that same write inside
 * modify_settings. The table of hotkey actions drives both directions, so a row's index means the
 * same action in each.
 */
#include "dialogs/preference_values.h"

#include <QFileInfo>

#include <algorithm>

namespace {

QString text_of(const SettingsRecord& record, const char* key, const std::string& fallback) {
    return QString::fromStdString(json_string(record, key, fallback));
}

} // namespace

// The key must exist as a boolean in DEFAULT_SETTINGS(), because the default is looked up even
// when the record has its own value.
bool preference_switch(const SettingsRecord& settings, const char* key) {
    return json_bool(settings, key, DEFAULT_SETTINGS().at(key).get<bool>());
}

QString default_hotkey(const char* action) {
    return text_of(DEFAULT_SETTINGS().at("hotkeys"), action, {});
}

PreferenceValues read_preferences(const SettingsRecord& settings) {
    PreferenceValues values;
    values.save_dir = text_of(settings, "save_dir", {});
    // The comparison is exact, so "JPG" or "jpeg" also ends up as "png".
    values.image_format = text_of(settings, "image_format", {}) == "jpg" ? QStringLiteral("jpg")
                                                                         : QStringLiteral("png");
    const long long default_quality = DEFAULT_SETTINGS().at("jpeg_quality").get<long long>();
    // Clamped as long long and only then narrowed to int, so a huge stored number cannot wrap
    // around. A stored 30 becomes 50, and 250 becomes 100.
    values.jpeg_quality = int(std::clamp<long long>(
        json_int(settings, "jpeg_quality", default_quality), JPEG_QUALITY_MIN, JPEG_QUALITY_MAX));
    values.auto_copy_url = preference_switch(settings, "auto_copy_url");
    values.show_notifications = preference_switch(settings, "show_notifications");
    values.auto_copy_screenshot = preference_switch(settings, "auto_copy_screenshot");

    // A record that is not an object counts as having no hotkeys. A "hotkeys" value of the wrong
    // type is replaced by an empty object below, so each row then takes its default.
    const auto stored = settings.is_object() ? settings.find("hotkeys") : settings.end();
    const SettingsRecord hotkeys =
        stored != settings.end() && stored->is_object() ? *stored : SettingsRecord::object();
    for (size_t i = 0; i < PREFERENCE_HOTKEYS.size(); ++i) {
        const char* action = PREFERENCE_HOTKEYS[i].action;
        values.hotkeys[i] = text_of(hotkeys, action, default_hotkey(action).toStdString());
    }
    return values;
}

void write_preferences(SettingsRecord& settings, const PreferenceValues& values) {
    settings["save_dir"] = values.save_dir.toStdString();
    settings["image_format"] = values.image_format.toStdString();
    settings["jpeg_quality"] = values.jpeg_quality;
    settings["auto_copy_url"] = values.auto_copy_url;
    settings["show_notifications"] = values.show_notifications;
    settings["auto_copy_screenshot"] = values.auto_copy_screenshot;
    SettingsRecord hotkeys = SettingsRecord::object();
    for (size_t i = 0; i < PREFERENCE_HOTKEYS.size(); ++i)
        hotkeys[PREFERENCE_HOTKEYS[i].action] = values.hotkeys[i].toStdString();
    settings["hotkeys"] = std::move(hotkeys);
}

SettingsRecord store_preferences(const PreferenceValues& values) {
    return modify_settings(
        [&values](SettingsRecord& settings) { write_preferences(settings, values); });
}

// Existence is tested first, so a missing folder is not reported as unwritable. An empty path
// means no folder is set and gives no warning.
QString save_dir_warning(const QString& path) {
    if (path.isEmpty()) return {};
    const QFileInfo folder(path);
    if (!folder.isDir()) return QStringLiteral("This folder does not exist.");
    if (!folder.isWritable()) return QStringLiteral("This folder is not writable.");
    return {};
}
