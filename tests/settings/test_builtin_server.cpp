// The built-in server entry and the deployment settings behind it.
#include "settings/builtin_server.h"

#include "settings_test_support.h"

#include <QTest>

namespace {

// A made-up key of the right shape; no service knows it.
const char* const KEY = "Tst0-test_KEY-0123456789abcdefghijklmnopqrs";
// Same length as KEY but different text, so the row where the environment overrides the file can
// tell which source supplied the key.
const char* const OTHER_KEY = "OTHERkey-0123456789-abcdefghijklmnopqrstuvw";

// KESTROVA_TEST_TMP has to be set before the run: with it empty the path becomes
// "/deployment.json", and init() removes whatever is at this path.
QString deployment_path() {
    return qEnvironmentVariable("KESTROVA_TEST_TMP") + "/deployment.json";
}

// Goes through the JSON library rather than joining strings, so quoting is right whatever the
// arguments contain.
QByteArray deployment_json(const char* origin, const char* key) {
    return QByteArray::fromStdString(
        SettingsRecord{{"service_origin", origin}, {"upload_key", key}}.dump(2));
}

void write_deployment(const QByteArray& text) {
    QFile file(deployment_path());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

} // namespace

// Each test starts from the clean state that init() sets up, feeds a deployment through the file,
// the environment or both, and then looks at entry 0 of "upload_servers", where the built-in
// server is listed. The tests also follow the upload key into the log and the saved file, where it
// must not appear in clear.
class TestBuiltinServer : public QObject {
    Q_OBJECT
private slots:
    // Pins the length of both constants. Qt Test runs no test function when this one fails, so a
    // mistyped key shows up here and not as a puzzling refusal in some row.
    void initTestCase() {
        QCOMPARE(qstrlen(KEY), 43u);
        QCOMPARE(qstrlen(OTHER_KEY), 43u);
    }
    // Runs before every test function and every data row. Environment variables last for the whole
    // process, so without the unsetting one row's origin or key would leak into the next. The
    // deployment variable points at a file that doesn't exist until write_deployment() creates it.
    void init() {
        clear_settings_folder();
        QFile::remove(deployment_path());
        qputenv("KESTROVA_DEPLOYMENT_FILE", deployment_path().toUtf8());
        qunsetenv("KESTROVA_SERVICE_ORIGIN");
        qunsetenv("KESTROVA_SERVICE_UPLOAD_KEY");
    }

    void without_deployment_listed_but_unconfigured() {
        const SettingsRecord server = load_settings()["upload_servers"][0];
        QCOMPARE_JSON(
            server,
            json(R"({"id":"kestrova","name":"Kestrova Cloud","type":"http","upload_url":"",)"
                 R"("field_name":"file","headers":{"X-Upload-Key":""},"response_url_key":"url",)"
                 R"("url_prefix":""})"));
        // Collects the keys in iteration order, so a reordered entry fails here even though
        // lookups by name would still work.
        std::vector<std::string> keys;
        for (auto it = server.begin(); it != server.end(); ++it)
            keys.push_back(it.key());
        QCOMPARE_JSON(keys,
                      (std::vector<std::string>{"id", "name", "type", "upload_url", "field_name",
                                                "headers", "response_url_key", "url_prefix"}));
    }

    // An empty input column means that source is absent, and an empty "origin" and "key" mean the
    // deployment is refused as a whole.
    void deployment_file_and_environment_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("env_origin");
        QTest::addColumn<QByteArray>("env_key");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<QString>("key");
        const QByteArray good = deployment_json("https://files.example.net", KEY);
        QTest::newRow("file") << good << QByteArray() << QByteArray() << "https://files.example.net"
                              << KEY;
        QTest::newRow("trailing slash and port")
            << deployment_json("https://files.example.net:8443/", KEY) << QByteArray()
            << QByteArray() << "https://files.example.net:8443" << KEY;
        QTest::newRow("environment overrides")
            << good << QByteArray("https://other.example.org") << QByteArray(OTHER_KEY)
            << "https://other.example.org" << OTHER_KEY;
        QTest::newRow("environment alone") << QByteArray() << QByteArray("https://env.example.org")
                                           << QByteArray(KEY) << "https://env.example.org" << KEY;
        QTest::newRow("plain http to this machine")
            << QByteArray() << QByteArray("http://127.0.0.1:8080") << QByteArray(KEY)
            << "http://127.0.0.1:8080" << KEY;
        QTest::newRow("plain http elsewhere refused")
            << QByteArray() << QByteArray("http://files.example.net") << QByteArray(KEY) << ""
            << "";
        // The upload key would cross the network in clear: plain http only to this machine.
        for (const char* origin :
             {"http://[::1]:8787", "http://127.0.0.2:8787", "http://localhost"})
            QTest::addRow("plain http to loopback %s", origin)
                << QByteArray() << QByteArray(origin) << QByteArray(KEY) << origin << KEY;
        for (const char* origin : {"http://127.0.0.1.example.net", "http://0.0.0.0:8787",
                                   "http://10.0.0.1", "http://[::2]", "http://127.0.0.256"})
            QTest::addRow("plain http to %s refused", origin)
                << QByteArray() << QByteArray(origin) << QByteArray(KEY) << ""
                << "";
        QTest::newRow("origin with a path refused")
            << QByteArray() << QByteArray("https://files.example.net/x") << QByteArray(KEY) << ""
            << "";
        QTest::newRow("origin with user info refused")
            << QByteArray() << QByteArray("https://u:p@files.example.net") << QByteArray(KEY) << ""
            << "";
        QTest::newRow("short key refused")
            << QByteArray() << QByteArray("https://files.example.net") << QByteArray("abc") << ""
            << "";
        // KEY with its "-", "_" and "-" replaced by "+", "/" and "=". The length is still 43, so
        // only the characters can cause the refusal.
        QTest::newRow("key with other letters refused")
            << QByteArray() << QByteArray("https://files.example.net")
            << QByteArray("Tst0+test/KEY=0123456789abcdefghijklmnopqrs") << ""
            << "";
        // Half a configuration counts as none: the origin, though valid, is not used either.
        QTest::newRow("origin without key")
            << QByteArray("{\"service_origin\":\"https://files.example.net\"}") << QByteArray()
            << QByteArray() << ""
            << "";
        QTest::newRow("file not an object")
            << QByteArray("[\"https://files.example.net\"]") << QByteArray() << QByteArray() << ""
            << "";
        QTest::newRow("file not json")
            << QByteArray("service_origin=https://x") << QByteArray() << QByteArray() << ""
            << "";
    }
    void deployment_file_and_environment() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, env_origin);
        QFETCH(QByteArray, env_key);
        QFETCH(QString, origin);
        QFETCH(QString, key);
        if (!file.isEmpty()) write_deployment(file);
        if (!env_origin.isEmpty()) qputenv("KESTROVA_SERVICE_ORIGIN", env_origin);
        if (!env_key.isEmpty()) qputenv("KESTROVA_SERVICE_UPLOAD_KEY", env_key);

        // Installed before the load so that it catches whatever loading logs.
        MessageLog log;
        SettingsRecord settings = load_settings();
        const SettingsRecord& server = settings["upload_servers"][0];
        // A refused deployment leaves both URLs empty rather than "/files/upload" without a host.
        // QString() compares equal to an empty string.
        QCOMPARE(QString::fromStdString(json_string(server, "upload_url")),
                 origin.isEmpty() ? QString() : origin + "/files/upload");
        QCOMPARE(QString::fromStdString(json_string(server, "url_prefix")),
                 origin.isEmpty() ? QString() : origin + "/files");
        QCOMPARE(QString::fromStdString(json_string(server["headers"], "X-Upload-Key")), key);
        QCOMPARE_JSON(server, BUILTIN_SERVER());

        // The key is a secret: never in the log, never in the file.
        QVERIFY2(!log.all().contains(KEY) && !log.all().contains(OTHER_KEY), qPrintable(log.all()));
        // The header's name must be missing as well as the key, which shows that the built-in
        // entry's headers are not written at all, not even in protected form.
        save_settings(settings);
        const QByteArray saved = read_settings_bytes();
        QVERIFY(!saved.contains(KEY) && !saved.contains(OTHER_KEY) &&
                !saved.contains("X-Upload-Key"));
    }

    // Three loads in one process must give a single warning. It has to quote the refused origin,
    // since the count matches on that text, but not the key. No other test uses this origin, so
    // none can have triggered its warning earlier.
    void broken_deployment_warns_once() {
        qputenv("KESTROVA_SERVICE_ORIGIN", "ftp://files.example.net");
        qputenv("KESTROVA_SERVICE_UPLOAD_KEY", KEY);
        MessageLog log;
        for (int i = 0; i < 3; ++i)
            load_settings();
        QCOMPARE(log.count_containing("ftp://files.example.net"), 1);
        QVERIFY(!log.all().contains(KEY));
    }

    void example_deployment_is_well_formed() {
        // The source tree ships only an example, which the search never picks up by its name.
        QVERIFY(QFile::exists(QStringLiteral(KESTROVA_SOURCE_RESOURCE_DIR) +
                              "/deployment.json.example"));
        // An unreadable file yields an empty string, and parsing without exceptions turns that
        // into a discarded value, so the is_object() check below fails instead of the test
        // throwing.
        const SettingsRecord example = SettingsRecord::parse(
            [] {
                QFile file(QStringLiteral(KESTROVA_SOURCE_RESOURCE_DIR) +
                           "/deployment.json.example");
                return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString()
                                                      : std::string();
            }(),
            nullptr, false);
        QVERIFY(example.is_object() && example.contains("service_origin") &&
                example.contains("upload_key"));
        QVERIFY(valid_service_origin(json_string(example, "service_origin")));
        QVERIFY(valid_upload_key(json_string(example, "upload_key")));
    }

    // Unlike the built-in entry, a copy is an ordinary server that is stored with its headers. The
    // key must therefore be absent from the file in clear, yet come back whole on the next load.
    // The copy lands at index 1, behind the built-in one.
    void copy_of_builtin_keeps_its_key_protected() {
        qputenv("KESTROVA_SERVICE_ORIGIN", "https://files.example.net");
        qputenv("KESTROVA_SERVICE_UPLOAD_KEY", KEY);
        SettingsRecord settings = load_settings();
        SettingsRecord copy = settings["upload_servers"][0];
        copy["name"] = "My copy";
        const std::string id = add_server(settings, copy);
        QVERIFY(!read_settings_bytes().contains(KEY));
        const SettingsRecord again = load_settings();
        QCOMPARE_JSON(again["upload_servers"][1]["id"], id);
        QCOMPARE_JSON(again["upload_servers"][1]["headers"]["X-Upload-Key"], KEY);
    }
};

QTEST_GUILESS_MAIN(TestBuiltinServer)
#include "test_builtin_server.moc"
