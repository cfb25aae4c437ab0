#pragma once
// Server records with every kind of secret, and checks on how they appear in the file.

#include "settings_test_support.h"

#include <QTest>

inline const char* const SECRETS[] = {"ftp-p\xc3\xa4ss \"w0rd\"",
                                      "s3-secret/KEY+value=", "Bearer tok\xe2\x82\xac-123",
                                      "sftp-pass", "lower-case-header"};

inline SettingsRecord servers_with_secrets() {
    SettingsRecord servers = SettingsRecord::array();
    servers.push_back({{"name", "FTP"}, {"type", "ftp"}, {"host", "h"}, {"password", SECRETS[0]}});
    servers.push_back(
        {{"name", "S3"}, {"type", "s3"}, {"s3_key_id", "AKIA"}, {"s3_key_secret", SECRETS[1]}});
    servers.push_back({{"name", "HTTP"},
                       {"type", "http"},
                       {"headers", {{"Authorization", SECRETS[2]}, {"X-Other", "visible"}}}});
    servers.push_back(
        {{"name", "SFTP"}, {"type", "sftp"}, {"password", SECRETS[3]}, {"username", "me"}});
    servers.push_back(
        {{"name", "HTTP2"}, {"type", "http"}, {"headers", {{"authorization", SECRETS[4]}}}});
    servers.push_back({{"name", "Empty"}, {"type", "ftp"}, {"password", ""}});
    return servers;
}

// The secret-bearing values as the file holds them, in the order of servers_with_secrets().
inline std::vector<std::string> stored_secrets(const SettingsRecord& file) {
    const SettingsRecord& s = file["upload_servers"];
    return {s[0]["password"], s[1]["s3_key_secret"], s[2]["headers"]["Authorization"],
            s[3]["password"], s[4]["headers"]["authorization"]};
}

// Adds the servers through the registry and checks that no secret reaches the file in clear.
inline SettingsRecord save_servers_with_secrets(const char* scheme) {
    SettingsRecord settings = load_settings();
    for (SettingsRecord server : servers_with_secrets())
        add_server(settings, server);
    const QByteArray bytes = read_settings_bytes();
    for (const char* secret : SECRETS) {
        QByteArray escaped = QByteArray::fromStdString(SettingsRecord(secret).dump(-1, ' ', true));
        escaped = escaped.mid(1, escaped.size() - 2);
        if (bytes.contains(secret) || bytes.contains(escaped))
            qFatal("a secret is in the file in clear: %s", secret);
    }
    const SettingsRecord file = read_settings_json();
    const std::string prefix = std::string("kestrova-protected:") + scheme + ":";
    for (const std::string& stored : stored_secrets(file))
        if (!stored.starts_with(prefix)) qFatal("not protected: %s", stored.c_str());
    // Every header value is a credential to the upload layer, not only Authorization.
    const SettingsRecord other = file["upload_servers"][2]["headers"]["X-Other"];
    if (!other.is_string() || !other.get<std::string>().starts_with(prefix))
        qFatal("the X-Other header is in the file in clear");
    // What is no secret stays readable; an empty value stays empty.
    if (file["upload_servers"][3]["username"] != "me" ||
        file["upload_servers"][5]["password"] != "")
        qFatal("a value that is no secret was changed");
    return settings;
}

inline void verify_secrets_loaded(const SettingsRecord& settings) {
    const SettingsRecord& s = settings["upload_servers"];
    QCOMPARE_JSON(s[1]["password"], SECRETS[0]);
    QCOMPARE_JSON(s[2]["s3_key_secret"], SECRETS[1]);
    QCOMPARE_JSON(s[3]["headers"]["Authorization"], SECRETS[2]);
    QCOMPARE_JSON(s[4]["password"], SECRETS[3]);
    QCOMPARE_JSON(s[5]["headers"]["authorization"], SECRETS[4]);
    QCOMPARE_JSON(s[6]["password"], "");
}

inline void verify_no_secret_in(const QString& text) {
    for (const char* secret : SECRETS)
        QVERIFY2(!text.contains(QString::fromUtf8(secret)), qPrintable(text));
}

// A file from an older version, with the secrets in clear.
inline QByteArray clear_text_file() {
    SettingsRecord file = {{"upload_servers", servers_with_secrets()}};
    int n = 0;
    for (SettingsRecord& server : file["upload_servers"])
        server["id"] = "0000000" + std::to_string(n++);
    return QByteArray::fromStdString(file.dump(2));
}
