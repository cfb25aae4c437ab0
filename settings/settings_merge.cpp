#include "settings/settings_merge.h"

#include "settings/warn_once.h"

#include <QString>

#include <set>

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

SettingsRecord parse(const QByteArray& bytes) {
    std::set<std::string> too_deep;
    std::string top_key;
    const auto guard = [&](int depth, SettingsRecord::parse_event_t event, SettingsRecord& parsed) {
        using E = SettingsRecord::parse_event_t;
        if (event == E::key && depth == 1) top_key = parsed.get<std::string>();
        if ((event == E::object_start || event == E::array_start) && depth > MAX_DEPTH) {
            too_deep.insert(top_key);
            return false;
        }
        return true;
    };
    SettingsRecord document = SettingsRecord::parse(bytes.toStdString(), guard, false);
    if (!document.is_object()) return SettingsRecord();
    for (const std::string& key : too_deep) {
        warn_once(QStringLiteral("settings.json: \"%1\" is nested too deeply; it is dropped")
                      .arg(QString::fromStdString(key)));
        document.erase(key);
    }
    return document;
}

} // namespace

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

void merge_settings_file(SettingsRecord& settings, const QByteArray& bytes) {
    QByteArray text = bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes;
    const QByteArray repaired = QString::fromUtf8(text).toUtf8();
    if (repaired != text) {
        warn_once(QStringLiteral("settings.json holds bytes that are not UTF-8 text; they are "
                                 "replaced"));
        text = repaired;
    }
    SettingsRecord document = parse(text);
    if (!document.is_object()) return;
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
}
