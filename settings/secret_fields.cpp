#include "settings/secrets.h"

#include "settings/warn_once.h"

#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <utility>

namespace {

const char* const SECRET_KEYS[] = {"password", "s3_key_secret"};

using Visit = std::function<void(SettingsRecord& value, const std::string& where,
                                 const SettingsRecord& server)>;

// Every value of a secret key, whatever its type, and every header value: the upload layer
// sends all headers as credentials, and an API key header is as secret as Authorization. Null
// holds nothing.
void for_each_secret(SettingsRecord& servers, const Visit& visit) {
    if (!servers.is_array()) return;
    for (SettingsRecord& server : servers) {
        if (!server.is_object()) continue;
        for (const char* key : SECRET_KEYS) {
            auto it = server.find(key);
            if (it != server.end() && !it->is_null()) visit(*it, key, server);
        }
        auto headers = server.find("headers");
        if (headers == server.end() || !headers->is_object()) continue;
        for (auto header = headers->begin(); header != headers->end(); ++header)
            if (!header->is_null()) visit(*header, "header " + header.key(), server);
    }
}

// A secret written as a number (or anything else) is protected as its JSON text.
std::string secret_text(const SettingsRecord& value) {
    return value.is_string() ? value.get<std::string>()
                             : value.dump(-1, ' ', false, SettingsRecord::error_handler_t::replace);
}

// Protected texts that a load could not turn back (the keyring briefly away, a key restored
// later), by server id and place. Such a value reaches callers as "", and a save of that ""
// would destroy the only copy of the secret; so while the value stays empty, a save writes the
// stored text back instead. Once a caller sets another value, that value is written as usual.
class UndecryptableSecrets {
public:
    void remember(const SettingsRecord& server, const std::string& where,
                  const std::string& stored) {
        std::lock_guard lock(_mutex);
        _stored[key(server, where)] = stored;
    }
    // The stored text to write for the empty value at `where`, if a load left it empty.
    std::optional<std::string> kept(const SettingsRecord& server, const std::string& where) {
        std::lock_guard lock(_mutex);
        const auto it = _stored.find(key(server, where));
        if (it == _stored.end()) return std::nullopt;
        return it->second;
    }
    void forget(const SettingsRecord& server, const std::string& where) {
        std::lock_guard lock(_mutex);
        _stored.erase(key(server, where));
    }

private:
    static std::pair<std::string, std::string> key(const SettingsRecord& server,
                                                   const std::string& where) {
        return {json_string(server, "id"), where};
    }
    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, std::string> _stored;
};

UndecryptableSecrets& undecryptable_secrets() {
    static UndecryptableSecrets secrets;
    return secrets;
}

} // namespace

bool is_protected_secret(const std::string& value) {
    return value.starts_with(PROTECTED_SECRET_PREFIX);
}

std::string protected_secret_tag(const char* scheme) {
    return std::string(PROTECTED_SECRET_PREFIX) + scheme + ":";
}

std::string encode_protected_secret(const char* scheme, const QByteArray& blob) {
    return protected_secret_tag(scheme) + blob.toBase64().toStdString();
}

std::optional<QByteArray> decode_protected_secret(const std::string& stored, const char* scheme) {
    const std::string tag = protected_secret_tag(scheme);
    if (!stored.starts_with(tag)) return std::nullopt;
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(QByteArray::fromStdString(stored.substr(tag.size())),
                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
    return decoded.decoded;
}

void protect_server_secrets(SettingsRecord& servers) {
    for_each_secret(
        servers, [](SettingsRecord& value, const std::string& where, const SettingsRecord& server) {
            const std::string plain = secret_text(value);
            if (plain.empty()) {
                if (std::optional<std::string> stored = undecryptable_secrets().kept(server, where))
                    value = *stored;
                // Otherwise an empty value gives nothing away, and stays readable as "not set".
                return;
            }
            undecryptable_secrets().forget(server, where);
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
            // In memory a secret is text, whatever type the file gave it.
            if (!value.is_string()) {
                value = secret_text(value);
                return;
            }
            const std::string stored = value.get<std::string>();
            if (!is_protected_secret(stored)) return;
            const std::optional<std::string> plain = unprotect_secret(stored);
            if (!plain) {
                undecryptable_secrets().remember(server, where, stored);
                warn_once(
                    QStringLiteral("The %1 of upload server \"%2\" (id %3) cannot be decrypted for "
                                   "this user; it is left empty, and the file keeps it until a "
                                   "new value is set")
                        .arg(QString::fromStdString(where),
                             QString::fromStdString(json_string(server, "name")),
                             QString::fromStdString(json_string(server, "id"))));
            }
            value = plain.value_or(std::string());
        });
}
