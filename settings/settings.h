#pragma once
// The settings store: one JSON document, "settings.json", loaded afresh by every consumer.

#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

using SettingsRecord = nlohmann::ordered_json;

inline constexpr const char* APP_VERSION = "1.5.0";

// A save that could not write the file; the file on disk is then unchanged.
struct SettingsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The folder "Kestrova" under APPDATA, or under the home folder when APPDATA is not set.
// It holds settings.json and kestrova.log.
QString app_data_dir();
QString SETTINGS_PATH();
const SettingsRecord& DEFAULT_SETTINGS();

// Creates the settings folder when it is missing; throws SettingsError when it cannot.
SettingsRecord load_settings();
// Replaces the file atomically; secrets are written in their protected form only. A file on disk
// that cannot be read is kept as "settings.json.broken-YYYYMMDD-HHMMSS" first.
void save_settings(const SettingsRecord& settings); // throws SettingsError
// Loads the settings afresh, lets `change` alter them and saves the result, with every other
// writer (other processes too) held off from the load to the save, so that no one's change is
// lost. Returns the record as saved. Throws SettingsError as save_settings does; when `change`
// throws, nothing is saved.
SettingsRecord modify_settings(const std::function<void(SettingsRecord&)>& change);
// Both change the caller's record in place and store the same change through modify_settings:
// the file gets the server added to (or removed from) what it holds by then, not the rest of the
// caller's record.
std::string add_server(SettingsRecord& settings, SettingsRecord& server_config);
void remove_server(SettingsRecord& settings, const std::string& server_id);
std::optional<SettingsRecord> get_active_server(const SettingsRecord& settings);

// Readers with a fallback at every use: a missing key or a value of the wrong type gives the
// fallback, never an exception.
std::string json_string(const SettingsRecord& record, const char* key,
                        const std::string& fallback = {});
bool json_bool(const SettingsRecord& record, const char* key, bool fallback);
long long json_int(const SettingsRecord& record, const char* key, long long fallback);

// The built-in upload server: always first in `upload_servers` after a load, never written.
// Without deployment settings its upload_url and url_prefix are empty, so an upload to it fails
// with a clear message rather than going anywhere.
inline constexpr const char* BUILTIN_SERVER_ID = "kestrova";
// A fresh copy of the built-in entry, filled from the installation's deployment settings.
SettingsRecord BUILTIN_SERVER();
// Puts one current built-in entry at the head of `upload_servers` and makes sure an active
// server is named.
void _ensure_builtin_server(SettingsRecord& settings);
