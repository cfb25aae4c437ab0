// Every protocol against a real server on 127.0.0.1: OpenSSH, pyftpdlib (plain and explicit TLS),
// moto_server with signature checking, and the HTTP fixture. Each file is checked on the server.
#include "fixture_servers.h"

#include "upload/upload_backends.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "json_metatype.h"

namespace {

const QRegularExpression KV_NAME("^kv_[a-z0-9]{10}\\.(png|jpg)$");

QByteArray sample_png() {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(200, 30, 60));
    for (int x = 0; x < 64; ++x)
        image.setPixel(x, x % 48, qRgb(x * 4, 255 - x * 4, 7));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString file_name_of(const std::string& url) {
    return QString::fromStdString(url).section('/', -1);
}

// A port on 127.0.0.1 that nobody listens on: bound once to learn a free number, then released.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

QString describe(const UploadResult& result) {
    return QString("success=%1 url=%2 error=%3")
        .arg(result.success)
        .arg(QString::fromStdString(result.url), QString::fromStdString(result.error));
}

} // namespace

class TestUploadServers : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void http_responses_data();
    void http_responses();
    void http_sends_one_part_with_headers();
    void http_without_response_key_uses_prefix();
    void http_unreachable();
    void https_verifies_certificate();
    void http_parallel_uploads();

    void ftp_uploads_data();
    void ftp_uploads();
    void ftp_creates_missing_directory();
    void ftp_failures_data();
    void ftp_failures();
    void ftps_requires_trusted_certificate();

    void sftp_uploads_data();
    void sftp_uploads();
    void sftp_failures_data();
    void sftp_failures();
    void sftp_host_keys();

    void s3_uploads_data();
    void s3_uploads();
    void s3_failures_data();
    void s3_failures();

private:
    bool wait_for(FixtureServer& server, const char* what);
    ServerRecord ftp_record(bool tls) const;
    ServerRecord sftp_record() const;
    ServerRecord s3_record() const;

    QString _work;
    QByteArray _png;
    QString _ca;
    FixtureServer _http;
    FixtureServer _https;
    FixtureServer _ftp;
    FixtureServer _ftps;
    FixtureServer _sshd;
    FixtureServer _s3;
    QString _http_store;
    QString _ftp_root;
    QString _ftp_log;
    QString _ftps_log;
    QString _sftp_root;
    QString _client_key;
    QString _s3_credentials;
    QJsonObject _s3_info;
    QString _sshd_error;
};

void TestUploadServers::initTestCase() {
    _work = fixture_work_dir();
    _png = sample_png();
    QVERIFY(!_png.isEmpty());

    // The test CA is made for this run; certificates are verified against it, never skipped.
    QCOMPARE(run_tool("/bin/sh", {fixture_script("make_test_ca.sh"), _work + "/tls"}), 0);
    _ca = _work + "/tls/ca.pem";
    qputenv("KESTROVA_CA_BUNDLE", _ca.toLocal8Bit());

    _http_store = _work + "/http-store";
    _ftp_root = _work + "/ftp-root";
    QDir().mkpath(_ftp_root + "/existing");
    _ftp_log = _work + "/ftp-commands.log";
    _ftps_log = _work + "/ftps-commands.log";
    _s3_credentials = _work + "/s3.json";
    // All servers come up at the same time; moto_server is by far the slowest.
    QVERIFY(_s3.launch("s3", "s3_server.py", {"--credentials-file", _s3_credentials}));
    QVERIFY(_http.launch("http", "http_server.py", {"--store", _http_store}));
    QVERIFY(_https.launch("https", "http_server.py",
                          {"--store", _http_store, "--tls-cert", _work + "/tls/server.pem",
                           "--tls-key", _work + "/tls/server.key"}));
    QVERIFY(_ftp.launch("ftp", "ftp_server.py",
                        {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1",
                         "--command-log", _ftp_log}));
    QVERIFY(_ftps.launch("ftps", "ftp_server.py",
                         {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1",
                          "--command-log", _ftps_log, "--tls-cert", _work + "/tls/server.pem",
                          "--tls-key", _work + "/tls/server.key"}));
    // sshd needs root for its private mount namespace; without it only the SFTP cases skip.
    _client_key = _work + "/client_rsa";
    QFile::remove(_client_key);
    QFile::remove(_client_key + ".pub");
    QCOMPARE(run_tool("ssh-keygen",
                      {"-q", "-t", "rsa", "-b", "3072", "-m", "PEM", "-N", "", "-f", _client_key}),
             0);
    _sftp_root = _work + "/sftp-root";
    if (!_sshd.launch("sshd", "sshd_server.py",
                      {"--dir", _work + "/sshd", "--user", "shooter", "--password", "ssh-pass-1",
                       "--authorized-key", _client_key + ".pub", "--data-dir", _sftp_root}) ||
        !_sshd.wait_ready())
        _sshd_error = _sshd.error();
    for (FixtureServer* server : {&_http, &_https, &_ftp, &_ftps})
        QVERIFY2(server->wait_ready(), qPrintable(server->error()));
    QVERIFY2(_s3.wait_ready(120000), qPrintable(_s3.error()));
    _s3_info = QJsonDocument::fromJson(read_file(_s3_credentials)).object();
    QVERIFY(!_s3_info.value("secret").toString().isEmpty());

    // The upload target exists and is writable by the server's test user.
    QVERIFY(QDir().mkpath(_sftp_root + "/www"));
    QVERIFY(QFile::setPermissions(_sftp_root + "/www", QFileDevice::Permissions(0x7777)));
}

void TestUploadServers::cleanupTestCase() {
    _sshd.stop();
    _s3.stop();
    _ftps.stop();
    _ftp.stop();
    _https.stop();
    _http.stop();
}

// Runs `check` with no CA file named in the environment, then puts the variables back.
template <typename F> void without_test_ca(F check) {
    const char* names[] = {"KESTROVA_CA_BUNDLE", "CURL_CA_BUNDLE", "SSL_CERT_FILE"};
    QList<std::optional<QByteArray>> saved;
    for (const char* name : names) {
        saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qunsetenv(name);
    }
    check();
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) qputenv(names[i], *saved[i]);
    }
}

// ---- HTTP -----------------------------------------------------------------------------------

void TestUploadServers::http_responses_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("url_or_error");
    QTest::newRow("json url") << "/upload/json" << true << "<served>";
    QTest::newRow("empty object gives an empty url") << "/upload/empty" << true << "";
    QTest::newRow("500 fails whatever the body says")
        << "/upload/status/500" << false << "The requested URL returned error: 500";
    QTest::newRow("403") << "/upload/status/403" << false
                         << "The requested URL returned error: 403";
    QTest::newRow("body that is not json")
        << "/upload/garbage" << false << "The server's response is not valid JSON";
    QTest::newRow("json that is not an object")
        << "/upload/array" << false << "The server's response is not a JSON object";
    QTest::newRow("url that is not text")
        << "/upload/nonstring" << false << "The server's response holds no text under 'url'";
    QTest::newRow("redirect is not an upload")
        << "/upload/redirect" << false
        << "The server redirected the upload (HTTP 302); enter the final address as the upload URL";
}

void TestUploadServers::http_responses() {
    QFETCH(QString, path);
    QFETCH(bool, success);
    QFETCH(QString, url_or_error);
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + path.toStdString()},
        {"response_url_key", "url"}};
    UploadResult result = upload(record, _png);
    QCOMPARE(result.success, success);
    QVERIFY(result.elapsed_ms >= 0);
    if (!success) {
        QCOMPARE(QString::fromStdString(result.error), url_or_error);
        QCOMPARE(result.url, "");
        return;
    }
    QCOMPARE(result.error, "");
    if (url_or_error.isEmpty()) {
        QCOMPARE(result.url, "");
        return;
    }
    // The link the server answered with leads to exactly the bytes that were sent.
    QVERIFY2(KV_NAME.match(file_name_of(result.url)).hasMatch(), qPrintable(describe(result)));
    QCOMPARE(read_file(_http_store + "/" + file_name_of(result.url)), _png);
    QVERIFY(QString::fromStdString(result.url)
                .startsWith(QString("http://127.0.0.1:%1/files/kv_").arg(_http.port())));
}

void TestUploadServers::http_sends_one_part_with_headers() {
    const std::string token = "Bearer sekrit-token-77";
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/json"},
        {"field_name", "image"},
        {"headers", {{"Authorization", token}, {"X-Upload-Key", "abc-DEF_123"}}},
        {"response_url_key", "url"}};
    QFile::remove(_http_store + "/requests.jsonl");
    UploadResult result = upload(record, _png, "jpg");
    QVERIFY2(result.success, qPrintable(describe(result)));
    QVERIFY(KV_NAME.match(file_name_of(result.url)).hasMatch());
    QVERIFY(file_name_of(result.url).endsWith(".jpg"));

    const QList<QByteArray> lines =
        read_file(_http_store + "/requests.jsonl").trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject request = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("Authorization").toString(), QString::fromStdString(token));
    QCOMPARE(headers.value("X-Upload-Key").toString(), "abc-DEF_123");
    QVERIFY(!headers.contains("Expect"));
    const QJsonArray parts = request.value("parts").toArray();
    QCOMPARE(parts.size(), 1);
    const QJsonObject part = parts[0].toObject();
    QCOMPARE(part.value("name").toString(), "image");
    QCOMPARE(part.value("filename").toString(), file_name_of(result.url));
    QCOMPARE(part.value("content_type").toString(), "image/jpeg");
    QCOMPARE(part.value("size").toInt(), _png.size());
    QCOMPARE(part.value("sha256").toString(),
             QCryptographicHash::hash(_png, QCryptographicHash::Sha256).toHex());

    // A refused request with the same secrets: none of them may show up in the error.
    record["upload_url"] =
        "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/status/401";
    result = upload(record, _png);
    QVERIFY(!result.success);
    QVERIFY(result.error.find("sekrit") == std::string::npos);
}

void TestUploadServers::http_without_response_key_uses_prefix() {
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/plain"},
        {"response_url_key", ""},
        {"url_prefix", "https://cdn.example.test/i//"}};
    UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString url = QString::fromStdString(result.url);
    QVERIFY2(url.startsWith("https://cdn.example.test/i/kv_"), qPrintable(url));
    QCOMPARE(read_file(_http_store + "/" + file_name_of(result.url)), _png);
}

void TestUploadServers::http_unreachable() {
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(closed_port()) + "/upload"}};
    UploadResult result = upload(record, _png);
    QVERIFY(!result.success);
    QVERIFY2(QString::fromStdString(result.error).contains("onnect"), result.error.c_str());
}

void TestUploadServers::https_verifies_certificate() {
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "https://127.0.0.1:" + std::to_string(_https.port()) + "/upload/json"},
        {"response_url_key", "url"}};
    UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    QVERIFY(QString::fromStdString(result.url).startsWith("https://127.0.0.1:"));
    QCOMPARE(read_file(_http_store + "/" + file_name_of(result.url)), _png);
    // The same server is a stranger once its CA is not trusted.
    without_test_ca([&] { result = upload(record, _png); });
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QVERIFY2(QString::fromStdString(result.error).contains("certificate", Qt::CaseInsensitive),
             result.error.c_str());
}

void TestUploadServers::http_parallel_uploads() {
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/json"},
        {"response_url_key", "url"}};
    std::vector<UploadResult> results(6);
    std::vector<std::thread> workers;
    for (auto& slot : results)
        workers.emplace_back([&, out = &slot] { *out = upload(record, _png); });
    for (auto& worker : workers)
        worker.join();
    QSet<QString> names;
    for (const UploadResult& result : results) {
        QVERIFY2(result.success, qPrintable(describe(result)));
        names.insert(file_name_of(result.url));
        QCOMPARE(read_file(_http_store + "/" + file_name_of(result.url)), _png);
    }
    QCOMPARE(names.size(), 6);
}

// ---- FTP and FTPS ---------------------------------------------------------------------------

ServerRecord TestUploadServers::ftp_record(bool tls) const {
    return {{"type", "ftp"},
            {"host", "127.0.0.1"},
            {"port", tls ? _ftps.port() : _ftp.port()},
            {"username", "shooter"},
            {"password", "ftp-pass-1"},
            {"use_tls", tls},
            {"remote_dir", "/existing"},
            {"url_prefix", "https://ftp.example.test/shots/"}};
}

void TestUploadServers::ftp_uploads_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("directory");
    QTest::newRow("plain") << false << ServerRecord::object() << "existing";
    QTest::newRow("plain, port as decimal text")
        << false << ServerRecord{{"port", "<text>"}} << "existing";
    QTest::newRow("plain, root directory") << false << ServerRecord{{"remote_dir", "/"}} << "";
    QTest::newRow("plain, relative directory with trailing slash")
        << false << ServerRecord{{"remote_dir", "existing/"}} << "existing";
    QTest::newRow("explicit tls") << true << ServerRecord::object() << "existing";
}

void TestUploadServers::ftp_uploads() {
    QFETCH(bool, tls);
    QFETCH(ServerRecord, changes);
    QFETCH(QString, directory);
    ServerRecord record = ftp_record(tls);
    record.update(changes);
    if (record["port"] == "<text>") record["port"] = std::to_string(_ftp.port());
    const QString log = tls ? _ftps_log : _ftp_log;
    QFile::remove(log);
    UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString name = file_name_of(result.url);
    QVERIFY(KV_NAME.match(name).hasMatch());
    QCOMPARE(QString::fromStdString(result.url), "https://ftp.example.test/shots/" + name);
    QCOMPARE(read_file(_ftp_root + "/" + directory + "/" + name), _png);

    const QStringList commands = QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
    QVERIFY(commands.contains("TYPE I"));
    QVERIFY(commands.contains("STOR " + name));
    QVERIFY(commands.indexOf("TYPE I") < commands.indexOf("STOR " + name));
    if (tls) {
        // Explicit TLS: secured before the log-in, data channel protected after it.
        QCOMPARE(commands.value(0), "AUTH TLS");
        QVERIFY(commands.indexOf("AUTH TLS") < commands.indexOf("USER shooter"));
        QVERIFY(commands.indexOf("PASS") < commands.indexOf("PBSZ 0"));
        QVERIFY(commands.indexOf("PBSZ 0") < commands.indexOf("PROT P"));
        QVERIFY(commands.indexOf("PROT P") < commands.indexOf("STOR " + name));
    } else {
        QVERIFY(!commands.contains("AUTH TLS"));
    }
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(read_file(log)).contains("QUIT"), 10000);
}

void TestUploadServers::ftp_creates_missing_directory() {
    for (bool tls : {false, true}) {
        const QString dir = tls ? "/new-tls" : "/new-plain";
        QDir(_ftp_root + dir).removeRecursively();
        ServerRecord record = ftp_record(tls);
        record["remote_dir"] = dir.toStdString();
        const QString log = tls ? _ftps_log : _ftp_log;
        QFile::remove(log);
        UploadResult result = upload(record, _png);
        QVERIFY2(result.success, qPrintable(describe(result)));
        const QString name = file_name_of(result.url);
        QCOMPARE(read_file(_ftp_root + dir + "/" + name), _png);
        // CWD answered 550, so MKD and CWD again, both before the STOR.
        const QStringList commands =
            QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
        const qsizetype first_cwd = commands.indexOf("CWD " + dir);
        QVERIFY2(first_cwd >= 0, qPrintable(commands.join(" | ")));
        QCOMPARE(commands.value(first_cwd + 1), "MKD " + dir);
        QCOMPARE(commands.value(first_cwd + 2), "CWD " + dir);
        QVERIFY(commands.indexOf("STOR " + name) > first_cwd + 2);
    }
}

void TestUploadServers::ftp_failures_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("error_part");
    QTest::newRow("wrong password") << false << ServerRecord{{"password", "wrong-pass-9"}} << "530";
    QTest::newRow("wrong password over tls")
        << true << ServerRecord{{"password", "wrong-pass-9"}} << "530";
    QTest::newRow("missing deeper directory")
        << false << ServerRecord{{"remote_dir", "/absent/deeper"}} << "MKD";
    QTest::newRow("unreachable port") << false << ServerRecord{{"port", "<closed>"}} << "onnect";
    QTest::newRow("tls against a plain server") << false << ServerRecord{{"use_tls", true}} << "";
}

void TestUploadServers::ftp_failures() {
    QFETCH(bool, tls);
    QFETCH(ServerRecord, changes);
    QFETCH(QString, error_part);
    ServerRecord record = ftp_record(tls);
    record.update(changes);
    if (record["port"] == "<closed>") record["port"] = closed_port();
    UploadResult result = upload(record, _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QCOMPARE(result.url, "");
    QVERIFY(!result.error.empty());
    QVERIFY2(QString::fromStdString(result.error).contains(error_part), result.error.c_str());
    QVERIFY(result.error.find("pass-") == std::string::npos);
}

void TestUploadServers::ftps_requires_trusted_certificate() {
    // Without the test CA the server's certificate is unknown: the upload must be refused.
    UploadResult result;
    without_test_ca([&] { result = upload(ftp_record(true), _png); });
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QVERIFY2(QString::fromStdString(result.error).contains("certificate", Qt::CaseInsensitive),
             result.error.c_str());
}

// ---- SFTP -----------------------------------------------------------------------------------

ServerRecord TestUploadServers::sftp_record() const {
    return {{"type", "sftp"},
            {"host", "127.0.0.1"},
            {"port", _sshd.port()},
            {"username", "shooter"},
            {"password", "ssh-pass-1"},
            {"key_path", ""},
            {"remote_dir", (_sftp_root + "/www").toStdString()},
            {"url_prefix", "https://sftp.example.test/img"}};
}

void TestUploadServers::sftp_uploads_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("directory");
    const std::string root = _sftp_root.toStdString();
    QTest::newRow("password") << ServerRecord::object() << "www";
    QTest::newRow("no type means sftp") << ServerRecord{{"type", nullptr}} << "www";
    QTest::newRow("rsa key, password not used")
        << ServerRecord{{"key_path", _client_key.toStdString()}, {"password", "wrong-pass-9"}}
        << "www";
    QTest::newRow("key path under ~")
        << ServerRecord{{"key_path", "~/kv_test_key"}, {"password", ""}} << "www";
    QTest::newRow("trailing slash, port as text")
        << ServerRecord{{"remote_dir", root + "/www///"}, {"port", "<text>"}} << "www";
    QTest::newRow("missing last level is created")
        << ServerRecord{{"remote_dir", root + "/fresh-<n>"}} << "fresh-<n>";
}

void TestUploadServers::sftp_uploads() {
    if (!_sshd.port()) QSKIP(qPrintable("no sshd: " + _sshd_error));
    QFETCH(ServerRecord, changes);
    QFETCH(QString, directory);
    static int round = 0;
    const QString n = QString::number(++round);
    ServerRecord record = sftp_record();
    record.update(changes);
    if (record["port"] == "<text>") record["port"] = std::to_string(_sshd.port());
    if (record["type"].is_null()) record.erase("type");
    if (record["remote_dir"].get<std::string>().find("<n>") != std::string::npos) {
        QString dir = QString::fromStdString(record["remote_dir"].get<std::string>());
        record["remote_dir"] = dir.replace("<n>", n).toStdString();
        directory.replace("<n>", n);
        QVERIFY(!QDir(_sftp_root + "/" + directory).exists());
    }
    if (record["key_path"] == "~/kv_test_key")
        QVERIFY(QFile::copy(_client_key, QDir::homePath() + "/kv_test_key") ||
                QFile::exists(QDir::homePath() + "/kv_test_key"));
    UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString name = file_name_of(result.url);
    QVERIFY(KV_NAME.match(name).hasMatch());
    QCOMPARE(QString::fromStdString(result.url), "https://sftp.example.test/img/" + name);
    QCOMPARE(read_file(_sftp_root + "/" + directory + "/" + name), _png);
}

void TestUploadServers::sftp_failures_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("error_part");
    const std::string root = _sftp_root.toStdString();
    QTest::newRow("wrong password")
        << ServerRecord{{"password", "wrong-pass-9"}} << "Authentication failed";
    QTest::newRow("key not authorized")
        << ServerRecord{{"key_path", "<other key>"}} << "Authentication failed";
    QTest::newRow("key file missing")
        << ServerRecord{{"key_path", "/nonexistent/key"}} << "Could not read the private key";
    QTest::newRow("missing deeper level")
        << ServerRecord{{"remote_dir", root + "/absent/deeper"}} << "Could not create";
    QTest::newRow("unreachable port") << ServerRecord{{"port", "<closed>"}} << "Could not connect";
}

void TestUploadServers::sftp_failures() {
    if (!_sshd.port()) QSKIP(qPrintable("no sshd: " + _sshd_error));
    QFETCH(ServerRecord, changes);
    QFETCH(QString, error_part);
    ServerRecord record = sftp_record();
    record.update(changes);
    if (record["port"] == "<closed>") record["port"] = closed_port();
    if (record["key_path"] == "<other key>") {
        const QString other = _work + "/other_rsa";
        if (!QFile::exists(other))
            QCOMPARE(
                run_tool("ssh-keygen", {"-q", "-t", "rsa", "-b", "2048", "-N", "", "-f", other}),
                0);
        record["key_path"] = other.toStdString();
    }
    UploadResult result = upload(record, _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QCOMPARE(result.url, "");
    QVERIFY2(QString::fromStdString(result.error).contains(error_part), result.error.c_str());
    QVERIFY(result.error.find("pass-") == std::string::npos);
    QVERIFY(!QDir(_sftp_root + "/absent").exists());
}

void TestUploadServers::sftp_host_keys() {
    if (!_sshd.port()) QSKIP(qPrintable("no sshd: " + _sshd_error));
    const QString known_hosts = QDir::homePath() + "/.ssh/known_hosts";
    const QString entry = QString("[127.0.0.1]:%1").arg(_sshd.port());
    QFile::remove(known_hosts);

    // First contact records the server's key in the user's own list.
    UploadResult result = upload(sftp_record(), _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    QVERIFY(QString::fromUtf8(read_file(known_hosts)).contains(entry));
    const QByteArray recorded = read_file(known_hosts);
    result = upload(sftp_record(), _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    QCOMPARE(read_file(known_hosts), recorded);

    // The same address with another key of the same kind: refused before authenticating.
    const QString impostor = _work + "/impostor_key";
    QFile::remove(impostor);
    QFile::remove(impostor + ".pub");
    QCOMPARE(run_tool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", impostor}), 0);
    const QList<QByteArray> pub = read_file(impostor + ".pub").split(' ');
    QFile file(known_hosts);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(entry.toUtf8() + " " + pub[0] + " " + pub[1] + "\n");
    file.close();
    result = upload(sftp_record(), _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QVERIFY2(QString::fromStdString(result.error).contains("host key"), result.error.c_str());
    QFile::remove(known_hosts);
}

// ---- S3 -------------------------------------------------------------------------------------

ServerRecord TestUploadServers::s3_record() const {
    return {{"type", "s3"},
            {"endpoint_url", "http://127.0.0.1:" + std::to_string(_s3.port())},
            {"region", "us-east-1"},
            {"bucket", _s3_info.value("bucket").toString().toStdString()},
            {"s3_key_id", _s3_info.value("key_id").toString().toStdString()},
            {"s3_key_secret", _s3_info.value("secret").toString().toStdString()},
            {"prefix", ""},
            {"url_prefix", "https://s3.example.test/pub/"}};
}

void TestUploadServers::s3_uploads_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("key_prefix");
    QTest::addColumn<QString>("ext");
    QTest::newRow("no prefix") << ServerRecord::object() << ""
                               << "png";
    QTest::newRow("prefix /shots/ is trimmed") << ServerRecord{{"prefix", "/shots/"}} << "shots/"
                                               << "png";
    QTest::newRow("nested prefix, jpeg") << ServerRecord{{"prefix", "a/b//"}} << "a/b/"
                                         << "jpg";
    QTest::newRow("region absent: auto") << ServerRecord{{"region", nullptr}} << ""
                                         << "png";
    QTest::newRow("endpoint with trailing slash")
        << ServerRecord{{"endpoint_url", "<endpoint>/"}} << ""
        << "png";
}

void TestUploadServers::s3_uploads() {
    QFETCH(ServerRecord, changes);
    QFETCH(QString, key_prefix);
    QFETCH(QString, ext);
    ServerRecord record = s3_record();
    record.update(changes);
    if (record["region"].is_null()) record.erase("region");
    if (record["endpoint_url"] == "<endpoint>/")
        record["endpoint_url"] = "http://127.0.0.1:" + std::to_string(_s3.port()) + "/";
    UploadResult result = upload(record, _png, ext.toStdString());
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString name = file_name_of(result.url);
    QVERIFY(KV_NAME.match(name).hasMatch());
    QCOMPARE(QString::fromStdString(result.url), "https://s3.example.test/pub/" + name);
    // Read the object back with the fixture's own signer.
    const QString out = _work + "/s3-fetched";
    QFile::remove(out);
    QString output;
    QCOMPARE(run_tool("/usr/bin/python3",
                      {fixture_script("s3_server.py"), "fetch", "--credentials-file",
                       _s3_credentials, "--key", key_prefix + name, "--out", out},
                      &output),
             0);
    QCOMPARE(read_file(out), _png);
}

void TestUploadServers::s3_failures_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("error_part");
    QTest::newRow("wrong secret") << ServerRecord{{"s3_key_secret", "wrong-secret-9"}}
                                  << "SignatureDoesNotMatch";
    QTest::newRow("unknown key id")
        << ServerRecord{{"s3_key_id", "AKIAUNKNOWNKEY000000"}} << "InvalidAccessKeyId";
    QTest::newRow("missing bucket") << ServerRecord{{"bucket", "no-such-bucket"}} << "NoSuchBucket";
    QTest::newRow("unreachable port") << ServerRecord{{"endpoint_url", "<closed>"}} << "onnect";
}

void TestUploadServers::s3_failures() {
    QFETCH(ServerRecord, changes);
    QFETCH(QString, error_part);
    ServerRecord record = s3_record();
    record.update(changes);
    if (record["endpoint_url"] == "<closed>")
        record["endpoint_url"] = "http://127.0.0.1:" + std::to_string(closed_port());
    UploadResult result = upload(record, _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QCOMPARE(result.url, "");
    QVERIFY2(QString::fromStdString(result.error).contains(error_part), result.error.c_str());
    QVERIFY(result.error.find(_s3_info.value("secret").toString().toStdString()) ==
            std::string::npos);
    QVERIFY(result.error.find("wrong-secret-9") == std::string::npos);
}

QTEST_GUILESS_MAIN(TestUploadServers)
#include "test_upload_servers.moc"
