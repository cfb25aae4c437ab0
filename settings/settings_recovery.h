#pragma once
// What keeps a settings file that cannot be read, and what clears up after saves that died.

#include <QByteArray>
#include <QString>

// A load met a settings file that exists but cannot be used (`problem` says why, with the line
// and column): logs it, keeps a copy of the bytes beside it and tells the user, once each.
void note_unreadable_settings_file(const QByteArray& bytes, const QString& problem);

// Before a save replaces the settings file, under the settings lock: a file on disk that cannot
// be read is first kept as a copy. Throws SettingsError when no copy can be made, so the file
// stays as it is.
void keep_unreadable_settings_file();

// Temporary files of saves that never finished ("settings.json.XXXXXX", "master.key.XXXXXX"),
// older than a minute, go; younger ones may belong to a save at work right now.
void remove_save_leftovers();
inline constexpr int SAVE_LEFTOVER_AGE_S = 60;
