#pragma once
// The conversions between upload server records and the fields of the server forms, free of
// widgets.

#include <QString>

#include <nlohmann/json.hpp>

#include <string>

using ServerRecord = nlohmann::ordered_json;

// The text of `key` for a line edit: the record's text, or `fallback` when the key is absent or
// holds no text.
QString record_text(const ServerRecord& record, const char* key, const QString& fallback);

// What a line edit writes: the text, trimmed when `trim`, and `when_empty` when that is empty.
std::string field_text(const QString& text, bool trim, const QString& when_empty = {});

// The port the spin box shows: the port an upload of `record` would connect to when the record
// holds a usable one (a whole number or decimal text, 1 to 65535), else `default_port`.
int record_port(const ServerRecord& record, int default_port);

// The headers of an "http" record, split into the one the form shows and the others it keeps.
struct HttpHeaders {
    // The Authorization header in the record's own spelling (header names know no case).
    std::string auth_name = "Authorization";
    std::string auth_value;
    bool has_auth = false;
    ServerRecord others = ServerRecord::object();
};
HttpHeaders split_http_headers(const ServerRecord& record);

// The `headers` a save writes: the Auth Header text (trimmed) when there is one, then the kept
// headers unchanged. An Authorization entry the record held empty stays in place while the field
// is empty: a stored secret that could not be decrypted arrives empty, and the settings store
// writes its stored text back only for an entry that is still there.
ServerRecord join_http_headers(const HttpHeaders& loaded, const QString& auth_text);

// "+ 1 other header kept", "+ 2 other headers kept", or "" for none.
QString kept_headers_note(size_t count);
