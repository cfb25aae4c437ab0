// Secrets in the settings file protected with the Windows Data Protection API, under the Windows
// user's APPDATA: only the same user with the program's entropy turns them back.
#include "settings/secrets.h"

#include "secrets_cases.h"

#include <QTest>

#include <windows.h>

#include <dpapi.h>

namespace {

// Decrypts a stored value with the system's own call, not through the program's layer.
std::optional<std::string> decrypt_with_windows(const std::string& stored, const char* entropy) {
    const std::string prefix = "kestrova-protected:dpapi:";
    if (!stored.starts_with(prefix)) return std::nullopt;
    QByteArray blob =
        QByteArray::fromBase64(QByteArray::fromStdString(stored.substr(prefix.size())));
    QByteArray extra(entropy);
    DATA_BLOB in{DWORD(blob.size()), reinterpret_cast<BYTE*>(blob.data())};
    DATA_BLOB salt{DWORD(extra.size()), reinterpret_cast<BYTE*>(extra.data())};
    DATA_BLOB out{};
    if (!CryptUnprotectData(&in, nullptr, &salt, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    std::string plain(reinterpret_cast<const char*>(out.pbData), out.cbData);
    LocalFree(out.pbData);
    return plain;
}

} // namespace

class TestSecretsDpapi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KESTROVA_DEPLOYMENT_FILE", "Z:\\nonexistent\\deployment.json"); }
    void init() { clear_settings_folder(); }

    void settings_live_under_appdata() {
        const QString appdata = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
        QVERIFY(!appdata.isEmpty());
        QCOMPARE(QDir::fromNativeSeparators(SETTINGS_PATH()).toLower(),
                 (appdata + "/Kestrova/settings.json").toLower());
    }

    void round_trip_through_dpapi() {
        MessageLog log;
        save_servers_with_secrets("dpapi");
        const std::vector<std::string> stored = stored_secrets(read_settings_json());
        for (size_t i = 0; i < stored.size(); ++i) {
            QCOMPARE(decrypt_with_windows(stored[i], "Kestrova settings secret"),
                     std::optional<std::string>(SECRETS[i]));
            // The entropy ties the blob to this program.
            QVERIFY(!decrypt_with_windows(stored[i], "another program"));
        }
        verify_secrets_loaded(load_settings());
        save_settings(load_settings());
        verify_secrets_loaded(load_settings());
        verify_no_secret_in(log.all());
    }
};

QTEST_GUILESS_MAIN(TestSecretsDpapi)
#include "test_secrets_dpapi.moc"
