#include "settings/settings_merge.h"

#include "settings/warn_once.h"

#include <QString>

#include <set>
#include <tuple>

namespace {

// Deeper values are no settings anyone wrote; they would only exhaust the stack later on.
constexpr int MAX_DEPTH = 256;

bool integer_in(const SettingsRecord& value, long long low, long long high) {
    if (value.is_number_unsigned()) {
        const unsigned long long v = value.get<unsigned long long>();
        return v <= static_cast<unsigned long long>(high) &&
               (low <= 0 || v >= static_cast<unsigned long long>(low));
    }
    if (!value.is_number_integer()) return false;
    const long long v = value.get<long long>();
    return v >= low && v <= high;
}

bool plain_text(const SettingsRecord& value) {
    // U+FFFD stands where the file had bytes that were no text: such a path leads nowhere.
    return value.is_string() && value.get<std::string>().find("\xEF\xBF\xBD") == std::string::npos;
}

// Whether a known key's value can stand in the record; may trim unusable parts.
bool usable(const std::string& key, SettingsRecord& value) {
    if (key == "upload_servers") {
        if (!value.is_array()) return false;
        SettingsRecord servers = SettingsRecord::array();
        for (SettingsRecord& server : value) {
            if (server.is_object())
                servers.push_back(std::move(server));
            else
                warn_once(QStringLiteral("settings.json: an upload server entry that is not an "
                                         "object is dropped"));
        }
        value = std::move(servers);
        return true;
    }
    if (key == "active_server_id") return value.is_null() || value.is_string();
    if (key == "hotkeys") return value.is_object();
    if (key == "save_dir") return plain_text(value);
    if (key == "image_format") return value == "png" || value == "jpg";
    if (key == "jpeg_quality") return integer_in(value, 0, 100);
    return value.is_boolean();
}

// Where a value nested too deeply sat: a top-level key, or one key of one upload server.
struct TooDeep {
    std::string top_key;
    long server = -1;
    std::string server_key;
    bool operator<(const TooDeep& other) const {
        return std::tie(top_key, server, server_key) <
               std::tie(other.top_key, other.server, other.server_key);
    }
};

// The message of a parse error without the text it stopped at: that may be part of a secret.
QString parse_error_text(const SettingsRecord::parse_error& error) {
    std::string text = error.what();
    if (const size_t end = text.find("] "); text.starts_with("[json.exception") && end != text.npos)
        text.erase(0, end + 2);
    if (const size_t read = text.find("; last read:"); read != text.npos) text.erase(read);
    return QString::fromStdString(text);
}

void drop_too_deep(SettingsRecord& document, const std::set<TooDeep>& too_deep) {
    for (const TooDeep& place : too_deep) {
        if (place.server < 0 || place.top_key != "upload_servers") {
            warn_once(QStringLiteral("settings.json: \"%1\" is nested too deeply; it is dropped")
                          .arg(QString::fromStdString(place.top_key)));
            document.erase(place.top_key);
            continue;
        }
        // One odd value must not cost every other server: only that value goes.
        SettingsRecord& servers = document["upload_servers"];
        if (!servers.is_array() || size_t(place.server) >= servers.size()) continue;
        SettingsRecord& server = servers[size_t(place.server)];
        if (!server.is_object() || place.server_key.empty()) {
            server = nullptr; // no server record: dropped with the other entries that are none
            continue;
        }
        warn_once(QStringLiteral("settings.json: the \"%1\" of upload server \"%2\" (id %3) is "
                                 "nested too deeply; that value is dropped")
                      .arg(QString::fromStdString(place.server_key),
                           QString::fromStdString(json_string(server, "name")),
                           QString::fromStdString(json_string(server, "id"))));
        server.erase(place.server_key);
    }
}

} // namespace

ParsedSettingsFile parse_settings_file(const QByteArray& bytes) {
    ParsedSettingsFile parsed;
    QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    // An empty file holds nothing that could be lost: it counts as no file.
    if (text.trimmed().isEmpty()) return parsed;
    const QByteArray repaired = QString::fromUtf8(text).toUtf8();
    if (repaired != text) {
        warn_once(QStringLiteral("settings.json holds bytes that are not UTF-8 text; they are "
                                 "replaced"));
        text = repaired;
    }
    // The depth of the callback counts the containers around the event: 1 inside the top-level
    // object, 2 inside `upload_servers`, 3 inside one server.
    std::set<TooDeep> too_deep;
    TooDeep here;
    const auto guard = [&](int depth, SettingsRecord::parse_event_t event, SettingsRecord& value) {
        using E = SettingsRecord::parse_event_t;
        const bool starts = event == E::object_start || event == E::array_start;
        if (event == E::key && depth == 1) here = {value.get<std::string>(), -1, {}};
        if (depth == 2 && here.top_key == "upload_servers" && (starts || event == E::value)) {
            ++here.server;
            here.server_key.clear();
        }
        if (event == E::key && depth == 3) here.server_key = value.get<std::string>();
        if (starts && depth > MAX_DEPTH) {
            too_deep.insert(here);
            return false;
        }
        return true;
    };
    try {
        parsed.document = SettingsRecord::parse(text.toStdString(), guard, true);
    } catch (const SettingsRecord::parse_error& error) {
        parsed.problem = parse_error_text(error);
        return parsed;
    }
    if (!parsed.document.is_object()) {
        parsed.problem = QStringLiteral("the text is JSON, but not a JSON object");
        parsed.document = SettingsRecord();
        return parsed;
    }
    drop_too_deep(parsed.document, too_deep);
    return parsed;
}

bool is_empty_value(const SettingsRecord& record, const char* key) {
    if (!record.is_object()) return true;
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return true;
    if (it->is_string()) return it->get_ref<const std::string&>().empty();
    if (it->is_array() || it->is_object()) return it->empty();
    if (it->is_boolean()) return !it->get<bool>();
    if (it->is_number()) return *it == 0;
    return false;
}

std::optional<QString> merge_settings_file(SettingsRecord& settings, const QByteArray& bytes) {
    ParsedSettingsFile parsed = parse_settings_file(bytes);
    if (parsed.problem || !parsed.document.is_object()) return parsed.problem;
    SettingsRecord& document = parsed.document;
    const SettingsRecord& defaults = DEFAULT_SETTINGS();
    for (auto it = document.begin(); it != document.end(); ++it) {
        const std::string& key = it.key();
        if (defaults.contains(key) && !usable(key, it.value())) {
            warn_once(QStringLiteral("settings.json: the value of \"%1\" is not usable; the "
                                     "default stands")
                          .arg(QString::fromStdString(key)));
            continue;
        }
        settings[key] = std::move(it.value());
    }
    return std::nullopt;
}
