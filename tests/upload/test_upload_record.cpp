// Dispatch, file names, the URL rule and record validation: everything decided before a byte
// goes on the wire.
#include "upload/sftp_paths.h"
#include "upload/upload_backends.h"
#include "upload/upload_frame.h"

#include <QRegularExpression>
#include <QTest>

#include <mutex>
#include <set>
#include <thread>

#include "json_metatype.h"

namespace {

const QByteArray TINY("\x89PNG\r\n\x1a\n", 8);

ServerRecord json(const char* text) {
    return ServerRecord::parse(text);
}

} // namespace

class TestUploadRecord : public QObject {
    Q_OBJECT
private slots:
    void unknown_types_fail_at_once_data();
    void unknown_types_fail_at_once();
    void file_names();
    void file_names_from_many_threads();
    void url_rule_data();
    void url_rule();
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
    QTest::newRow("types compare exactly")
        << json(R"({"type": "SFTP", "host": "127.0.0.1"})") << "Unknown backend type: SFTP";
    QTest::newRow("empty type") << json(R"({"type": ""})") << "Unknown backend type: ";
}

void TestUploadRecord::unknown_types_fail_at_once() {
    QFETCH(ServerRecord, record);
    QFETCH(QString, error);
    UploadResult result = upload(record, TINY);
    QVERIFY(!result.success);
    QCOMPARE(QString::fromStdString(result.error), error);
    QCOMPARE(result.url, "");
    QCOMPARE(result.elapsed_ms, 0);
}

void TestUploadRecord::file_names() {
    const QRegularExpression shape("^kv_[a-z0-9]{10}\\.(png|jpg)$");
    std::set<char> seen;
    for (int i = 0; i < 500; ++i) {
        const std::string name = _make_filename(i % 2 ? "jpg" : "png");
        QVERIFY2(shape.match(QString::fromStdString(name)).hasMatch(), name.c_str());
        seen.insert(name.begin() + 3, name.begin() + 13);
    }
    // 5000 draws from 36 characters: every one of them shows up.
    QCOMPARE(seen.size(), size_t(36));
}

void TestUploadRecord::file_names_from_many_threads() {
    std::mutex lock;
    std::set<std::string> names;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i) {
                std::string name = _make_filename("png");
                std::lock_guard guard(lock);
                names.insert(name);
            }
        });
    }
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
    QTest::newRow("empty prefix") << json(R"({"url_prefix": ""})") << "/kv_abc.png";
    QTest::newRow("absent prefix") << json(R"({"remote_dir": "/srv/www"})") << "/kv_abc.png";
}

void TestUploadRecord::url_rule() {
    QFETCH(ServerRecord, record);
    QFETCH(QString, url);
    QCOMPARE(QString::fromStdString(build_url(record, "kv_abc.png")), url);
}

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
    QTest::newRow("trailing slashes") << "/srv/img//"
                                      << "/srv/img/kv_a.png"
                                      << "/srv/img";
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
    QTest::newRow("port with a fraction")
        << json(R"({"type": "sftp", "host": "127.0.0.1", "username": "u", "port": 22.5})")
        << "The port 'port' must be a whole number";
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
    QTest::newRow("header value with a line break")
        << json(R"({"type": "http", "upload_url": "http://127.0.0.1:9/u",
                    "headers": {"X-A": "a\r\nX-B: b"}})")
        << "The value of the header 'X-A' contains a line break";
    // Values that go into a command or header line must not be able to start another one.
    QTest::newRow("ftp password with a line break")
        << json(R"({"type": "ftp", "host": "127.0.0.1", "port": 9, "username": "u",
                    "password": "p\r\nDELE index.html"})")
        << "The setting 'password' contains a line break";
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
    QTest::newRow("s3 region naming another host")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "region": "evil.example/x", "endpoint_url": ""})")
        << "The region 'evil.example/x' is not an AWS region name";
    QTest::newRow("s3 without endpoint and region")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "endpoint_url": ""})")
        << "No S3 endpoint URL is set: enter the service's address, or an AWS region instead "
           "of 'auto'";
    QTest::newRow("s3 endpoint of another scheme")
        << json(R"({"type": "s3", "bucket": "b", "s3_key_id": "k", "s3_key_secret": "s",
                    "endpoint_url": "ftp://127.0.0.1:9"})")
        << "Invalid S3 endpoint URL: Unsupported URL scheme";
}

void TestUploadRecord::invalid_records() {
    QFETCH(ServerRecord, record);
    QFETCH(QString, error);
    UploadResult result = upload(record, TINY);
    QVERIFY(!result.success);
    QCOMPARE(QString::fromStdString(result.error), error);
    QCOMPARE(result.url, "");
    QVERIFY(result.elapsed_ms >= 0);
}

QTEST_GUILESS_MAIN(TestUploadRecord)
#include "test_upload_record.moc"
