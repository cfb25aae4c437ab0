// The registry of upload servers inside a settings record.
#include "settings/settings.h"

#include "settings/settings_merge.h"

#include <QUuid>

namespace {

bool has_id(const SettingsRecord& server, const std::string& id) {
    return server.is_object() && server.contains("id") && server["id"].is_string() &&
           server["id"].get_ref<const std::string&>() == id;
}

// operator[] adds a missing key as null, which the type check then turns into an empty array, as
// it does a value of another type. The reference points into `settings`, and adding a key there
// can move what it refers to.
SettingsRecord& servers_of(SettingsRecord& settings) {
    SettingsRecord& servers = settings["upload_servers"];
    if (!servers.is_array()) servers = SettingsRecord::array();
    return servers;
}

} // namespace

void _ensure_builtin_server(SettingsRecord& settings) {
    if (!settings.is_object()) settings = SettingsRecord::object();
    SettingsRecord& servers = servers_of(settings);
    SettingsRecord kept = SettingsRecord::array();
    kept.push_back(BUILTIN_SERVER());
    for (SettingsRecord& server : servers)
        if (!has_id(server, BUILTIN_SERVER_ID)) kept.push_back(std::move(server));
    // Stored before `active_server_id` is touched, since adding that key may move the array behind
    // `servers`.
    servers = std::move(kept);
    if (is_empty_value(settings, "active_server_id") ||
        settings["active_server_id"] == BUILTIN_SERVER_ID)
        settings["active_server_id"] = BUILTIN_SERVER_ID;
}

std::string add_server(SettingsRecord& settings, SettingsRecord& server_config) {
    if (server_config.is_null()) server_config = SettingsRecord::object();
    if (!server_config.is_object())
        throw SettingsError("an upload server record must be an object");
    // The first 8 hex digits of a random UUID, up to its first hyphen. An id the caller passed in
    // is overwritten.
    const std::string id =
        QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower().toStdString();
    server_config["id"] = id;
    const auto add = [&](SettingsRecord& record) {
        servers_of(record).push_back(server_config);
        if (is_empty_value(record, "active_server_id")) record["active_server_id"] = id;
    };
    // Both records get the same id. The stored one is loaded afresh and already names an active
    // server, so only the caller's record can have the new server made active here.
    add(settings);
    modify_settings(add);
    return id;
}

void remove_server(SettingsRecord& settings, const std::string& server_id) {
    const auto drop = [&](SettingsRecord& record) {
        SettingsRecord& servers = servers_of(record);
        SettingsRecord kept = SettingsRecord::array();
        for (SettingsRecord& server : servers)
            if (!has_id(server, server_id)) kept.push_back(std::move(server));
        servers = std::move(kept);
        // A missing key is added as null, which equals no id, so `servers` is used below only when
        // nothing was moved. With "kestrova" and "a1" listed, removing the active "a1" makes
        // "kestrova" active; with no server left the id becomes null.
        if (record["active_server_id"] == server_id) {
            const std::string first =
                servers.empty() ? std::string() : json_string(servers[0], "id");
            record["active_server_id"] = first.empty() ? SettingsRecord() : SettingsRecord(first);
        }
    };
    drop(settings);
    modify_settings(drop);
}

// Gives a copy, so changes to it do not reach `settings`. An active id that is no text or matches
// no listed server gives none.
std::optional<SettingsRecord> get_active_server(const SettingsRecord& settings) {
    if (is_empty_value(settings, "active_server_id")) return std::nullopt;
    const std::string active = json_string(settings, "active_server_id");
    if (active.empty()) return std::nullopt;
    const auto servers = settings.find("upload_servers");
    if (servers == settings.end() || !servers->is_array()) return std::nullopt;
    for (const SettingsRecord& server : *servers)
        if (has_id(server, active)) return server;
    return std::nullopt;
}
