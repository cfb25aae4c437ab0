// Secrets protected with the master key kept in a real Secret Service (gnome-keyring).
#include "settings/secrets.h"

#include "secrets_cases.h"

#include <QProcess>
#include <QTest>

namespace {

QString key_file() {
    return app_data_dir() + "/master.key";
}

// The master key as the keyring holds it, asked through the keyring's own command-line client.
QByteArray keyring_master_key() {
    QProcess tool;
    tool.start("secret-tool", {"lookup", "purpose", "settings-master-key"});
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return "<timed out>";
    }
    return tool.readAllStandardOutput().trimmed();
}

} // namespace

class TestSecretsKeyring : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"),
                 "runs under a private session bus");
        qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json");
        QVERIFY2(keyring_master_key().isEmpty(), "the keyring starts without a master key");
    }
    void init() { clear_settings_folder(); }

    // First, while the keyring holds no key yet: values protected by a key file from a session
    // without a keyring stay readable, and that key moves into the keyring.
    void key_file_moves_into_keyring() {
        qputenv("KESTROVA_SECRET_BACKEND", "keyfile");
        save_servers_with_secrets("aes-256-gcm");
        qunsetenv("KESTROVA_SECRET_BACKEND");
        QFile file(key_file());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray file_key = file.readAll();
        QCOMPARE(file_key.size(), 32);

        verify_secrets_loaded(load_settings());
        QVERIFY(keyring_master_key().isEmpty());
        save_settings(load_settings());
        QCOMPARE(QByteArray::fromBase64(keyring_master_key()), file_key);
        QFile::remove(key_file());
        verify_secrets_loaded(load_settings());
    }

    void round_trip_through_keyring() {
        MessageLog log;
        save_servers_with_secrets("aes-256-gcm");
        QVERIFY2(!QFile::exists(key_file()), "with a keyring there is no key file");
        QCOMPARE(QByteArray::fromBase64(keyring_master_key()).size(), 32);
        verify_secrets_loaded(load_settings());
        save_settings(load_settings());
        verify_secrets_loaded(load_settings());
        QCOMPARE(log.count_containing("master.key"), 0);
        QCOMPARE(log.count_containing("Secret Service"), 0);
        verify_no_secret_in(log.all());
    }

    void clear_text_is_protected_at_next_save() {
        write_settings_bytes(clear_text_file());
        const SettingsRecord settings = load_settings();
        verify_secrets_loaded(settings);
        save_settings(settings);
        const SettingsRecord file = read_settings_json();
        for (const std::string& stored : stored_secrets(file))
            QVERIFY2(stored.starts_with("kestrova-protected:aes-256-gcm:"), stored.c_str());
        verify_secrets_loaded(load_settings());
        QVERIFY(!QFile::exists(key_file()));
    }

    void foreign_value_loads_empty() {
        save_servers_with_secrets("aes-256-gcm");
        SettingsRecord file = read_settings_json();
        // Encrypted under a key this user does not have.
        file["upload_servers"][1]["s3_key_secret"] =
            "kestrova-protected:aes-256-gcm:" + QByteArray(60, '\x17').toBase64().toStdString();
        write_settings_bytes(QByteArray::fromStdString(file.dump(2)));
        MessageLog log;
        const SettingsRecord settings = load_settings();
        QCOMPARE_JSON(settings["upload_servers"][2]["s3_key_secret"], "");
        QCOMPARE_JSON(settings["upload_servers"][1]["password"], SECRETS[0]);
        QCOMPARE(log.count_containing("s3_key_secret of upload server \"S3\""), 1);
        verify_no_secret_in(log.all());
        // Saving what was loaded keeps the value that could not be read, as it was.
        save_settings(settings);
        QCOMPARE_JSON(read_settings_json()["upload_servers"][1]["s3_key_secret"],
                      file["upload_servers"][1]["s3_key_secret"]);
        QCOMPARE_JSON(load_settings()["upload_servers"][1]["password"], SECRETS[0]);
    }
};

QTEST_GUILESS_MAIN(TestSecretsKeyring)
#include "test_secrets_keyring.moc"
