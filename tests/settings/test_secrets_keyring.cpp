// Secrets protected with the master key kept in a real Secret Service (gnome-keyring).
// libsecret comes first: its GDBus headers use the word "signals", which Qt defines as a macro.
#include <libsecret/secret.h>

#include "settings/secrets.h"

#include "key_probe.h"

#include <QProcess>
#include <QTest>

namespace {

QString key_file() {
    return app_data_dir() + "/master.key";
}

// The keyring's own command-line client on the master key's entry: its output, or none when it
// hung (then it is killed) or failed.
std::optional<QByteArray> secret_tool(const char* command) {
    QProcess tool;
    tool.start("secret-tool", {command, "purpose", "settings-master-key"});
    if (!tool.waitForFinished(20000)) {
        tool.kill();
        tool.waitForFinished(5000);
        return std::nullopt;
    }
    if (tool.exitStatus() != QProcess::NormalExit) return std::nullopt;
    // "lookup" fails when there is no entry: that is no key.
    if (tool.exitCode() != 0 && QByteArray(command) != "lookup") return std::nullopt;
    return tool.readAllStandardOutput().trimmed();
}

// The master key as the keyring holds it.
QByteArray keyring_master_key() {
    return secret_tool("lookup").value_or("<timed out>");
}

// Writes the program's keyring entry as a damaged (or restored) install would leave it: the
// same schema and attribute, through libsecret itself.
bool keyring_store_text(const QByteArray& text) {
    SecretSchema schema{};
    schema.name = "org.kestrova.SettingsMasterKey";
    schema.flags = SECRET_SCHEMA_NONE;
    schema.attributes[0] = {"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING};
    schema.attributes[1] = {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING};
    GError* error = nullptr;
    const gboolean stored = secret_password_store_sync(
        &schema, SECRET_COLLECTION_DEFAULT, "Kestrova settings master key", text.constData(),
        nullptr, &error, "purpose", "settings-master-key", nullptr);
    if (error) g_error_free(error);
    return stored;
}

bool keyring_clear() {
    return secret_tool("clear").has_value();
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

    void damaged_keyring_entry_is_never_replaced_data() {
        QTest::addColumn<QByteArray>("entry");
        QTest::addColumn<bool>("usable");
        QTest::newRow("not base64") << QByteArray("%%% no key %%%") << false;
        QTest::newRow("a short key") << QByteArray(16, 'k').toBase64() << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("trailing newline") << QByteArray("<key>\n") << true;
        QTest::newRow("padded with blanks") << QByteArray("  <key>  ") << true;
    }
    void damaged_keyring_entry_is_never_replaced() {
        QFETCH(QByteArray, entry);
        QFETCH(bool, usable);
        save_servers_with_secrets("aes-256-gcm");
        const QByteArray good = keyring_master_key();
        QCOMPARE(QByteArray::fromBase64(good).size(), 32);
        const std::vector<std::string> stored = stored_secrets(read_settings_json());
        entry.replace("<key>", good);
        QVERIFY(keyring_store_text(entry));

        // What a start of the program meets, in a process of its own (this one keeps its key).
        SettingsRecord probe = run_key_probe();
        QVERIFY2(probe.is_object() && !probe.contains("error"), probe.dump().c_str());
        if (usable) {
            QVERIFY2(probe["secrets"] == all_secrets_readable(), probe.dump().c_str());
            QCOMPARE_JSON(probe["new_secret"], "saved");
        } else {
            QVERIFY2(probe["secrets"] == no_secret_readable(), probe.dump().c_str());
            QCOMPARE_JSON(probe["new_secret"], "refused");
            QVERIFY(stored_secrets(read_settings_json()) == stored);
            const QString which =
                "The keyring entry \"Kestrova settings master key\" cannot be used";
            QVERIFY2(any_contains(probe["notices"], which + ", so saved passwords cannot be read"),
                     probe.dump().c_str());
            QVERIFY2(any_contains(probe["notices"], which + ", so new passwords cannot be saved"),
                     probe.dump().c_str());
            // Neither a new entry nor a key file takes its place.
            QCOMPARE(keyring_master_key(), entry.trimmed());
            QVERIFY(!QFile::exists(key_file()));
        }

        // With the entry put right, every old secret reads again.
        QVERIFY(keyring_store_text(good));
        probe = run_key_probe();
        std::vector<std::string> expected = all_secrets_readable();
        if (usable) expected[0] = "probe-new";
        QVERIFY2(probe["secrets"] == expected, probe.dump().c_str());
        QCOMPARE_JSON(probe["new_secret"], "saved");
    }

    // A key file that cannot be read, while the keyring holds no key yet: a new keyring key now
    // would leave every value of the key file behind.
    void broken_key_file_blocks_a_new_keyring_key() {
        QVERIFY(keyring_clear());
        QVERIFY(keyring_master_key().isEmpty());
        qputenv("KESTROVA_SECRET_BACKEND", "keyfile");
        save_servers_with_secrets("aes-256-gcm");
        qunsetenv("KESTROVA_SECRET_BACKEND");
        QFile file(key_file());
        QVERIFY(file.open(QIODevice::ReadWrite));
        const QByteArray key = file.readAll();
        QCOMPARE(key.size(), 32);
        QVERIFY(file.resize(0));
        file.write("short");
        file.close();

        SettingsRecord probe = run_key_probe();
        QVERIFY2(probe["secrets"] == no_secret_readable(), probe.dump().c_str());
        QCOMPARE_JSON(probe["new_secret"], "refused");
        QVERIFY(keyring_master_key().isEmpty());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QCOMPARE(file.readAll(), QByteArray("short"));

        QVERIFY(file.resize(0));
        file.write(key);
        file.close();
        probe = run_key_probe();
        QVERIFY2(probe["secrets"] == all_secrets_readable(), probe.dump().c_str());
        QCOMPARE_JSON(probe["new_secret"], "saved");
        QCOMPARE(QByteArray::fromBase64(keyring_master_key()), key);
    }
};

KESTROVA_TEST_MAIN_WITH_CHILD(TestSecretsKeyring, key_probe_main)
#include "test_secrets_keyring.moc"
