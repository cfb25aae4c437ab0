#include "settings/secrets.h"

#include "settings/warn_once.h"

#include <QString>

#include <functional>

namespace {

const char* const SECRET_KEYS[] = {"password", "s3_key_secret"};
// Header names are case-insensitive on the wire, so any spelling is a secret. The built-in
// service's key header is never written for the built-in entry itself, but a copy of that entry
// under another id must not carry it in clear either.
const char* const SECRET_HEADERS[] = {"authorization", "x-upload-key"};

bool secret_header(const std::string& name) {
    const QString lower = QString::fromStdString(name).toLower();
    for (const char* header : SECRET_HEADERS)
        if (lower == QLatin1String(header)) return true;
    return false;
}

using Visit = std::function<void(SettingsRecord& value, const std::string& where,
                                 const SettingsRecord& server)>;

void for_each_secret(SettingsRecord& servers, const Visit& visit) {
    if (!servers.is_array()) return;
    for (SettingsRecord& server : servers) {
        if (!server.is_object()) continue;
        for (const char* key : SECRET_KEYS) {
            auto it = server.find(key);
            if (it != server.end() && it->is_string()) visit(*it, key, server);
        }
        auto headers = server.find("headers");
        if (headers == server.end() || !headers->is_object()) continue;
        for (auto header = headers->begin(); header != headers->end(); ++header)
            if (header->is_string() && secret_header(header.key()))
                visit(*header, "header " + header.key(), server);
    }
}

} // namespace

bool is_protected_secret(const std::string& value) {
    return value.starts_with(PROTECTED_SECRET_PREFIX);
}

void protect_server_secrets(SettingsRecord& servers) {
    for_each_secret(
        servers, [](SettingsRecord& value, const std::string& where, const SettingsRecord& server) {
            const std::string plain = value.get<std::string>();
            // An empty value gives nothing away, and stays readable as "not set".
            if (plain.empty()) return;
            const std::optional<std::string> stored = protect_secret(plain);
            if (!stored)
                throw SettingsError("the " + where + " of server \"" + json_string(server, "name") +
                                    "\" cannot be protected");
            value = *stored;
        });
}

void unprotect_server_secrets(SettingsRecord& servers) {
    for_each_secret(
        servers, [](SettingsRecord& value, const std::string& where, const SettingsRecord& server) {
            const std::string stored = value.get<std::string>();
            if (!is_protected_secret(stored)) return;
            const std::optional<std::string> plain = unprotect_secret(stored);
            if (!plain)
                warn_once(
                    QStringLiteral("The %1 of upload server \"%2\" (id %3) cannot be decrypted for "
                                   "this user; it is left empty")
                        .arg(QString::fromStdString(where),
                             QString::fromStdString(json_string(server, "name")),
                             QString::fromStdString(json_string(server, "id"))));
            value = plain.value_or(std::string());
        });
}
