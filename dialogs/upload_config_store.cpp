/*
 * Passes the dialog's reads and changes on to the settings functions, always working on the record
 * the caller hands in. Adding and removing are plain forwards, while saving a server is applied
 * twice: to the caller's copy and to the record modify_settings supplies.
 */
#include "dialogs/upload_config_store.h"

SettingsRecord load_dialog_settings() {
    return load_settings();
}

std::string store_add_server(SettingsRecord& settings, SettingsRecord& server) {
    return add_server(settings, server);
}

void store_remove_server(SettingsRecord& settings, const std::string& server_id) {
    remove_server(settings, server_id);
}

namespace {

// Replaces the first entry with the same id, or appends `server`, and makes it active. The entry
// is overwritten whole, not merged, so `server` must be complete.
void put_active_server(SettingsRecord& settings, const SettingsRecord& server) {
    const std::string id = json_string(server, "id");
    // Indexing creates a missing key as null, which the next line turns into an empty array.
    SettingsRecord& servers = settings["upload_servers"];
    if (!servers.is_array()) servers = SettingsRecord::array();
    bool replaced = false;
    for (SettingsRecord& entry : servers) {
        if (json_string(entry, "id") != id) continue;
        entry = server;
        replaced = true;
        break;
    }
    if (!replaced) servers.push_back(server);
    settings["active_server_id"] = id;
}

} // namespace

void store_save_active_server(SettingsRecord& settings, const SettingsRecord& server) {
    // The file gets this one server on top of what it holds by now: another writer's change made
    // while the dialog was open survives.
    put_active_server(settings, server);
    // The copy is replaced by the returned record and so picks up other changes too; pointers from
    // find_server become invalid. If this throws, the copy keeps the change made above.
    settings =
        modify_settings([&server](SettingsRecord& fresh) { put_active_server(fresh, server); });
}

const SettingsRecord* find_server(const SettingsRecord& settings, const std::string& server_id) {
    const auto servers = settings.find("upload_servers");
    if (servers == settings.end() || !servers->is_array()) return nullptr;
    // Entries that are not objects are skipped rather than read.
    for (const SettingsRecord& entry : *servers)
        if (entry.is_object() && json_string(entry, "id") == server_id) return &entry;
    return nullptr;
}
