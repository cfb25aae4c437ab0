#pragma once
// How the bytes of a settings file are laid over the defaults.

#include "settings/settings.h"

#include <QByteArray>

// Lays the file's top-level keys over `settings` (a copy of the defaults), one level deep, in
// the file's order; unknown keys go after the defaults. A file that is not a JSON object leaves
// `settings` as it is. A known key whose value is unusable keeps its default, with a warning;
// bytes that are not UTF-8 are replaced so that the rest of the file still counts.
void merge_settings_file(SettingsRecord& settings, const QByteArray& bytes);

// Missing, null, or empty: "", false, 0, [] or {}.
bool is_empty_value(const SettingsRecord& record, const char* key);
