#pragma once
// The preferences as values, apart from the dialog that edits them: read from a settings record
// with the dialog's fallbacks and clamping, and written back as exactly the dialog's keys.

#include "settings/settings.h"

#include <QString>

#include <array>

// The hotkey rows of the preferences, in the order they are shown and stored.
struct PreferenceHotkey {
    const char* action; // the key in the settings' "hotkeys" object
    const char* label;
};
inline constexpr std::array<PreferenceHotkey, 3> PREFERENCE_HOTKEYS{{
    {"region", "Region Capture:"},
    {"fullscreen", "Full Screen:"},
    {"upload_region", "Quick Upload:"},
}};

inline constexpr int JPEG_QUALITY_MIN = 50;
inline constexpr int JPEG_QUALITY_MAX = 100;

struct PreferenceValues {
    QString save_dir;
    QString image_format; // "png" or "jpg"
    int jpeg_quality = 0;
    bool auto_copy_url = true;
    bool show_notifications = true;
    bool auto_copy_screenshot = true;
    std::array<QString, PREFERENCE_HOTKEYS.size()> hotkeys; // in PREFERENCE_HOTKEYS order
};

// Missing or unusable values take their fallbacks: an empty folder, "png" for any format but
// "jpg", the default quality clamped into JPEG_QUALITY_MIN..MAX, the default switches, and the
// default hotkey of each entry missing from "hotkeys".
PreferenceValues read_preferences(const SettingsRecord& settings);

// Replaces exactly the dialog's keys of `settings`; every other key keeps its value and place.
// "hotkeys" becomes a new object holding only the three entries, in PREFERENCE_HOTKEYS order.
void write_preferences(SettingsRecord& settings, const PreferenceValues& values);

// Loads the settings afresh, replaces the dialog's keys in that record and saves it, so that a key
// another writer changed while the dialog was open survives. Returns the record written. Throws
// SettingsError when the file cannot be written.
SettingsRecord store_preferences(const PreferenceValues& values);

// A behaviour switch ("auto_copy_url", "show_notifications", "auto_copy_screenshot"): its stored
// value, or its default when it is missing or not a boolean.
bool preference_switch(const SettingsRecord& settings, const char* key);

// The hotkey string an action has by default ("Ctrl+Alt+5" for "region").
QString default_hotkey(const char* action);

// A one-line warning for a save folder files cannot go to, or empty when the folder is usable or
// not set.
QString save_dir_warning(const QString& path);
