#pragma once
// How the bytes of a settings file are laid over the defaults.

#include "settings/settings.h"

#include <QByteArray>
#include <QString>

#include <optional>

struct ParsedSettingsFile {
    // The file's object; null when there is nothing to lay over the defaults.
    SettingsRecord document;
    // Why the bytes cannot be used at all, with the line and column of a syntax error; none for
    // a usable file and for an empty one (which holds nothing to lose).
    std::optional<QString> problem;
};

// Parses the bytes of a settings file. Values nested deeper than 256 levels are dropped, each
// with a warning: a whole top-level key, but of an upload server only the key that holds it.
ParsedSettingsFile parse_settings_file(const QByteArray& bytes);

// Lays the file's top-level keys over `settings` (a copy of the defaults), one level deep, in
// the file's order; unknown keys go after the defaults. A known key whose value is unusable
// keeps its default, with a warning; bytes that are not UTF-8 are replaced so that the rest of
// the file still counts. A file that cannot be used at all leaves `settings` as it is and gives
// the reason (parse_settings_file).
std::optional<QString> merge_settings_file(SettingsRecord& settings, const QByteArray& bytes);

// Missing, null, or empty: "", false, 0, [] or {}.
bool is_empty_value(const SettingsRecord& record, const char* key);
