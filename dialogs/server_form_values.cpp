/*
 * Converts between stored server records and the text, port and header fields of the forms. For
 * HTTP records, split_http_headers() sets one Authorization entry apart and join_http_headers()
 * puts it back with the rest, so headers the form does not show survive a load and save.
 */
#include "dialogs/server_form_values.h"

#include "settings/settings.h"
#include "upload/upload_frame.h"

QString record_text(const ServerRecord& record, const char* key, const QString& fallback) {
    return QString::fromStdString(json_string(record, key, fallback.toStdString()));
}

std::string field_text(const QString& text, bool trim, const QString& when_empty) {
    // Without `trim`, spaces count as content: " " is written as it is, and `when_empty` applies
    // only to a text of no length.
    const QString value = trim ? text.trimmed() : text;
    return (value.isEmpty() ? when_empty : value).toStdString();
}

int record_port(const ServerRecord& record, int default_port) {
    // The upload's own reading of the port, so the form shows where a test would connect.
    try {
        return port_or(record, "port", default_port);
    } catch (const UploadError&) {
        return default_port;
    }
}

HttpHeaders split_http_headers(const ServerRecord& record) {
    HttpHeaders parts;
    if (!record.is_object()) return parts;
    const auto headers = record.find("headers");
    if (headers == record.end() || !headers->is_object()) return parts;
    for (auto header = headers->begin(); header != headers->end(); ++header) {
        // Only the first text entry matching in any letter case is taken. A second spelling, or a
        // value that isn't text, goes to `others` and is kept.
        const bool auth = !parts.has_auth && header->is_string() &&
                          QString::fromStdString(header.key()).toLower() == "authorization";
        if (!auth) {
            parts.others[header.key()] = header.value();
            continue;
        }
        parts.has_auth = true;
        parts.auth_name = header.key();
        parts.auth_value = header->get<std::string>();
    }
    return parts;
}

ServerRecord join_http_headers(const HttpHeaders& loaded, const QString& auth_text) {
    ServerRecord headers = ServerRecord::object();
    const QString auth = auth_text.trimmed();
    // Typed text wins; clearing a header that was loaded with a value removes it.
    if (!auth.isEmpty())
        headers[loaded.auth_name] = auth.toStdString();
    else if (loaded.has_auth && loaded.auth_value.empty())
        headers[loaded.auth_name] = "";
    for (auto header = loaded.others.begin(); header != loaded.others.end(); ++header)
        headers[header.key()] = header.value();
    return headers;
}

QString kept_headers_note(size_t count) {
    if (count == 0) return {};
    return QStringLiteral("+ %1 other header%2 kept")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}
