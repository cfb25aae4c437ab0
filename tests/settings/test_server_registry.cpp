// The registry of upload servers: add, remove, the active server.
#include "settings_test_support.h"

#include <QRegularExpression>
#include <QTest>

namespace {

// Ids come back in stored order with duplicates kept, so comparing the list checks position and
// count as well as membership.
std::vector<std::string> server_ids(const SettingsRecord& settings) {
    std::vector<std::string> ids;
    for (const SettingsRecord& server : settings["upload_servers"])
        ids.push_back(json_string(server, "id"));
    return ids;
}

} // namespace

// The tests build a settings record with load_settings() or from literal JSON, pass it through
// add_server, remove_server or get_active_server, and compare the result. Where saving matters
// they read the file again with a fresh load. init() clears the folder before each test function
// and each data row, so nothing carries over.
class TestServerRegistry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json"); }
    void init() { clear_settings_folder(); }

    void add_appends_with_fresh_id_and_saves() {
        SettingsRecord settings = load_settings();
        // The id in this input must not survive: add_server puts a fresh one in its place.
        SettingsRecord server = json(R"({"id":"old","name":"Box","type":"sftp","host":"h"})");
        const std::string id = add_server(settings, server);
        QVERIFY2(QRegularExpression("^[0-9a-f]{8}$").match(QString::fromStdString(id)).hasMatch(),
                 id.c_str());
        // The new id is also written into the caller's own record, which is why that record can be
        // compared with the stored entry below.
        QCOMPARE_JSON(server["id"], id);
        QCOMPARE(server_ids(settings), (std::vector<std::string>{"kestrova", id}));
        QCOMPARE_JSON(settings["upload_servers"][1], server);
        // After a load an active server is always named, so adding does not change it.
        QCOMPARE_JSON(settings["active_server_id"], "kestrova");
        // The test itself does not save here, so the new entry in a fresh load shows that
        // add_server wrote the file.
        QCOMPARE(server_ids(load_settings()), (std::vector<std::string>{"kestrova", id}));

        SettingsRecord second = json(R"({"name":"Other","type":"ftp"})");
        const std::string id2 = add_server(settings, second);
        QVERIFY(id2 != id);
        QCOMPARE(server_ids(load_settings()), (std::vector<std::string>{"kestrova", id, id2}));
    }

    void add_to_record_without_active_makes_it_active() {
        // Written by hand because load_settings() would turn the null active id into "kestrova"
        // and hide this case.
        SettingsRecord settings = json(R"({"upload_servers":[],"active_server_id":null})");
        SettingsRecord server = json(R"({"name":"Box","type":"ftp"})");
        const std::string id = add_server(settings, server);
        QCOMPARE_JSON(settings["active_server_id"], id);
        QCOMPARE_JSON(get_active_server(settings).value(), server);
    }

    void remove_moves_active_server() {
        SettingsRecord settings = load_settings();
        SettingsRecord a = json(R"({"name":"A","type":"ftp"})");
        SettingsRecord b = json(R"({"name":"B","type":"ftp"})");
        const std::string id_a = add_server(settings, a);
        const std::string id_b = add_server(settings, b);
        // Set by hand, since adding a server leaves an active id that is already named alone.
        settings["active_server_id"] = id_b;
        save_settings(settings);

        remove_server(settings, id_a); // not the active one
        QCOMPARE_JSON(settings["active_server_id"], id_b);
        remove_server(settings, id_b); // the built-in entry is first
        QCOMPARE_JSON(settings["active_server_id"], "kestrova");
        QCOMPARE_JSON(load_settings()["active_server_id"], "kestrova");
        QCOMPARE(server_ids(load_settings()), std::vector<std::string>{"kestrova"});

        // With the last entry gone there is no successor, so the active id becomes null in memory
        // and in the file. The next load puts the built-in entry back and names it active.
        remove_server(settings, "kestrova"); // until the next load
        QVERIFY(settings["upload_servers"].empty());
        QVERIFY(settings["active_server_id"].is_null());
        QVERIFY(!get_active_server(settings));
        QVERIFY(read_settings_json()["active_server_id"].is_null());
        const SettingsRecord again = load_settings();
        QCOMPARE_JSON(again["active_server_id"], "kestrova");
        QCOMPARE(server_ids(again), std::vector<std::string>{"kestrova"});
    }

    void remove_drops_every_entry_with_the_id() {
        // After the load the order is kestrova, d1, e2, d1. Removing d1 takes both copies, and as
        // d1 was active the first entry left takes over.
        write_settings_bytes(
            R"({"upload_servers":[{"id":"d1"},{"id":"e2"},{"id":"d1"}],"active_server_id":"d1"})");
        SettingsRecord settings = load_settings();
        remove_server(settings, "d1");
        QCOMPARE(server_ids(settings), (std::vector<std::string>{"kestrova", "e2"}));
        QCOMPARE_JSON(settings["active_server_id"], "kestrova");
    }

    void active_server_lookup_data() {
        QTest::addColumn<QByteArray>("record");
        // Empty text means that no active server may be found.
        QTest::addColumn<QString>("found");
        QTest::newRow("match")
            << QByteArray(
                   R"({"upload_servers":[{"id":"a","n":1},{"id":"b"}],"active_server_id":"a"})")
            << "a";
        QTest::newRow("first of duplicates")
            << QByteArray(
                   R"({"upload_servers":[{"id":"a","n":1},{"id":"a","n":2}],"active_server_id":"a"})")
            << "a";
        QTest::newRow("unknown id")
            << QByteArray(R"({"upload_servers":[{"id":"a"}],"active_server_id":"zz"})") << "";
        // An empty active id counts as none, even though an entry with the same empty id exists.
        QTest::newRow("empty id") << QByteArray(
                                         R"({"upload_servers":[{"id":""}],"active_server_id":""})")
                                  << "";
        QTest::newRow("null") << QByteArray(
                                     R"({"upload_servers":[{"id":"a"}],"active_server_id":null})")
                              << "";
        QTest::newRow("missing") << QByteArray(R"({"upload_servers":[{"id":"a"}]})") << "";
        QTest::newRow("no servers") << QByteArray(R"({"active_server_id":"a"})") << "";
        QTest::newRow("servers not an array")
            << QByteArray(R"({"upload_servers":5,"active_server_id":"a"})") << "";
    }
    void active_server_lookup() {
        QFETCH(QByteArray, record);
        QFETCH(QString, found);
        const std::optional<SettingsRecord> active =
            get_active_server(SettingsRecord::parse(record.toStdString()));
        QCOMPARE(active.has_value(), !found.isEmpty());
        if (active) {
            QCOMPARE(QString::fromStdString(json_string(*active, "id")), found);
            // Tells duplicates apart: the first entry has n = 1, the second n = 2.
            QCOMPARE(json_int(*active, "n", 0), 1);
        }
    }

    void unknown_active_id_after_load() {
        write_settings_bytes(R"({"upload_servers":[{"id":"a1"}],"active_server_id":"gone"})");
        const SettingsRecord settings = load_settings();
        QCOMPARE_JSON(settings["active_server_id"], "gone");
        // An unknown id gives no server; the lookup does not fall back to the first entry.
        QVERIFY(!get_active_server(settings));
    }

    void failed_save_reaches_the_caller() {
        SettingsRecord settings = load_settings();
        // Removed only after the load, because a load would create the folder again and the save
        // would then succeed.
        QDir(app_data_dir()).removeRecursively();
        SettingsRecord server = json(R"({"name":"Box","type":"ftp"})");
        QVERIFY_THROWS_EXCEPTION(SettingsError, add_server(settings, server));
        // The record in memory keeps its change.
        QCOMPARE(settings["upload_servers"].size(), 2u);
        // The id is read from the caller's record, so add_server must have set it before its save
        // threw.
        QVERIFY_THROWS_EXCEPTION(SettingsError, remove_server(settings, json_string(server, "id")));
        // Two entries less the added one leave the built-in entry, although this save failed too.
        QCOMPARE(settings["upload_servers"].size(), 1u);
    }
};

// A guiless main creates a QCoreApplication, so the tests need no display. The moc file is
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestServerRegistry)
#include "test_server_registry.moc"
