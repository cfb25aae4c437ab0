// Dispatch, file names, the URL rule and record validation: everything decided before a byte
// goes on the wire.
#include "upload/sftp_paths.h"
#include "upload/transfer_pace.h"
#include "upload/upload_backends.h"
#include "upload/upload_frame.h"
#include "upload/web_link.h"

#include <QRegularExpression>
#include <QTest>

#include <mutex>
#include <set>
#include <thread>

#include "json_metatype.h"

namespace {

// Writes as (bytes, seconds each).
using PaceWrites = QList<QPair<int, double>>;

// The explicit length makes the constructor take exactly these eight bytes, the PNG signature,
// instead of measuring the text. It is payload enough for the two tests that call upload(), as
// both expect a failure.
const QByteArray TINY("\x89PNG\r\n\x1a\n", 8);

// The rows give records as JSON text, so they control the type of each value: 22.5, "70000" and
// [21] stay a fraction, a text and an array.
ServerRecord json(const char* text) {
    return ServerRecord::parse(text);
}

} // namespace

// Qt Test calls each slot ending in _data first and then runs the slot of the same name once per
// row. The column names and types given to addColumn must match the QFETCH lines in the partner
// slot, or the fetch fails at run time.
class TestUploadRecord : public QObject {
    Q_OBJECT
private slots:
    void unknown_types_fail_at_once_data();
    void unknown_types_fail_at_once();
    void file_names();
    void file_names_from_many_threads();
    void url_rule_data();
    void url_rule();
    void web_links_data();
    void web_links();
    void transfer_pace_data();
    void transfer_pace();
    void sftp_targets_data();
    void sftp_targets();
    void invalid_records_data();
    void invalid_records();
};

void TestUploadRecord::unknown_types_fail_at_once_data() {
    QTest::addColumn<ServerRecord>("record");
    QTest::addColumn<QString>("error");
    QTest::newRow("webdav") << json(R"({"type": "webdav", "host": "127.0.0.1"})")
                            << "Unknown backend type: webdav";
    // Upper case is not folded: "sftp" is a known type in the records further down, "SFTP" is not.
    QTest::newRow("types compare exactly")
        << json(R"({"type": "SFTP", "host": "127.0.0.1"})") << "Unknown backend type: SFTP";
    // An empty type is refused as unknown, whereas a record with no type at all counts as sftp
    // (first row of invalid_records_data). The expected text ends in a space because the type is
    // appended to it.
    QTest::newRow("empty type") << json(R"({"type": ""})") << "Unknown backend type: ";
}

void TestUploadRecord::unknown_types_fail_at_once() {
    QFETCH(ServerRecord, record);
    QFETCH(QString, error);
    UploadResult result = upload(record, TINY);
    QVERIFY(!result.success);
    QCOMPARE(QString::fromStdString(result.error), error);
    QCOMPARE(result.url, "");
    // Exactly zero, where invalid_records only asks for a value that is not negative: an unknown
    // type is turned down without any time being reported.
    QCOMPARE(result.elapsed_ms, 0);
}

void TestUploadRecord::file_names() {
    // Ten characters from a-z and 0-9 between the fixed "kv_" and the extension, with nothing
    // before or after them.
    const QRegularExpression shape("^kv_[a-z0-9]{10}\\.(png|jpg)$");
    // Collects the characters drawn: 500 names of 10 make 5000 draws. If they are spread evenly,
    // each of the 36 characters is expected about 139 times, so a missing one points to a wrong
    // alphabet and not to bad luck.
    std::set<char> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string name = _make_filename(i % 2 ? "jpg" : "png");
        QVERIFY2(shape.match(QString::fromStdString(name)).hasMatch(), name.c_str());
        // Positions 3 to 12 are the random part: "kv_" takes 0 to 2, and 13 is the end that is not
        // included. The shape check above returns from the test on a mismatch, so a shorter name
        // never gets here.
        seen.insert(name.begin() + 3, name.begin() + 13);
    }
    // 5000 draws from 36 characters: every one of them shows up.
    QCOMPARE(seen.size(), size_t(36));
}

// Eight threads draw 250 names each. The set drops duplicates, so a generator that hands two
// threads the same sequence would leave fewer than 2000 entries. With 36^10 possible names, a
// chance collision is practically ruled out.
void TestUploadRecord::file_names_from_many_threads() {
    std::mutex lock;
    std::set<std::string> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                // The name is made before the lock is taken, so that the calls really overlap. The
                // mutex protects the set alone; moving this line below the guard would serialize
                // the calls and the test would prove nothing.
                std::string name = _make_filename("png");
                std::lock_guard guard(lock);
                names.insert(name);
            }
        });
    }
    // After the joins no thread touches the set any more, so its size can be read without the
    // lock.
    for (auto& thread : threads)
        thread.join();
    QCOMPARE(names.size(), size_t(2000));
}

void TestUploadRecord::url_rule_data() {
    QTest::addColumn<ServerRecord>("record");
    QTest::addColumn<QString>("url");
    QTest::newRow("several trailing slashes")
        << json(R"({"url_prefix": "https://img.example.com/shots///"})")
        << "https://img.example.com/shots/kv_abc.png";
    QTest::newRow("no slash") << json(R"({"url_prefix": "https://img.example.com"})")
                              << "https://img.example.com/kv_abc.png";
    // Stored, but there is no public address to give out.
    QTest::newRow("empty prefix: no link") << json(R"({"url_prefix": ""})") << "";
    // The remote directory is not used as a substitute for the prefix: with no public address in
    // the record, the link stays empty.
    QTest::newRow("absent prefix: no link") << json(R"({"remote_dir": "/srv/www"})") << "";
}

// Runs the record through both steps of making a link: public_base() takes the address out of the
// record and build_url() joins the file name to it. One slash ends up between them whether the
// prefix had three or none.
void TestUploadRecord::url_rule() {
    QFETCH(ServerRecord, record);
    QFETCH(QString, url);
    QCOMPARE(QString::fromStdString(build_url(public_base(record), "kv_abc.png")), url);
}

// An empty problem means the address is accepted. Otherwise the text is the second half of a
// sentence, which is why the same words follow "The URL prefix" in invalid_records_data.
void TestUploadRecord::web_links_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    QTest::newRow("https") << "https://img.example.com/a/kv_x.png"
                           << "";
    QTest::newRow("http with port, query") << "http://127.0.0.1:8080/f?id=3"
                                           << "";
    // The scheme is compared without regard to case.
    QTest::newRow("scheme in capitals") << "HTTPS://Img.Example.com/x"
                                        << "";
    QTest::newRow("international host") << "https://b\u00fccher.example/\u00e4"
                                        << "";
    QTest::newRow("empty") << ""
                           << "is empty";
    QTest::newRow("javascript") << "javascript:alert(1)"
                                << "is not an http or https address";
    QTest::newRow("file") << "file:///etc/passwd"
                          << "is not an http or https address";
    QTest::newRow("ftp") << "ftp://example.com/x"
                         << "is not an http or https address";
    QTest::newRow("relative") << "/files/kv_x.png"
                              << "is not an http or https address";
    QTest::newRow("no scheme") << "img.example.com/x"
                               << "is not an http or https address";
    QTest::newRow("scheme-relative") << "//img.example.com/x"
                                     << "is not an http or https address";
    // This one has the right scheme but an empty host, and gets the same answer as a wrong scheme.
    QTest::newRow("no host") << "https:///x"
                             << "is not an http or https address";
    QTest::newRow("line feed") << "https://a.example/x\nrm -rf ~"
                               << "holds control characters";
    QTest::newRow("carriage return") << "https://a.example/x\r"
                                     << "holds control characters";
    QTest::newRow("escape") << "https://a.example/\x1b[2J"
                            << "holds control characters";
    QTest::newRow("tab") << "https://a.example/\tx"
                         << "holds control characters";
    QTest::newRow("delete") << "https://a.example/\x7f"
                            << "holds control characters";
    // U+009B arrives as the two UTF-8 bytes C2 9B, so looking for bytes below 0x20 would miss it.
    // The international row above needs the opposite: other characters beyond ASCII must pass.
    QTest::newRow("C1 control") << "https://a.example/\u009b31m"
                                << "holds control characters";
    // The parser's own reason follows in brackets.
    QTest::newRow("space") << "https://a.example/a b"
                           << "is not a valid address (";
}

void TestUploadRecord::web_links() {
    QFETCH(QString, text);
    // An expected text ending in "(" marks a row where only the beginning is compared, because the
    // parser's reason after it is not fixed here. The other rows must match in full.
    QFETCH(QString, problem);
    const QString found = QString::fromStdString(web_link_problem(text.toStdString()));
    if (problem.endsWith('('))
        QVERIFY2(found.startsWith(problem), qPrintable(found));
    else
        QCOMPARE(found, problem);
}

// Each row gives the remote folder, then the full path of the file and the folder that should hold
// it.
void TestUploadRecord::sftp_targets_data() {
    QTest::addColumn<QString>("remote_dir");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("directory");
    QTest::newRow("default") << "/var/www/html"
                             << "/var/www/html/kv_a.png"
                             << "/var/www/html";
    QTest::newRow("empty means the root") << ""
                                          << "/kv_a.png"
                                          << "/";
    QTest::newRow("root") << "/"
                          << "/kv_a.png"
                          << "/";
    // Trailing slashes go from both results, so the path has one slash before the name and the
    // folder has none at its end.
    QTest::newRow("trailing slashes") << "/srv/img//"
                                      << "/srv/img/kv_a.png"
                                      << "/srv/img";
    // No slash is put in front: "up" must not turn into "/up", which would be a different folder
    // on the server.
    QTest::newRow("relative to the login folder") << "up"
                                                  << "up/kv_a.png"
                                                  << "up";
}

void TestUploadRecord::sftp_targets() {
    QFETCH(QString, remote_dir);
    QFETCH(QString, path);
    QFETCH(QString, directory);
    const SftpTarget target = sftp_target(remote_dir.toStdString(), "kv_a.png");
    QCOMPARE(QString::fromStdString(target.path), path);
    QCOMPARE(QString::fromStdString(target.directory), directory);
}

void TestUploadRecord::transfer_pace_data() {
    // The chunk asked for after the writes, and whether the pace gave up.
    QTest::addColumn<PaceWrites>("writes");
    QTest::addColumn<int>("next_chunk");
    QTest::addColumn<bool>("too_slow");
    using W = PaceWrites;
    // 16384 bytes in a millisecond is far more than the limit allows for, so the next chunk is the
    // limit itself, 196608.
    QTest::newRow("fast link: largest writes") << W{{16384, 0.001}} << 196608 << false;
    // 2 KiB/s: about 5 s per write, for 80 s, without giving up.
    W steady;
    // Each of these writes runs at 10240 / 5 = 2048 bytes per second, and the expected chunk of
    // 10240 is again what that rate carries in 5 s.
    for (int i = 0; i < 8; ++i)
        steady.append({10240, 5.0});
    // 16384 bytes in 8 s is also 2048 bytes per second, so the rate stays level from the first
    // write to the last, over 8 + 8 × 5 = 48 s.
    steady.prepend({16384, 8.0});
    QTest::newRow("slow link that keeps moving") << steady << 10240 << false;
    // 600 B/s: every write is confirmed, but 30 s carry less than 30 KiB.
    W crawl;
    // 4096 / 6.8 is about 602 bytes per second. Five writes take 34 s and carry 20480 bytes, below
    // the 30720 that 30 s at 1 KiB/s would need. Five seconds at this rate would be only about
    // 3012 bytes, yet the chunk stays at 4096.
    for (int i = 0; i < 12; ++i)
        crawl.append({4096, 6.8});
    QTest::newRow("crawl below 1 KiB/s") << crawl << 4096 << true;
    // The stall lasts 29 s, just short of the 30 s over which a crawl is judged, and the quick
    // write after it brings the chunk straight back to the limit.
    QTest::newRow("one stall, then fast") << W{{16384, 29.0}, {196608, 0.5}} << 196608 << false;
}

// Replays the writes on an invented clock: `now` starts at the clock's zero point and moves on by
// the seconds in the row, so 80 s of transfer take no real time. The sizes come from the row and
// do not follow what next_chunk() suggests.
void TestUploadRecord::transfer_pace() {
    QFETCH(PaceWrites, writes);
    QFETCH(int, next_chunk);
    QFETCH(bool, too_slow);
    auto now = TransferPace::Clock::time_point();
    TransferPace pace(16384, 196608, now);
    bool gave_up = false;
    for (const auto& [bytes, seconds] : writes) {
        const auto began = now;
        // Seconds held as a double do not convert implicitly to the clock's own whole ticks, hence
        // the cast.
        now += std::chrono::duration_cast<TransferPace::Clock::duration>(
            std::chrono::duration<double>(seconds));
        pace.confirmed(size_t(bytes), began, now);
        // Keeps the verdict once it has been given, as a real transfer would have stopped there.
        // It is asked after each confirmed write, since a later fast write could change the
        // answer.
        gave_up = gave_up || pace.too_slow();
    }
    QCOMPARE(int(pace.next_chunk()), next_chunk);
    QCOMPARE(gave_up, too_slow);
}

// For a missing setting the whole error is its name in quotes. The other rows expect full
// sentences, and each is compared exactly.
void TestUploadRecord::invalid_records_data() {
    QTest::addColumn<ServerRecord>("record");
    QTest::addColumn<QString>("error");
    // Records that fail before any connection is tried: nothing listens on 127.0.0.1:9.
    QTest::newRow("no type means sftp, which needs a host")
        << json(R"({"username": "u"})") << "'host'";
    QTest::newRow("sftp username")
        << json(R"({"type": "sftp", "host": "127.0.0.1"})") << "'username'";
    QTest::newRow("ftp host") << json(R"({"type": "ftp", "username": "u"})") << "'host'";
    QTest::newRow("s3 bucket") << json(R"({"type": "s3", "s3_key_id": "k", "s3_key_secret": "s"})")
                               << "'bucket'";
    QTest::newRow("s3 key id") << json(R"({"type": "s3", "bucket": "b", "s3_key_secret": "s"})")
                               << "'s3_key_id'";
    QTest::newRow("s3 secret") << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k"})")
                               << "'s3_key_secret'";
    QTest::newRow("http upload_url")
        << json(R"({"type": "http", "field_name": "f"})") << "'upload_url'";
    QTest::newRow("port text that is no number")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": "21a"})")
        << "The port 'port' must be a whole number";
    // A fraction is refused and not cut down to 22.
    QTest::newRow("port with a fraction")
        << json(R"({"type": "sftp", "host": "127.0.0.1", "username": "u", "port": 22.5})")
        << "The port 'port' must be a whole number";
    // Digits in a text are accepted as a number, so this one passes the number check and fails on
    // the range.
    QTest::newRow("port out of range")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": "70000"})")
        << "The port 70000 is not between 1 and 65535";
    QTest::newRow("port of another type")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": [21]})")
        << "The port 'port' must be a whole number";
    QTest::newRow("host of another type")
        << json(R"({"type": "ftp", "host": 5})") << "The setting 'host' must be text";
    QTest::newRow("built-in server without deployment")
        << json(R"({"id": "kestrova", "type": "http", "upload_url": "", "field_name": "file",
                    "headers": {"X-Upload-Key": ""}, "response_url_key": "url"})")
        << "No upload address is configured for this server";
    QTest::newRow("headers not an object")
        << json(R"({"type": "http", "upload_url": "http://127.0.0.1:9/u", "headers": "x"})")
        << "The setting 'headers' must be an object of texts";
    // The raw literal keeps the backslashes, and the JSON parser turns \r\n into a real line
    // break. What reaches the check is therefore a value that would start a second header.
    QTest::newRow("header value with a line break")
        << json(R"({"type": "http", "upload_url": "http://127.0.0.1:9/u",
                    "headers": {"X-A": "a\r\nX-B: b"}})")
        << "The value of the header 'X-A' contains a line break";
    // Values that go into a command or header line must not be able to start another one.
    QTest::newRow("ftp password with a line break")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": 9, "username": "u",
                    "password": "p\r\nDELE index.html"})")
        << "The setting 'password' contains a line break";
    // A line feed without a carriage return is already enough to be refused.
    QTest::newRow("ftp username with a line break")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": 9, "username": "u\nMKD x"})")
        << "The setting 'username' contains a line break";
    QTest::newRow("s3 key id with a line break")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k\r\nX-Amz-Acl: public-read",
                    "s3_key_secret": "s", "endpoint_url": "http://127.0.0.1:9"})")
        << "The setting 's3_key_id' contains a line break";
    QTest::newRow("s3 region with a line break")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "region": "us-east-1\nX: y", "endpoint_url": "http://127.0.0.1:9"})")
        << "The setting 'region' contains a line break";
    // A region may take the place of an endpoint, as the message in the next row says, so its form
    // is checked: a dot or slash in it could lead to another host.
    QTest::newRow("s3 region naming another host")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "region": "evil.example/x", "endpoint_url": ""})")
        << "The region 'evil.example/x' is not an AWS region name";
    QTest::newRow("s3 without endpoint and region")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "endpoint_url": ""})")
        << "No S3 endpoint URL is set: enter the service's address, or an AWS region instead "
           "of 'auto'";
    // Nothing is sent when there is nothing to send, or when the link could not be given out.
    QTest::newRow("url prefix of another scheme")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": 9, "url_prefix": "file:///x"})")
        << "The URL prefix is not an http or https address";
    QTest::newRow("s3 endpoint of another scheme")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "endpoint_url": "ftp://127.0.0.1:9"})")
        << "Invalid S3 endpoint URL: Unsupported URL scheme";
}

void TestUploadRecord::invalid_records() {
    QFETCH(ServerRecord, record);
    QFETCH(QString, error);
    // Should a check let one of these records through, the attempt to connect would fail with a
    // different text, and the exact comparison below would show it.
    UploadResult result = upload(record, TINY);
    QVERIFY(!result.success);
    QCOMPARE(QString::fromStdString(result.error), error);
    QCOMPARE(result.url, "");
    QVERIFY(result.elapsed_ms >= 0);
}

// Creates a QCoreApplication, so no display is needed. The .moc file has to be included after the
// class, because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestUploadRecord)
#include "test_upload_record.moc"
