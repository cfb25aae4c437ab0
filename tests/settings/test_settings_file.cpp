// The settings file: its exact text, the merge over the defaults, bad files, atomic saves.
#include "settings_test_support.h"

#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// The keys come in the order the record holds them, so comparisons fail on a changed order as well
// as on a missing key.
std::vector<std::string> keys_of(const SettingsRecord& record) {
    std::vector<std::string> keys;
    for (auto it = record.begin(); it != record.end(); ++it)
        keys.push_back(it.key());
    return keys;
}

std::vector<std::string> server_ids(const SettingsRecord& settings) {
    std::vector<std::string> ids;
    for (const SettingsRecord& server : settings["upload_servers"])
        ids.push_back(json_string(server, "id", "<none>"));
    return ids;
}

// The order is part of the expectation: it is compared element by element with loaded records and
// is the order in which the keys appear in the saved file.
const std::vector<std::string> DEFAULT_KEYS = {
    "upload_servers",     "active_server_id", "hotkeys",           "save_dir",
    "image_format",       "jpeg_quality",     "auto_copy_url",     "auto_copy_screenshot",
    "show_notifications", "start_minimized",  "tutorial_completed"};

// Holds the built-in id twice, once between other entries and once at the end, with names and
// addresses that differ from the current built-in entry. A load has to drop both and keep a1, b2,
// c3 in their order.
const char* const OLDER_BUILTIN_FILE =
    "{\"upload_servers\":["
    "{\"id\":\"a1a1a1a1\",\"name\":\"A\",\"type\":\"sftp\"},"
    "{\"id\":\"b2b2b2b2\",\"name\":\"B\",\"type\":\"ftp\"},"
    "{\"id\":\"kestrova\",\"name\":\"Old\",\"type\":\"http\",\"upload_url\":\"https://old.example/"
    "files/upload\"},"
    "{\"id\":\"c3c3c3c3\",\"name\":\"C\",\"type\":\"s3\"},"
    "{\"id\":\"kestrova\",\"name\":\"Older\",\"type\":\"http\"}],"
    "\"active_server_id\":\"kestrova\"}";

} // namespace

// Most tests write chosen bytes to the settings file, load them, and compare the record with the
// defaults plus whatever the file may change. Others save a record and check the raw bytes, the
// file mode or what is left in the folder. The built-in server runs through all of it: a load puts
// it first in the list and a save leaves it out, so user servers start at index 1 in memory and at
// index 0 in the file.
class TestSettingsFile : public QObject {
    Q_OBJECT
private slots:
    // Set once before the first test and valid for the whole process, so that the built-in entry
    // does not depend on a file of the machine running the tests.
    void initTestCase() { qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json"); }
    void init() { clear_settings_folder(); }

    void location_follows_appdata() {
        QCOMPARE(app_data_dir(), qEnvironmentVariable("APPDATA") + "/Kestrova");
        QCOMPARE(SETTINGS_PATH(), app_data_dir() + "/settings.json");
        // Kept so it can be put back below: the later tests find their folder through this
        // variable. The changed result after the unset shows that app_data_dir() reads the
        // variable on each call.
        const QByteArray appdata = qgetenv("APPDATA");
        qunsetenv("APPDATA");
        QCOMPARE(app_data_dir(), QDir::homePath() + "/Kestrova");
        qputenv("APPDATA", appdata);
        QCOMPARE(APP_VERSION, "1.5.0");
    }

    void defaults_without_file() {
        // The folder goes as well as the file, so the load has to create it.
        QDir(app_data_dir()).removeRecursively();
        const SettingsRecord settings = load_settings();
        QVERIFY2(QDir(app_data_dir()).exists(), "a load creates the settings folder");
        QVERIFY2(!QFile::exists(SETTINGS_PATH()), "a load never writes the file");

        QCOMPARE(keys_of(DEFAULT_SETTINGS()), DEFAULT_KEYS);
        QCOMPARE(keys_of(settings), DEFAULT_KEYS);
        // The list and the active id have their own checks here, which is why the loop over the
        // defaults skips them.
        QCOMPARE_JSON(settings["upload_servers"], SettingsRecord::array({BUILTIN_SERVER()}));
        QCOMPARE_JSON(settings["active_server_id"], "kestrova");
        for (const std::string& key : DEFAULT_KEYS)
            if (key != "upload_servers" && key != "active_server_id")
                QVERIFY2(settings[key] == DEFAULT_SETTINGS()[key], key.c_str());
        QCOMPARE_JSON(
            DEFAULT_SETTINGS()["hotkeys"],
            json(
                R"({"region":"Ctrl+Alt+5","fullscreen":"Ctrl+Alt+6","upload_region":"Ctrl+Alt+7"})"));
        // The expectation goes through the same separator conversion as the default, so it holds
        // on platforms with either kind of slash.
        QCOMPARE(DEFAULT_SETTINGS()["save_dir"].get<std::string>(),
                 QDir::toNativeSeparators(QDir::homePath() + "/Desktop").toStdString());
    }

    void file_format_is_exact_data() {
        QTest::addColumn<QByteArray>("servers");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QByteArray>("expected_servers");
        QTest::addColumn<QByteArray>("expected_extra");
        // No user servers: the built-in entry is left out on saving, so the list is written as an
        // empty array on one line.
        QTest::newRow("defaults") << QByteArray("[]") << QByteArray()
                                  << QByteArray("  \"upload_servers\": [],\n") << QByteArray();
        // The escapes sit in a raw string, so the JSON parser decodes them, not the compiler. On
        // saving, the camera sign U+1F4F7 has to come back as the surrogate pair d83d dcf7 in
        // lower-case hex. The extra text starts with a comma because the unknown key follows the
        // last default key.
        QTest::newRow("non-ascii name and unknown key")
            << QByteArray(
                   R"([{"id":"ab12cd34","name":"Zo\u00eb \ud83d\udcf7 \u00e4\u4e2d","type":"ftp","host":"ftp.example.net","port":21}])")
            << QByteArray(
                   "{\"list\":[1,\"two\",true,null,2.5],\"empty\":{},\"slash\":\"a/b\\\"c\\\\d\"}")
            << QByteArray("  \"upload_servers\": [\n"
                          "    {\n"
                          "      \"id\": \"ab12cd34\",\n"
                          "      \"name\": \"Zo\\u00eb \\ud83d\\udcf7 \\u00e4\\u4e2d\",\n"
                          "      \"type\": \"ftp\",\n"
                          "      \"host\": \"ftp.example.net\",\n"
                          "      \"port\": 21\n"
                          "    }\n"
                          "  ],\n")
            << QByteArray(",\n"
                          "  \"custom\": {\n"
                          "    \"list\": [\n"
                          "      1,\n"
                          "      \"two\",\n"
                          "      true,\n"
                          "      null,\n"
                          "      2.5\n"
                          "    ],\n"
                          "    \"empty\": {},\n"
                          "    \"slash\": \"a/b\\\"c\\\\d\"\n"
                          "  }");
    }
    void file_format_is_exact() {
        QFETCH(QByteArray, servers);
        QFETCH(QByteArray, extra);
        QFETCH(QByteArray, expected_servers);
        QFETCH(QByteArray, expected_extra);
        SettingsRecord settings = load_settings();
        // The servers are appended behind the built-in entry that the load put in place, as a
        // caller of the store would do.
        for (const SettingsRecord& server : SettingsRecord::parse(servers.toStdString()))
            settings["upload_servers"].push_back(server);
        if (!extra.isEmpty()) settings["custom"] = SettingsRecord::parse(extra.toStdString());
        save_settings(settings);

        // The path goes into the expected text unescaped, so the comparison needs a home path of
        // plain ASCII without quotes or backslashes.
        const QByteArray save_dir = QDir::homePath().toUtf8() + "/Desktop";
        // The whole text is compared, so the key order, the indent of two spaces and the missing
        // newline after the last brace are all fixed.
        const QByteArray expected = "{\n" + expected_servers +
                                    "  \"active_server_id\": \"kestrova\",\n"
                                    "  \"hotkeys\": {\n"
                                    "    \"region\": \"Ctrl+Alt+5\",\n"
                                    "    \"fullscreen\": \"Ctrl+Alt+6\",\n"
                                    "    \"upload_region\": \"Ctrl+Alt+7\"\n"
                                    "  },\n"
                                    "  \"save_dir\": \"" +
                                    save_dir +
                                    "\",\n"
                                    "  \"image_format\": \"png\",\n"
                                    "  \"jpeg_quality\": 92,\n"
                                    "  \"auto_copy_url\": true,\n"
                                    "  \"auto_copy_screenshot\": true,\n"
                                    "  \"show_notifications\": true,\n"
                                    "  \"start_minimized\": true,\n"
                                    "  \"tutorial_completed\": false" +
                                    expected_extra + "\n}";
        QCOMPARE(read_settings_bytes(), expected);

        // What was written reads back unchanged, the unknown key after the defaults.
        const SettingsRecord again = load_settings();
        // The built-in entry is part of this comparison too: it is missing from the file, but the
        // second load adds it again.
        QCOMPARE_JSON(again, settings);
        if (!extra.isEmpty()) {
            // Index 1 is the first user server, behind the built-in entry. The name has to return
            // as real characters, not as the escapes in the file.
            QCOMPARE(keys_of(again).back(), std::string("custom"));
            QCOMPARE_JSON(again["upload_servers"][1]["name"], "Zo\u00eb \U0001F4F7 \u00e4\u4e2d");
        }
    }

    void merge_one_level_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("expected");
        // The merge goes one level deep: a hotkeys object from the file replaces the default
        // object, so "fullscreen" and "upload_region" are gone instead of filled in.
        QTest::newRow("hotkeys replaced whole")
            << QByteArray(R"({"hotkeys":{"region":"Ctrl+1"}})") << QByteArray("hotkeys")
            << QByteArray(R"({"region":"Ctrl+1"})");
        // Only the type of the value itself matters. The number inside the object stays, while a
        // number in place of the whole object falls back to the default (see "hotkeys a number").
        QTest::newRow("hotkeys with odd member kept whole")
            << QByteArray(R"({"hotkeys":{"region":5,"fullscreen":"F"}})") << QByteArray("hotkeys")
            << QByteArray(R"({"region":5,"fullscreen":"F"})");
        QTest::newRow("active empty text")
            << QByteArray(R"({"active_server_id":""})") << QByteArray("active_server_id")
            << QByteArray(R"("kestrova")");
        QTest::newRow("active null")
            << QByteArray(R"({"active_server_id":null})") << QByteArray("active_server_id")
            << QByteArray(R"("kestrova")");
        // Builds files such as {"active_server_id":[]}. A value that is not text gives the
        // built-in id, and "true" and 7 show that this goes by type and not by whether the value
        // counts as empty.
        for (const char* empty : {"false", "0", "[]", "{}", "true", "7"})
            QTest::newRow(qPrintable(QStringLiteral("active %1").arg(QLatin1String(empty))))
                << QByteArray(R"({"active_server_id":)") + empty + "}"
                << QByteArray("active_server_id") << QByteArray(R"("kestrova")");
        // A load does not compare the id with the server list, so an id without a server stays.
        QTest::newRow("active unknown id stays")
            << QByteArray(R"({"active_server_id":"0badc0de"})") << QByteArray("active_server_id")
            << QByteArray(R"("0badc0de")");
        QTest::newRow("jpg") << QByteArray(R"({"image_format":"jpg","jpeg_quality":50})")
                             << QByteArray("image_format") << QByteArray(R"("jpg")");
        // 100 must be accepted as it stands; 1000 in bad_files falls back to the default.
        QTest::newRow("quality") << QByteArray(R"({"jpeg_quality":100})")
                                 << QByteArray("jpeg_quality") << QByteArray("100");
        QTest::newRow("tutorial done") << QByteArray(R"({"tutorial_completed":true})")
                                       << QByteArray("tutorial_completed") << QByteArray("true");
        // A key the program does not know keeps its nested value whole.
        QTest::newRow("unknown key kept")
            << QByteArray(R"({"later_feature":{"a":[1]}})") << QByteArray("later_feature")
            << QByteArray(R"({"a":[1]})");
    }
    void merge_one_level() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, expected);
        write_settings_bytes(file);
        const SettingsRecord settings = load_settings();
        QCOMPARE_JSON(settings[key.toStdString()], SettingsRecord::parse(expected.toStdString()));
        // Everything the file did not name keeps its default.
        const SettingsRecord named = SettingsRecord::parse(file.toStdString());
        // Keys named in the file are left out because the first comparison covers the one under
        // test. The server list and the active id are left out because a load fills them itself.
        for (const std::string& k : DEFAULT_KEYS)
            if (!named.contains(k) && k != "upload_servers" && k != "active_server_id")
                QVERIFY2(settings[k] == DEFAULT_SETTINGS()[k], k.c_str());
        // The built-in entry comes first in every row, though none of these files mentions it.
        QCOMPARE_JSON(settings["upload_servers"][0], BUILTIN_SERVER());
    }

    void unknown_keys_follow_defaults_in_file_order() {
        // "tutorial_completed" stands between the unknown keys on purpose. It must stay at its
        // default position, and only "zeta" and "alpha" go to the end, in the order of the file.
        write_settings_bytes(R"({"zeta":1,"tutorial_completed":true,"alpha":2,"hotkeys":{}})");
        const SettingsRecord settings = load_settings();
        std::vector<std::string> expected = DEFAULT_KEYS;
        expected.push_back("zeta");
        expected.push_back("alpha");
        QCOMPARE(keys_of(settings), expected);
        save_settings(settings);
        // The raw file is read here, so the order is checked as written and not as a load would
        // arrange it.
        QCOMPARE(keys_of(read_settings_json()), expected);
    }

    void builtin_entry_replaced_and_never_written() {
        write_settings_bytes(OLDER_BUILTIN_FILE);
        SettingsRecord settings = load_settings();
        // Of the five entries in the file both with the built-in id are dropped, and the current
        // built-in entry goes to the front.
        QCOMPARE(server_ids(settings),
                 (std::vector<std::string>{"kestrova", "a1a1a1a1", "b2b2b2b2", "c3c3c3c3"}));
        QCOMPARE_JSON(settings["upload_servers"][0], BUILTIN_SERVER());
        // The active id "kestrova" must lead to the current entry, not to the "Old" one the file
        // had under the same id.
        QCOMPARE_JSON(get_active_server(settings).value(), BUILTIN_SERVER());

        // A caller may change the built-in entry in memory; it never reaches the file.
        settings["upload_servers"][0]["name"] = "Changed";
        save_settings(settings);
        const SettingsRecord saved = read_settings_json();
        QCOMPARE(server_ids(saved), (std::vector<std::string>{"a1a1a1a1", "b2b2b2b2", "c3c3c3c3"}));
        // Looks for the name as well, in case the entry were written under another id.
        QVERIFY(!read_settings_bytes().contains("Kestrova Cloud"));
        // The changed name lived only in the earlier record; a load takes the entry from
        // BUILTIN_SERVER() again.
        QCOMPARE_JSON(load_settings()["upload_servers"][0], BUILTIN_SERVER());
    }

    void bad_files_data() {
        QTest::addColumn<QByteArray>("file");
        // Keys the record must hold afterwards; every other key keeps its default.
        QTest::addColumn<QByteArray>("expected");
        // The server ids expected after the load, as a JSON array in order. A damaged file still
        // yields at least the built-in entry.
        QTest::addColumn<QByteArray>("ids");
        const QByteArray builtin_only = R"(["kestrova"])";
        QTest::newRow("not json") << QByteArray(R"({"hotkeys": {"region": )") << QByteArray("{}")
                                  << builtin_only;
        QTest::newRow("empty") << QByteArray() << QByteArray("{}") << builtin_only;
        // The length is given because the first byte is zero; without it the array would end there
        // and be empty.
        QTest::newRow("garbage bytes")
            << QByteArray("\x00\x01\xff\xfe", 4) << QByteArray("{}") << builtin_only;
        QTest::newRow("top level array")
            << QByteArray(R"([{"hotkeys":{}}])") << QByteArray("{}") << builtin_only;
        QTest::newRow("top level text")
            << QByteArray(R"("settings")") << QByteArray("{}") << builtin_only;
        QTest::newRow("top level number") << QByteArray("42") << QByteArray("{}") << builtin_only;
        // One bad value costs only itself: hotkeys fall back to the default while the valid key
        // beside it is kept.
        QTest::newRow("hotkeys a number")
            << QByteArray(R"({"hotkeys":5,"tutorial_completed":true})")
            << QByteArray(R"({"tutorial_completed":true})") << builtin_only;
        QTest::newRow("servers not an array")
            << QByteArray(R"({"upload_servers":{"id":"x"},"image_format":"jpg"})")
            << QByteArray(R"({"image_format":"jpg"})") << builtin_only;
        // Entries that are not objects are dropped one by one, and the rest keep their order. An
        // object with nothing but an id is enough to stay.
        QTest::newRow("server entries not objects")
            << QByteArray(
                   R"({"upload_servers":[1,"two",{"id":"a1a1a1a1","type":"ftp"},null,[],{"id":"b2b2b2b2"}]})")
            << QByteArray("{}") << QByteArray(R"(["kestrova","a1a1a1a1","b2b2b2b2"])");
        // There is no conversion between types: 0 is not taken as false, nor the text "true" as
        // true. An image format outside the known ones also falls back, although it is text.
        QTest::newRow("wrong scalar types")
            << QByteArray(
                   R"({"save_dir":7,"image_format":"bmp","jpeg_quality":"high","auto_copy_url":"yes",)"
                   R"("auto_copy_screenshot":0,"show_notifications":null,"start_minimized":[],)"
                   R"("tutorial_completed":"true","active_server_id":{"id":"x"}})")
            << QByteArray(R"({"active_server_id":"kestrova"})") << builtin_only;
        QTest::newRow("quality out of range")
            << QByteArray(R"({"jpeg_quality":1000})") << QByteArray("{}") << builtin_only;
        // A fraction is not rounded to 80 or 81; the default of 92 is used.
        QTest::newRow("quality not integral")
            << QByteArray(R"({"jpeg_quality":80.5})") << QByteArray("{}") << builtin_only;
        // The byte f6 alone is not valid UTF-8. The file as a whole is still read, but save_dir
        // returns to its default, since a path with a replaced character would name another
        // folder.
        QTest::newRow("latin-1 byte in save_dir")
            << QByteArray("{\"save_dir\":\"C:\\\\Users\\\\J\xf6rg\",\"image_format\":\"jpg\","
                          "\"upload_servers\":[{\"id\":\"a1a1a1a1\",\"name\":\"ok\"}]}")
            << QByteArray(R"({"image_format":"jpg"})") << QByteArray(R"(["kestrova","a1a1a1a1"])");
        // The byte c3 opens a two-byte character, but the closing quote follows. The server is
        // kept; replaced_bytes_are_kept_as_text shows what becomes of its name.
        QTest::newRow("broken utf-8 in a server name")
            << QByteArray("{\"upload_servers\":[{\"id\":\"a1a1a1a1\",\"name\":\"M\xc3\"}],\"jpeg_"
                          "quality\":70}")
            << QByteArray(R"({"jpeg_quality":70})") << QByteArray(R"(["kestrova","a1a1a1a1"])");
        // The three leading bytes are the UTF-8 byte order mark, which strict JSON does not allow;
        // the load has to skip them.
        QTest::newRow("utf-8 byte order mark")
            << QByteArray("\xef\xbb\xbf{\"jpeg_quality\":60}")
            << QByteArray(R"({"jpeg_quality":60})") << builtin_only;
        // One hundred thousand nested arrays would be a danger to a parser that recurses per
        // level. Only the value that is too deep may go: the keys before and after it survive, and
        // so does the harmless nesting in "shallow".
        QTest::newRow("nested too deeply")
            << QByteArray("{\"jpeg_quality\":61,\"deep\":") + QByteArray(100000, '[') +
                   QByteArray(100000, ']') + ",\"tutorial_completed\":true,\"shallow\":[[1]]}"
            << QByteArray(R"({"jpeg_quality":61,"tutorial_completed":true,"shallow":[[1]]})")
            << builtin_only;
    }
    void bad_files() {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, expected);
        QFETCH(QByteArray, ids);
        write_settings_bytes(file);
        const SettingsRecord settings = load_settings();
        const SettingsRecord want = SettingsRecord::parse(expected.toStdString());
        // Checks the keys the row names; the next loop holds every other default key to its
        // default, so a row cannot pass while an unmentioned setting changed.
        for (auto it = want.begin(); it != want.end(); ++it)
            QVERIFY2(settings[it.key()] == it.value(), it.key().c_str());
        for (const std::string& key : DEFAULT_KEYS)
            if (!want.contains(key) && key != "upload_servers" && key != "active_server_id")
                QVERIFY2(settings[key] == DEFAULT_SETTINGS()[key], key.c_str());
        QCOMPARE(server_ids(settings),
                 SettingsRecord::parse(ids.toStdString()).get<std::vector<std::string>>());
        // Holds for all rows, as none of these files names an active server by a usable id.
        QCOMPARE_JSON(settings["active_server_id"], "kestrova");
        QVERIFY(!settings.contains("deep"));
        // Whatever was read can be written and read back.
        save_settings(settings);
        // A repaired record must be stable: loading what was saved gives the same record, with no
        // further repair.
        QCOMPARE_JSON(load_settings(), settings);
    }

    void replaced_bytes_are_kept_as_text() {
        write_settings_bytes("{\"upload_servers\":[{\"id\":\"a1a1a1a1\",\"name\":\"M\xc3\"}]}");
        const SettingsRecord settings = load_settings();
        // The three bytes are U+FFFD, the replacement character, standing for the lone c3. The
        // text around it is untouched.
        QCOMPARE_JSON(settings["upload_servers"][1]["name"], "M\xef\xbf\xbd");
        save_settings(settings);
        // Characters beyond ASCII are written as escapes, so the saved file has no byte from 0x80
        // up, not even for the replacement character.
        for (char c : read_settings_bytes())
            QVERIFY(static_cast<unsigned char>(c) < 0x80);
    }

    void save_is_private_to_the_user() {
        save_settings(load_settings());
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(SETTINGS_PATH()).constData(), &info), 0);
        // The owner may read and write; group and others get nothing. Passwords can be among the
        // settings.
        QCOMPARE_JSON(info.st_mode & 0777, 0600u);
    }

    // A write that runs out of room half-way (the file size limit holds for root as well, as a
    // full disk would) must leave the old file as it was, and no temporary file behind.
    void failed_write_keeps_old_file() {
        SettingsRecord settings = load_settings();
        settings["tutorial_completed"] = true;
        // Puts a good file in place first, as there must be something for the failing save to
        // leave alone.
        save_settings(settings);
        const QByteArray old_bytes = read_settings_bytes();

        // Far larger than the limit of 4096 bytes set below, so the write starts and then fails
        // part of the way.
        settings["padding"] = std::string(200000, 'p');
        struct rlimit saved {};
        QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a write passes the limit. Ignored, the
        // write fails with an error instead, which the save can report.
        const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft
        // one again without special rights.
        small.rlim_cur = 4096;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        // Noted in a flag so that the limit and the signal handler are put back before the test
        // decides whether the save threw.
        bool threw = false;
        try {
            save_settings(settings);
        } catch (const SettingsError& error) {
            threw = true;
            QVERIFY2(QByteArray(error.what()).contains("settings.json"), error.what());
        }
        ::setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, old_handler);
        QVERIFY2(threw, "a failed write reaches the caller");
        QCOMPARE(read_settings_bytes(), old_bytes);
        // Hidden files are listed too, so a temporary file with a leading dot would be noticed.
        QCOMPARE(QDir(app_data_dir()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"settings.json"});
        // The failed save must not have changed the caller's record, or the retry below would
        // write something else.
        QCOMPARE(settings["padding"].get<std::string>().size(), 200000u);
        // The same record saves once there is room again.
        save_settings(settings);
        QCOMPARE_JSON(load_settings()["padding"], settings["padding"]);
    }

    void missing_folder_is_an_error() {
        const SettingsRecord settings = load_settings();
        QDir(app_data_dir()).removeRecursively();
        // Unlike a load, a save does not create the folder; it reports the missing folder to the
        // caller.
        QVERIFY_THROWS_EXCEPTION(SettingsError, save_settings(settings));
        QVERIFY(!QFile::exists(SETTINGS_PATH()));
    }

    void readers_fall_back_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("text");
        // 1 or 0 for the expected bool; readers_fall_back() converts it back.
        QTest::addColumn<int>("flag");
        QTest::addColumn<qlonglong>("number");
        QTest::newRow("right types")
            << QByteArray(R"({"k":"v","b":true,"n":-5})") << "v" << 1 << -5LL;
        // The fallbacks are "fb", false and 7, so a row expecting these values expects all three
        // readers to reject what they found.
        QTest::newRow("missing") << QByteArray("{}") << "fb" << 0 << 7LL;
        QTest::newRow("wrong types")
            << QByteArray(R"({"k":1,"b":"true","n":"5"})") << "fb" << 0 << 7LL;
        QTest::newRow("nulls") << QByteArray(R"({"k":null,"b":null,"n":null})") << "fb" << 0 << 7LL;
        // 1.5 is not cut to 1, and the number 1 is not read as true.
        QTest::newRow("float and huge")
            << QByteArray(R"({"k":[],"b":1,"n":1.5})") << "fb" << 0 << 7LL;
        // This is 2 to the power 64 less 1, beyond a signed 64-bit number. The reader must fall
        // back instead of wrapping round to -1.
        QTest::newRow("too big") << QByteArray(R"({"n":18446744073709551615})") << "fb" << 0 << 7LL;
        // The readers also accept a record that is no object at all and give the fallback instead
        // of throwing.
        QTest::newRow("not an object") << QByteArray(R"([1,2])") << "fb" << 0 << 7LL;
    }
    void readers_fall_back() {
        QFETCH(QByteArray, record);
        QFETCH(QString, text);
        QFETCH(int, flag);
        QFETCH(qlonglong, number);
        const SettingsRecord r = SettingsRecord::parse(record.toStdString());
        QCOMPARE(QString::fromStdString(json_string(r, "k", "fb")), text);
        QCOMPARE(json_bool(r, "b", false), bool(flag));
        QCOMPARE(json_int(r, "n", 7), number);
    }
};

// As no test here needs a window, a main without a GUI is enough.
QTEST_GUILESS_MAIN(TestSettingsFile)
#include "test_settings_file.moc"
