#pragma once
// The upload server dialog's only road to the settings store. The dialog works on its own copy
// of the settings record; each change below writes that whole copy to the settings file.
// Every write throws SettingsError when the file could not be written; the copy keeps the change.

#include "settings/settings.h"

#include <string>

// The copy the dialog starts from.
SettingsRecord load_dialog_settings();

// Gives `server` a fresh id, appends it and returns the id (active only when no server is).
std::string store_add_server(SettingsRecord& settings, SettingsRecord& server);
void store_remove_server(SettingsRecord& settings, const std::string& server_id);
// Puts `server` in the place of the record with its id (at the end when there is none) and
// makes it the active server.
void store_save_active_server(SettingsRecord& settings, const SettingsRecord& server);

// The record with `server_id` in the copy, or null when there is none.
const SettingsRecord* find_server(const SettingsRecord& settings, const std::string& server_id);
