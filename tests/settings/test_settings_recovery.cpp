// Nothing a user configured is lost: unreadable files are kept, every secret is protected, two
// writers keep each other's updates, and a save killed half-way leaves nothing broken behind.
#include "settings/settings_notice.h"

#include "settings_child.h"
#include "settings_test_support.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <set>

#include <sys/stat.h>
#include <utime.h>

namespace {

// Shared by backups() and init(), so both agree on which files count as kept copies.
const QString BROKEN_PREFIX = "settings.json.broken-";

// Hidden files are included so that no leftover is overlooked, and the names are sorted so the
// result can be compared with a fixed list.
QStringList folder_entries() {
    return QDir(app_data_dir())
        .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList backups() {
    return QDir(app_data_dir()).entryList({BROKEN_PREFIX + "*"}, QDir::Files, QDir::Name);
}

// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// with content they expect to be there.
QByteArray read_file(const QString& name) {
    QFile file(QDir(app_data_dir()).filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& name, const QByteArray& bytes) {
    QFile file(QDir(app_data_dir()).filePath(name));
    // Stops the whole program: a failed check macro in a helper would only leave the helper, and
    // the test would go on with a missing file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(name));
}

// Moves the times of the file into the past, so tests of the clean-up by age need not wait for
// real minutes.
void set_age(const QString& name, int seconds) {
    const QByteArray path = QFile::encodeName(QDir(app_data_dir()).filePath(name));
    struct utimbuf times {};
    times.actime = times.modtime = time(nullptr) - seconds;
    if (::utime(path.constData(), &times) != 0) qFatal("cannot age %s", path.constData());
}

// Returns 0 when the file cannot be examined, which fails a comparison with 0600.
unsigned mode_of(const QString& name) {
    struct stat info {};
    const QByteArray path = QFile::encodeName(QDir(app_data_dir()).filePath(name));
    return ::stat(path.constData(), &info) == 0 ? unsigned(info.st_mode & 0777) : 0u;
}

// The notices the store hands to the program while installed.
class Notices {
public:
    Notices() {
        // The handler holds a pointer to this object, so the object must stay where it is and the
        // destructor has to take the handler out before texts is gone. Use one at a time.
        set_settings_notice_handler([this](const QString& text) { texts << text; });
    }
    ~Notices() { set_settings_notice_handler(nullptr); }
    QStringList texts;
};

std::vector<std::string> server_names(const SettingsRecord& settings) {
    std::vector<std::string> names;
    for (const SettingsRecord& server : settings["upload_servers"])
        names.push_back(json_string(server, "name", "<none>"));
    return names;
}

// ---- random documents ----

class RandomJson {
public:
    // The same seed gives the same documents as long as the order of the draws is unchanged.
    // Adding or moving a draw changes what an earlier noted seed produces.
    explicit RandomJson(quint32 seed) : _random(seed) {}

    // Gives 0 to n - 1, so n must be at least 1.
    int below(int n) { return int(_random.bounded(n)); }

    std::string text(int max_length = 12) {
        // Picked for the trouble they give a writer of escaped JSON: quotes, backslashes, control
        // characters, letters of two and three UTF-8 bytes, the last code of the 16-bit range, and
        // two characters that need surrogate pairs.
        static const char32_t pool[] = {
            U'a',      U'Z',      U'0',      U' ',      U'"',          U'\\',
            U'/',      U'\n',     U'\t',     U'\x01',   U'\x7f',       U'\u00e9',
            U'\u00df', U'\u4e2d', U'\u20ac', U'\uffff', U'\U0001F4F7', U'\U00010348'};
        std::u32string chars;
        // The length may be 0 and counts characters, not bytes: twelve characters can take up to
        // 48 bytes in UTF-8.
        const int length = below(max_length + 1);
        for (int i = 0; i < length; ++i)
            chars += pool[below(int(std::size(pool)))];
        return QString::fromUcs4(chars.data(), qsizetype(chars.size())).toStdString();
    }

    SettingsRecord scalar() {
        // The values 5 and 6 both end in the default branch, so text is twice as likely as each
        // other kind.
        switch (below(7)) {
        case 0:
            return nullptr;
        case 1:
            return below(2) == 0;
        case 2:
            // The shift by 0 to 63 bits spreads the sizes. Without it nearly all numbers would be
            // huge; a shift by 60 leaves -8 to 7.
            return qint64(_random.generate64()) >> below(64);
        case 3:
            // About half of these are too large for a signed 64-bit number, so unsigned values
            // must survive the round trip too.
            return quint64(_random.generate64());
        case 4:
            // Positive and negative fractions with exponents from -20 to 19, to test that a number
            // is written with enough digits to read back equal.
            return (_random.generateDouble() - 0.5) * std::pow(10.0, below(40) - 20);
        default:
            return text();
        }
    }

    SettingsRecord value(int depth) {
        // At depth 0 the result is a scalar, which ends the recursion. Above that, one value in
        // three becomes an array or object.
        if (depth <= 0 || below(3) > 0) return scalar();
        SettingsRecord result = below(2) ? SettingsRecord::array() : SettingsRecord::object();
        // Up to three members. The index at the start of each object key keeps keys distinct even
        // when the random text after it is the same or empty.
        const int n = below(4);
        for (int i = 0; i < n; ++i) {
            if (result.is_array())
                result.push_back(value(depth - 1));
            else
                result["m" + std::to_string(i) + text(4)] = value(depth - 1);
        }
        return result;
    }

    // A secret as a user may have typed it, of any type.
    SettingsRecord secret() {
        switch (below(4)) {
        case 0:
            return std::to_string(_random.generate()) + "Pw" + text(6);
        case 1:
            // Nine digits, as for a password of digits typed without quotes.
            return qint64(_random.bounded(100000000, 999999999));
        case 2:
            return "";
        default:
            return "s3cr" + std::to_string(_random.generate()) + text(8);
        }
    }

    // Makes one server entry with the secret fields present or absent at random, so that protected
    // and plain fields occur in many combinations.
    SettingsRecord server(int n) {
        static const char* const types[] = {"sftp", "ftp", "s3", "http"};
        SettingsRecord server = SettingsRecord::object();
        // Gives eight hex digits, "10000000" for the first server and "10000001" for the next.
        // They are distinct, and document() relies on the first one for its active id.
        server["id"] = QByteArray::number(0x10000000u + quint32(n), 16).toStdString();
        server["name"] = text();
        server["type"] = types[below(4)];
        if (below(2)) server["password"] = secret();
        if (below(3) == 0) server["s3_key_secret"] = secret();
        if (below(2)) {
            server["headers"] = SettingsRecord::object();
            // Counts down to 0 inclusive, so there are one to three headers, while the loop for
            // the extra keys below stops at 1 and may add none.
            for (int i = below(3); i >= 0; --i)
                server["headers"]["X-H" + std::to_string(i)] = secret();
        }
        for (int i = below(3); i > 0; --i)
            server["x_" + std::to_string(i)] = value(3);
        return server;
    }

    SettingsRecord document() {
        SettingsRecord doc = SettingsRecord::object();
        // Zero to four servers; the empty list is a case of its own.
        const int servers = below(5);
        doc["upload_servers"] = SettingsRecord::array();
        for (int i = 0; i < servers; ++i)
            doc["upload_servers"].push_back(server(i));
        // Known keys, now and then with a value of another type.
        if (below(2)) doc["jpeg_quality"] = below(3) ? SettingsRecord(below(101)) : scalar();
        if (below(2)) doc["image_format"] = below(2) ? "jpg" : "png";
        if (below(2))
            doc["tutorial_completed"] = below(3) ? SettingsRecord(below(2) == 0) : scalar();
        if (below(2)) doc["hotkeys"] = below(3) ? SettingsRecord({{"region", text()}}) : scalar();
        // "10000000" is the id of the first server, or of none when the list is empty. The scalars
        // bring in null, numbers and odd text.
        if (below(2)) doc["active_server_id"] = below(2) ? SettingsRecord("10000000") : scalar();
        // The prefix marks keys the store does not know, and random_documents_round_trip picks
        // them out by it. The number keeps them distinct.
        for (int i = below(4); i > 0; --i)
            doc["k_" + std::to_string(i) + text(3)] = value(4);
        return doc;
    }

private:
    QRandomGenerator _random;
};

// Every string secret of the document that is long enough to be told apart from other text.
void collect_secrets(const SettingsRecord& doc, std::vector<std::string>& out) {
    // Secrets that are not text are collected as their JSON text, because that is the form a load
    // gives them: the number 123456789 becomes "123456789". Nulls are no secrets and are skipped.
    // The caller leaves out the short ones.
    for (const SettingsRecord& server : doc["upload_servers"]) {
        for (const char* key : {"password", "s3_key_secret"})
            if (server.contains(key) && !server[key].is_null())
                out.push_back(server[key].is_string() ? server[key].get<std::string>()
                                                      : server[key].dump());
        if (server.contains("headers"))
            for (const SettingsRecord& value : server["headers"])
                if (!value.is_null())
                    out.push_back(value.is_string() ? value.get<std::string>() : value.dump());
    }
}

// ---- children ----

int child_main(const QStringList& args) {
    // Body of the child processes: the first argument picks the job, the others are its tag and
    // count. The exit code is 0 when the work is done, 1 after an exception and 2 for an unknown
    // mode.
    const QString mode = args.value(0);
    try {
        if (mode == "add-servers") {
            const QString tag = args.value(1);
            const int count = args.value(2).toInt();
            for (int i = 0; i < count; ++i) {
                // Loaded anew in each pass, yet the other writer may still save between this load
                // and the add. The parent counts all entries afterwards, so add_server has to
                // respect what is in the file by then.
                SettingsRecord settings = load_settings();
                SettingsRecord server = {
                    {"name", QStringLiteral("%1-%2").arg(tag).arg(i).toStdString()},
                    {"type", "ftp"},
                    {"password", "pw-" + std::to_string(i)}};
                add_server(settings, server);
            }
            return 0;
        }
        if (mode == "modify") {
            const std::string tag = args.value(1).toStdString();
            const int count = args.value(2).toInt();
            for (int i = 0; i < count; ++i)
                modify_settings([&](SettingsRecord& settings) {
                    // On the first call "k_log" does not exist: the index creates a null, and
                    // push_back turns that into an array.
                    settings["k_log"].push_back(tag + "-" + std::to_string(i));
                });
            return 0;
        }
        if (mode == "save-loop") {
            // Tells the parent that the loop is about to start. The flush is needed because output
            // to a pipe is buffered and would otherwise stay in the child.
            std::fputs("ready\n", stdout);
            std::fflush(stdout);
            // Has no end of its own; the parent kills the process.
            for (long i = 0;; ++i) {
                const auto change = [i](SettingsRecord& settings) {
                    SettingsRecord& servers = settings["upload_servers"];
                    // Keeps the list at 41 entries at most, so a save does not get slower with
                    // each pass. Index 0 is spared because a loaded record has the built-in entry
                    // there.
                    if (servers.size() > 40) servers.erase(1);
                    servers.push_back({{"name", "loop-" + std::to_string(i)},
                                       {"type", "sftp"},
                                       {"password", "loop-secret-" + std::to_string(i)},
                                       {"id", QByteArray::number(qint64(i), 16).toStdString()}});
                    settings["k_counter"] = i;
                };
                // Takes turns between the two ways of saving, so that a kill can hit either of
                // them.
                if (i % 2) {
                    modify_settings(change);
                } else {
                    SettingsRecord settings = load_settings();
                    change(settings);
                    save_settings(settings);
                }
            }
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "child %s: %s\n", qPrintable(mode), error.what());
        return 1;
    }
    // Reached only for an unknown mode, as the known ones return or loop.
    return 2;
}

} // namespace

// The tests damage the settings file, fill the folder with leftovers, or let child processes write
// at the same time and be killed. They then check the loaded record, the raw bytes, the names in
// the folder, the log and the notices. child_main does the work of the children and leaves the
// counting to the parent. Secrets are clear text in a loaded record and protected in the file, so
// the tests read both sides.
class TestSettingsRecovery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        qputenv("KESTROVA_DEPLOYMENT_FILE", "/nonexistent/deployment.json");
        // Fixes how secrets are protected, so the tests can expect the file master.key and the
        // same prefix on any machine.
        qputenv("KESTROVA_SECRET_BACKEND", "keyfile");
    }
    void init() {
        // init() runs before each data row, not just before each test function. The comparison
        // with a QByteArray goes by the text, where two plain char pointers would be compared by
        // address.
        if (QTest::currentTestFunction() != QByteArray("unreadable_file_is_kept")) {
            clear_settings_folder();
            return;
        }
        // The copies of earlier rows stay: each row's copy must be a new one beside them.
        QDir().mkpath(app_data_dir());
        // Everything but the kept copies goes, so each row still starts without a settings file.
        for (const QString& name : folder_entries())
            if (!name.startsWith(BROKEN_PREFIX)) QFile::remove(QDir(app_data_dir()).filePath(name));
    }

    void unreadable_file_is_kept_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("where");
        // An unfinished document whose third line stops right before the password. It is 66
        // characters long up to there, so the value added by a row starts at column 67.
        const QByteArray servers = "{\n  \"upload_servers\": [\n    {\"id\": \"a1a1a1a1\", "
                                   "\"name\": \"Mine\", \"type\": \"ftp\", \"password\": ";
        QTest::newRow("trailing comma")
            << servers + "\"hunter2\"},\n  ],\n  \"jpeg_quality\": 70\n}"
            << "line 4, column 3";
        // The quote is at column 67 and "hun" at 68 to 70, which puts the zero byte at 71. The
        // explicit length carries the bytes behind it.
        QTest::newRow("raw nul in a password")
            << servers + QByteArray("\"hun\0ter2\"}\n  ]\n}", 15) << "line 3, column 71";
        // d800 is the first half of a surrogate pair. The fault is reported at the x in column 24,
        // where the second half would have to begin.
        QTest::newRow("lone surrogate escape")
            << servers + "\"hunter2\"}\n  ],\n  \"save_dir\": \"C:\\ud800x\"\n}"
            << "line 5, column 24";
        QTest::newRow("NaN") << servers + "\"hunter2\"}\n  ],\n  \"jpeg_quality\": NaN\n}"
                             << "line 5, column 19";
        // The text ends after column 71, so the reported place is the one just past the end.
        QTest::newRow("cut short") << servers + "\"hunt"
                                   << "line 3, column 72";
        // This is valid JSON, so there is no position to report, but a settings file must be an
        // object and is kept aside all the same.
        QTest::newRow("top level array") << QByteArray("[{\"upload_servers\": []}]") << "";
    }
    void unreadable_file_is_kept() {
        QFETCH(QByteArray, file);
        QFETCH(QString, where);
        // Copies of earlier rows are still there; this list separates them from the one made now.
        const QStringList before = backups();
        write_settings_bytes(file);
        Notices notices;
        MessageLog log;

        SettingsRecord settings = load_settings();
        QCOMPARE(server_names(settings), std::vector<std::string>{"Kestrova Cloud"});
        // The default, although the first row says 70: nothing is picked out of a file that cannot
        // be parsed.
        QCOMPARE_JSON(settings["jpeg_quality"], 92);
        const QString path = QDir::toNativeSeparators(SETTINGS_PATH());
        QVERIFY2(log.count_containing(path + " cannot be read") == 1, qPrintable(log.all()));
        if (!where.isEmpty()) QVERIFY2(log.all().contains(where), qPrintable(log.all()));
        // The text it stopped at may be part of a secret.
        QVERIFY2(!log.all().contains("hun"), qPrintable(log.all()));

        // A copy of the exact bytes, named after the time, private to the user.
        QStringList copies = backups();
        for (const QString& name : before)
            copies.removeOne(name);
        QCOMPARE(copies.size(), 1);
        // The number at the end is optional. It is needed when the name for this second is already
        // taken, which happens here because the rows follow each other quickly.
        QVERIFY2(QRegularExpression("^settings\\.json\\.broken-\\d{8}-\\d{6}(-\\d+)?$")
                     .match(copies[0])
                     .hasMatch(),
                 qPrintable(copies[0]));
        QCOMPARE(read_file(copies[0]), file);
        // The copy holds the same passwords as the original, so it needs the same restriction.
        QCOMPARE(mode_of(copies[0]), 0600u);
        QCOMPARE(notices.texts,
                 QStringList{"Your settings file could not be read and was kept as " + copies[0] +
                             "; Kestrova started with default settings."});

        // Later loads and saves make no second copy and tell nobody again; the save replaces the
        // broken file only now that a copy is kept.
        load_settings();
        SettingsRecord server = {{"name", "New"}, {"type", "ftp"}};
        // Works on the defaults that were loaded, so the result below has "New" but not "Mine",
        // which lives on only in the copy.
        add_server(settings, server);
        save_settings(load_settings());
        QCOMPARE(backups().size(), before.size() + 1);
        QCOMPARE(read_file(copies[0]), file);
        QCOMPARE(notices.texts.size(), 1);
        QCOMPARE(server_names(load_settings()),
                 (std::vector<std::string>{"Kestrova Cloud", "New"}));
    }

    void copies_never_replace_each_other() {
        // Earlier copies under the names the next ones would take, this second and the next two.
        const QDateTime now = QDateTime::currentDateTime();
        // The saves below fall into one of these seconds unless the machine is very slow, so they
        // meet a name that is taken whichever second it is.
        QStringList earlier;
        for (int s = 0; s < 3; ++s) {
            earlier << BROKEN_PREFIX + now.addSecs(s).toString("yyyyMMdd-HHmmss");
            write_file(earlier.last(), "earlier " + QByteArray::number(s));
        }
        // A file that breaks while the program runs (an edit by hand) is kept by the next save.
        SettingsRecord settings = load_settings();
        write_settings_bytes("{\"upload_servers\": [{\"id\": \"a1a1a1a1\",}]}");
        settings["tutorial_completed"] = true;
        // save_settings has to look at the file it is about to replace: this one broke after the
        // load, and the save is the last chance to keep it.
        save_settings(settings);
        write_settings_bytes("{\"hotkeys\": {\"region\": \"Ctrl+1\",}}");
        save_settings(settings);

        const QStringList copies = backups();
        // Three earlier files and one copy for each of the two broken ones.
        QCOMPARE(copies.size(), 5);
        for (int s = 0; s < 3; ++s)
            QCOMPARE(read_file(earlier[s]), "earlier " + QByteArray::number(s));
        QStringList kept;
        // Looked up by content, because the exact names depend on the second in which the saves
        // ran.
        for (const QString& name : copies)
            kept << QString::fromUtf8(read_file(name));
        QVERIFY(kept.contains("{\"upload_servers\": [{\"id\": \"a1a1a1a1\",}]}"));
        QVERIFY(kept.contains("{\"hotkeys\": {\"region\": \"Ctrl+1\",}}"));
        QCOMPARE_JSON(load_settings()["tutorial_completed"], true);
        // An empty file holds nothing to keep.
        write_settings_bytes(" \n");
        // The file is only white space. It loads as defaults and is replaced without a copy, so
        // the count stays at five.
        save_settings(load_settings());
        QCOMPARE(backups().size(), 5);
    }

    void too_deep_drops_only_that_value() {
        // Deep enough to be refused, and placed twice in the file: inside a header of server B and
        // as an entry of the server list.
        const QByteArray deep = QByteArray(300, '[') + QByteArray(300, ']');
        write_settings_bytes("{\"upload_servers\": [{\"id\": \"a1a1a1a1\", \"name\": \"A\"}, "
                             "{\"id\": \"b2b2b2b2\", \"name\": \"B\", \"type\": \"http\", "
                             "\"headers\": {\"X-Key\": " +
                             deep + "}, \"port\": 8080}, " + deep +
                             ", {\"id\": \"c3c3c3c3\", \"name\": \"C\"}], \"jpeg_quality\": 70}");
        MessageLog log;
        const SettingsRecord settings = load_settings();
        QCOMPARE(server_names(settings),
                 (std::vector<std::string>{"Kestrova Cloud", "A", "B", "C"}));
        // Index 2, after the built-in entry and A.
        const SettingsRecord& b = settings["upload_servers"][2];
        // The whole "headers" field goes, not just the one header inside it. The port that follows
        // it in the file is kept.
        QVERIFY(!b.contains("headers"));
        QCOMPARE_JSON(b["port"], 8080);
        QCOMPARE_JSON(settings["jpeg_quality"], 70);
        // The log must say which field of which server was lost, so that the user can enter it
        // again.
        QVERIFY2(log.count_containing("\"headers\" of upload server \"B\" (id b2b2b2b2)") == 1,
                 qPrintable(log.all()));
        // The file was readable apart from the dropped values, so no copy is set aside.
        QVERIFY(backups().isEmpty());
    }

    void every_secret_is_protected() {
        write_settings_bytes(R"({"upload_servers": [
            {"id": "a1a1a1a1", "name": "N", "type": "ftp", "password": 123456789},
            {"id": "b2b2b2b2", "name": "S", "type": "s3", "s3_key_secret": 987654.5},
            {"id": "c3c3c3c3", "name": "H", "type": "http",
             "headers": {"X-Api-Key": "api-key-4711", "Cookie": "session=xyz987", "X-Num": 31337,
                         "X-Null": null}}]})");
        SettingsRecord settings = load_settings();
        // Indexes are one higher than in the file, because the built-in entry is at 0.
        const SettingsRecord& s = settings["upload_servers"];
        // In memory a secret is text, whatever type the file gave it.
        QCOMPARE_JSON(s[1]["password"], "123456789");
        QCOMPARE_JSON(s[2]["s3_key_secret"], "987654.5");
        QCOMPARE_JSON(s[3]["headers"]["X-Num"], "31337");
        save_settings(settings);
        const QByteArray bytes = read_settings_bytes();
        // Fragments are enough: "987654" would also find the number 987654.5 if it were written in
        // clear.
        for (const char* clear : {"123456789", "987654", "api-key-4711", "xyz987", "31337"})
            QVERIFY2(!bytes.contains(clear), clear);
        // Read without the store, so the protected text is visible. The built-in entry is not in
        // the file, and the indexes start at 0 again.
        const SettingsRecord file = read_settings_json();
        for (const SettingsRecord& value :
             {file["upload_servers"][0]["password"], file["upload_servers"][1]["s3_key_secret"],
              file["upload_servers"][2]["headers"]["X-Api-Key"],
              file["upload_servers"][2]["headers"]["Cookie"]})
            QVERIFY(value.get<std::string>().starts_with("kestrova-protected:aes-256-gcm:"));
        // A null holds no secret and stays null instead of becoming protected text.
        QCOMPARE_JSON(file["upload_servers"][2]["headers"]["X-Null"], nullptr);
        // The protected values must turn back into the same clear text.
        QCOMPARE_JSON(load_settings(), settings);
    }

    void random_documents_round_trip() {
        const quint32 seed = QRandomGenerator::global()->generate();
        // Printed so that a failing run can be repeated by putting this number in place of the
        // random seed.
        qInfo("seed %u", seed);
        RandomJson random(seed);
        for (int round = 0; round < 150; ++round) {
            clear_settings_folder();
            const SettingsRecord doc = random.document();
            // Indented or on one line at random, since a user may have edited the file.
            write_settings_bytes(QByteArray::fromStdString(doc.dump(random.below(2) ? 2 : -1)));
            const SettingsRecord first = load_settings();
            save_settings(first);
            const QByteArray bytes = read_settings_bytes();
            const SettingsRecord second = load_settings();
            const QByteArray context = QStringLiteral("seed %1 round %2: %3")
                                           .arg(seed)
                                           .arg(round)
                                           .arg(dump_of(doc))
                                           .toUtf8();
            // Compared with each other and not with doc, because a load may change a generated
            // document: it replaces values of a wrong type and turns secrets into text.
            QVERIFY2(first == second, context.constData());
            // Unknown keys come back as the file had them, every server too.
            for (auto it = doc.begin(); it != doc.end(); ++it)
                if (it.key().starts_with("k_"))
                    QVERIFY2(first[it.key()] == *it, context.constData());
            // The document's servers plus the built-in entry; the generated ids cannot equal its
            // id.
            QCOMPARE(first["upload_servers"].size(), doc["upload_servers"].size() + 1);
            for (char c : bytes)
                QVERIFY2(static_cast<unsigned char>(c) < 0x80, context.constData());
            std::vector<std::string> secrets;
            collect_secrets(doc, secrets);
            // Short secrets are skipped: a few characters can occur in the file by chance, and an
            // empty text is found in any file.
            for (const std::string& secret : secrets)
                if (secret.size() >= 6)
                    QVERIFY2(!bytes.contains(QByteArray::fromStdString(secret)),
                             (context + " leaks " + QByteArray::fromStdString(secret)).constData());
            // All these documents are valid JSON objects, so setting one aside as unreadable would
            // be wrong.
            QVERIFY2(backups().isEmpty(), context.constData());
        }
    }

    void leftovers_of_dead_saves_go() {
        save_settings(load_settings());
        // The names of a settings file and a key file with six random characters at the end, as
        // temporary files have.
        const QStringList old_ones = {"settings.json.Ab12Cd", "master.key.x9Y8z7"};
        const QStringList kept = {"settings.json.Yz98Xw", // young: a save may be at work on it
                                  "settings.json.broken-20240101-101010", "settings.json.notes",
                                  "master.key.bak"};
        for (const QString& name : old_ones + kept)
            write_file(name, "kestrova-protected:aes-256-gcm:AAAA");
        // Ages all but the first of the kept files by two minutes. That one stays because it is
        // young, the others because their names do not fit the pattern although they are old.
        for (const QString& name : old_ones + kept.mid(1))
            set_age(name, 2 * 60);
        // The clean-up is part of a load; no save is needed for it.
        load_settings();
        QStringList expected = kept + QStringList{"settings.json"};
        expected.sort();
        QCOMPARE(folder_entries(), expected);
    }

    void two_writers_keep_every_update() {
        for (const QString& mode : {QStringLiteral("add-servers"), QStringLiteral("modify")}) {
            clear_settings_folder();
            // Two processes, since threads of one program would not show whether the locking works
            // between programs. Each makes 50 changes to the same file.
            QProcess a, b;
            start_child(a, {mode, "a", "50"});
            start_child(b, {mode, "b", "50"});
            for (QProcess* p : {&a, &b}) {
                QVERIFY2(p->waitForFinished(120000), qPrintable(mode));
                QCOMPARE(p->exitStatus(), QProcess::NormalExit);
                QCOMPARE(p->exitCode(), 0);
            }
            const SettingsRecord settings = load_settings();
            std::set<std::string> seen;
            if (mode == "modify") {
                for (const SettingsRecord& entry : settings["k_log"])
                    seen.insert(entry.get<std::string>());
            } else {
                for (const SettingsRecord& server : settings["upload_servers"]) {
                    const std::string name = json_string(server, "name");
                    // A set, so an update that was lost shows as a missing name in the count
                    // below.
                    seen.insert(name);
                    // The tags have one letter, so substr(2) cuts "a-" from "a-7" and the password
                    // must be "pw-7".
                    if (name != "Kestrova Cloud")
                        QCOMPARE(json_string(server, "password"), "pw-" + name.substr(2));
                }
                seen.erase("Kestrova Cloud");
                // 50 from each child and the built-in entry. This also finds an entry written
                // twice, which the set would hide.
                QCOMPARE(settings["upload_servers"].size(), 101u);
            }
            QCOMPARE(seen.size(), 100u);
            for (const char* tag : {"a", "b"})
                for (int i = 0; i < 50; ++i)
                    QVERIFY(seen.count(tag + std::string("-") + std::to_string(i)));
            // The last writer has to take its lock file away.
            QVERIFY(!QFile::exists(SETTINGS_PATH() + ".lock"));
        }
    }

    void killed_saves_leave_nothing_broken() {
        QRandomGenerator random(QRandomGenerator::global()->generate());
        long last_counter = -1;
        // The folder is not cleared between rounds, so each child starts from whatever the kill
        // before it left, including a lock or a temporary file.
        for (int round = 0; round < 25; ++round) {
            QProcess child;
            start_child(child, {"save-loop"});
            // Waits for the "ready" line, so the kill hits the saving loop and not the start of
            // the program.
            QVERIFY(child.waitForReadyRead(30000));
            // 5 to 59 milliseconds, so the kills land at different points of a save.
            QThread::msleep(random.bounded(5, 60));
            // On Unix this is SIGKILL: the child gets no chance to release its lock or remove a
            // temporary file.
            child.kill();
            QVERIFY(child.waitForFinished(10000));

            // The file is always a whole record, the old one or the new one (or none yet, when
            // the first save never finished).
            if (last_counter < 0 && !QFile::exists(SETTINGS_PATH())) continue;
            // Read without the store, which could repair or replace a damaged file and so hide it.
            const SettingsRecord file = read_settings_json();
            QVERIFY2(file.is_object(), qPrintable("round " + QString::number(round)));
            QVERIFY(file["k_counter"].is_number_integer());
            QVERIFY(file["upload_servers"].size() >= 1);
            for (const SettingsRecord& server : file["upload_servers"])
                QVERIFY(server["password"].get<std::string>().starts_with("kestrova-protected:"));
            // Each child counts from 0 again, so the number may fall from one round to the next.
            // It only records that a save has been seen; from then on the file must exist.
            last_counter = file["k_counter"].get<long>();
        }
        // Without a single finished save the rounds would have checked nothing.
        QVERIFY(last_counter >= 0);
        QVERIFY(backups().isEmpty());
        const SettingsRecord settings = load_settings();
        // The protected password must still open after all the kills, so the key file has to have
        // survived them as well. Index 1 is the first server after the built-in entry.
        QVERIFY(json_string(settings["upload_servers"][1], "password").starts_with("loop-secret-"));

        // Leftovers of the killed saves go once they are old enough; so does a lock that a killed
        // writer left, with the next load.
        qInfo("left by the killed saves: %s", qPrintable(folder_entries().join(' ')));
        // The key and the settings file are aged too; age alone must not remove them.
        for (const QString& name : folder_entries())
            set_age(name, 2 * 60);
        load_settings();
        QCOMPARE(folder_entries(), (QStringList{"master.key", "settings.json"}));
        // Shows that a save still goes through after the clean-up and is not held up by an old
        // lock.
        save_settings(load_settings());
    }
};

// Hands child_main to the test program's main, so the children started by the tests run the code
// above and no second program has to be built.
KESTROVA_TEST_MAIN_WITH_CHILD(TestSettingsRecovery, child_main)
#include "test_settings_recovery.moc"
