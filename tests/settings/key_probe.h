#pragma once
// A fresh process's view of the stored secrets: what a start of the program would meet when a
// key is damaged, without what this test process has cached or already reported.

#include "settings/settings_notice.h"

#include "secrets_cases.h"
#include "settings_child.h"

#include <cstdio>

inline QStringList& probe_warnings() {
    static QStringList warnings;
    return warnings;
}

// The child: loads, saves what it loaded, then tries to save a new password; prints a JSON
// object with "secrets" (as loaded), "resave", "new_secret" ("saved" or "refused"), "notices"
// and "warnings".
inline int key_probe_main(const QStringList&) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        probe_warnings() << text;
    });
    QStringList notices;
    set_settings_notice_handler([&](const QString& text) { notices << text; });
    SettingsRecord out = SettingsRecord::object();
    try {
        SettingsRecord settings = load_settings();
        const SettingsRecord& s = settings["upload_servers"];
        out["secrets"] = {s[1]["password"],
                          s[2]["s3_key_secret"],
                          s[3]["headers"]["Authorization"],
                          s[4]["password"],
                          s[5]["headers"]["authorization"],
                          s[3]["headers"]["X-Other"]};
        try {
            save_settings(settings);
            out["resave"] = true;
        } catch (const SettingsError&) {
            out["resave"] = false;
        }
        settings = load_settings();
        settings["upload_servers"][1]["password"] = "probe-new";
        try {
            save_settings(settings);
            out["new_secret"] = "saved";
        } catch (const SettingsError&) {
            out["new_secret"] = "refused";
        }
    } catch (const std::exception& error) {
        out["error"] = error.what();
    }
    std::vector<std::string> texts;
    for (const QString& text : notices)
        texts.push_back(text.toStdString());
    out["notices"] = texts;
    texts.clear();
    for (const QString& text : probe_warnings())
        texts.push_back(text.toStdString());
    out["warnings"] = texts;
    std::fputs(out.dump().c_str(), stdout);
    return 0;
}

inline SettingsRecord run_key_probe() {
    const QByteArray out = run_child({"probe"});
    return SettingsRecord::parse(out.toStdString(), nullptr, false);
}

inline std::vector<std::string> all_secrets_readable() {
    std::vector<std::string> secrets(std::begin(SECRETS), std::end(SECRETS));
    secrets.push_back("visible");
    return secrets;
}

inline std::vector<std::string> no_secret_readable() {
    return std::vector<std::string>(6, "");
}

inline bool any_contains(const SettingsRecord& texts, const QString& part) {
    for (const SettingsRecord& text : texts)
        if (QString::fromStdString(text.get<std::string>()).contains(part)) return true;
    return false;
}
