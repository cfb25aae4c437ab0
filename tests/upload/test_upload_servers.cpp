// Every protocol against a real server on 127.0.0.1: OpenSSH, pyftpdlib (plain and explicit TLS),
// an S3 endpoint that verifies every signature with botocore, and the HTTP fixture. Each file is
// checked on the server. A server that cannot start fails (under CI) or skips only its own cases.
#include "fixture_required.h"
#include "fixture_servers.h"
#include "upload_test_support.h"

#include "upload/curl_transfer.h"
#include "upload/sigv4.h"
#include "upload/upload_backends.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "json_metatype.h"

using namespace upload_test;

// initTestCase() starts six servers and the tests then share them. The HTTP and HTTPS servers
// write to one store and the FTP and FTPS servers to one root folder, so a test reads an uploaded
// file back from disk the same way with or without TLS. The base records (ftp_record, sftp_record,
// s3_record) describe an upload that should work, and each row changes only what its case is
// about.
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
    void s3_server_checks_signatures_data();
    void s3_server_checks_signatures();

private:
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
    // Holds the files received by both web servers, and requests.jsonl with one line for each
    // request.
    QString _http_store;
    QString _ftp_root;
    // The FTP tests that look at commands delete the log first, so that it holds one session only.
    QString _ftp_log;
    QString _ftps_log;
    QString _sftp_root;
    QString _client_key;
    // Path of a file the S3 server writes. It can be read only once that server is ready.
    QString _s3_credentials;
    // Contents of that file: the bucket, key id and secret that the server accepts. Stays empty if
    // the server did not start.
    QJsonObject _s3_info;
    // Without root, sshd runs as this process's user and takes key logins only.
    bool _sftp_passwords = false;
    std::string _sftp_user;
};

// The cases of one server run only once it is up; its start-up error says what is missing.
#define REQUIRE_SERVER(server, what)                                                               \
    KESTROVA_REQUIRE((server).port() > 0,                                                          \
                     QStringLiteral(what " did not start: ") + (server).error())

// Qt Test runs this before the other slots, and a failed check here ends the whole run. A server
// that does not start is therefore not checked here: its port stays 0, and REQUIRE_SERVER deals
// with it in the tests that need it.
void TestUploadServers::initTestCase() {
    _work = fixture_work_dir();
    _png = sample_png();
    QVERIFY(!_png.isEmpty());

    // The test CA is made for this run; certificates are verified against it, never skipped.
    QCOMPARE(run_tool("/bin/sh", {fixture_script("make_test_ca.sh"), _work + "/tls"}), 0);
    _ca = _work + "/tls/ca.pem";
    // Uploads in this process find the test CA through this variable. without_test_ca() takes it
    // away for a while to show that certificates are really verified.
    qputenv("KESTROVA_CA_BUNDLE", _ca.toLocal8Bit());

    _http_store = _work + "/http-store";
    _ftp_root = _work + "/ftp-root";
    // Creates the root folder along with "existing", which the base FTP record uses as its target.
    QDir().mkpath(_ftp_root + "/existing");
    _ftp_log = _work + "/ftp-commands.log";
    _ftps_log = _work + "/ftps-commands.log";
    _s3_credentials = _work + "/s3.json";
    // All servers come up at the same time.
    _s3.launch("s3", "s3_server.py", {"--credentials-file", _s3_credentials});
    _http.launch("http", "http_server.py", {"--store", _http_store});
    // The same script as for plain HTTP; the certificate and key arguments make it serve TLS.
    _https.launch("https", "http_server.py",
                  {"--store", _http_store, "--tls-cert", _work + "/tls/server.pem", "--tls-key",
                   _work + "/tls/server.key"});
    _ftp.launch("ftp", "ftp_server.py",
                {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1",
                 "--command-log", _ftp_log});
    // The same root and login as the plain server, but a log of its own, so that the commands of
    // the two do not mix.
    _ftps.launch("ftps", "ftp_server.py",
                 {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1",
                  "--command-log", _ftps_log, "--tls-cert", _work + "/tls/server.pem", "--tls-key",
                  _work + "/tls/server.key"});
    // As root sshd serves a user of its own with password and key logins; otherwise it runs as
    // this process's user, with key logins only.
    _sftp_passwords = geteuid() == 0;
    // getpwuid() returns null for a user id with no entry in the password database, hence the test
    // before the name is read.
    const passwd* me = getpwuid(geteuid());
    _sftp_user = _sftp_passwords ? "shooter" : (me ? me->pw_name : "");
    _client_key = _work + "/client_rsa";
    // ssh-keygen asks before it overwrites a key, and nobody is there to answer, so a pair left by
    // an earlier run has to go first.
    QFile::remove(_client_key);
    QFile::remove(_client_key + ".pub");
    // The empty -N gives a key without a passphrase, so neither this call nor the uploads have to
    // ask for one. -m PEM selects the older PEM layout in place of OpenSSH's own.
    QCOMPARE(run_tool("ssh-keygen",
                      {"-q", "-t", "rsa", "-b", "3072", "-m", "PEM", "-N", "", "-f", _client_key}),
             0);
    _sftp_root = _work + "/sftp-root";
    _sshd.launch("sshd", "sshd_server.py",
                 {"--dir", _work + "/sshd", "--user", QString::fromStdString(_sftp_user),
                  "--password", "ssh-pass-1", "--authorized-key", _client_key + ".pub",
                  "--data-dir", _sftp_root});
    // Waiting starts only after all six were launched, so it takes about as long as the slowest
    // server and not the sum of all.
    for (FixtureServer* server : {&_http, &_https, &_ftp, &_ftps, &_s3, &_sshd})
        server->wait_ready();
    if (_s3.port()) {
        _s3_info = QJsonDocument::fromJson(read_file(_s3_credentials)).object();
        // s3_failures() searches error texts for this secret. An empty one would be found in any
        // text and fail those cases for the wrong reason.
        QVERIFY(!_s3_info.value("secret").toString().isEmpty());
    }

    // The upload target exists and is writable by the server's test user.
    QVERIFY(QDir().mkpath(_sftp_root + "/www"));
    // Qt's permission flags take one hexadecimal digit each for owner, user, group and other, so
    // this is 0x7777 and not an octal mode. Everyone may write, because sshd may be serving a
    // different user from the one running the tests.
    QVERIFY(QFile::setPermissions(_sftp_root + "/www", QFileDevice::Permissions(0x7777)));
}

// Called for all six whether they came up or not, so stop() must cope with a server that never
// started.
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
    // All three go, since any one left set could still name a CA file. The environment belongs to
    // the whole process, so this must not run while other threads are uploading.
    const char* names[] = {"KESTROVA_CA_BUNDLE", "CURL_CA_BUNDLE", "SSL_CERT_FILE"};
    QList<std::optional<QByteArray>> saved;
    for (const char* name : names) {
        // The optional keeps "not set" apart from "set but empty", so that afterwards each
        // variable is just as it was.
        saved.append(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt);
        qunsetenv(name);
    }
    check();
    // The count must match the list of names above. `check` has to return normally, because the
    // variables are put back by the code that follows it.
    for (int i = 0; i < 3; ++i) {
        if (saved[i]) qputenv(names[i], *saved[i]);
    }
}

// ---- HTTP -----------------------------------------------------------------------------------

void TestUploadServers::http_responses_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("success");
    QTest::addColumn<QString>("url_or_error");
    // "<served>" only marks that a link is expected. Its file name is random, so http_responses()
    // checks its form and the stored file instead of a fixed text.
    QTest::newRow("json url") << "/upload/json" << true << "<served>";
    // A successful status is not enough: the upload counts only if the answer has the link that
    // the record asks for.
    QTest::newRow("empty object: no link is a failure")
        << "/upload/empty" << false
        << "The server's answer holds no link (no \"url\" in the response)";
    // The wording is libcurl's own message for a status treated as an error.
    QTest::newRow("500 fails whatever the body says")
        << "/upload/status/500" << false << "The requested URL returned error: 500";
    QTest::newRow("403") << "/upload/status/403" << false
                         << "The requested URL returned error: 403";
    QTest::newRow("body that is not json")
        << "/upload/garbage" << false << "The server's response is not valid JSON";
    QTest::newRow("json that is not an object")
        << "/upload/array" << false << "The server's response is not a JSON object";
    QTest::newRow("url that is not text")
        << "/upload/nonstring" << false
        << "The server's answer holds no link (\"url\" is not text)";
    // The redirect is not followed. The user is told to enter the final address instead.
    QTest::newRow("redirect is not an upload")
        << "/upload/redirect" << false
        << "The server redirected the upload (HTTP 302); enter the final address as the upload URL";
}

void TestUploadServers::http_responses() {
    // Comes before the fetches, so that without the server the case ends here, before any upload
    // is tried.
    REQUIRE_SERVER(_http, "HTTP fixture server");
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
    // For failures the whole message is compared, and no link may be handed out with it.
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
    // The store keeps files under the name they were sent with, so the last part of the link also
    // finds the file on disk.
    QCOMPARE(read_file(_http_store + "/" + file_name_of(result.url)), _png);
    QVERIFY(QString::fromStdString(result.url)
                .startsWith(QString("http://127.0.0.1:%1/files/kv_").arg(_http.port())));
}

void TestUploadServers::http_sends_one_part_with_headers() {
    REQUIRE_SERVER(_http, "HTTP fixture server");
    const std::string token = "Bearer sekrit-token-77";
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/json"},
        {"field_name", "image"},
        {"headers", {{"Authorization", token}, {"X-Upload-Key", "abc-DEF_123"}}},
        {"response_url_key", "url"}};
    // Earlier tests also left lines in this log. Without removing it, the count of one request
    // below would not hold.
    QFile::remove(_http_store + "/requests.jsonl");
    // The bytes are still the PNG sample; only the extension changes. It decides the end of the
    // file name and, further down, the image/jpeg content type.
    UploadResult result = upload(record, _png, "jpg");
    QVERIFY2(result.success, qPrintable(describe(result)));
    QVERIFY(KV_NAME.match(file_name_of(result.url)).hasMatch());
    QVERIFY(file_name_of(result.url).endsWith(".jpg"));

    // trimmed() drops the final line feed, which would otherwise give split() an empty second
    // entry and a count of 2.
    const QList<QByteArray> lines =
        read_file(_http_store + "/requests.jsonl").trimmed().split('\n');
    QCOMPARE(lines.size(), 1);
    const QJsonObject request = QJsonDocument::fromJson(lines[0]).object();
    const QJsonObject headers = request.value("headers").toObject();
    QCOMPARE(headers.value("Authorization").toString(), QString::fromStdString(token));
    QCOMPARE(headers.value("X-Upload-Key").toString(), "abc-DEF_123");
    // For larger bodies libcurl adds "Expect: 100-continue" by itself. The upload has to suppress
    // it, and its absence here shows that it did.
    QVERIFY(!headers.contains("Expect"));
    const QJsonArray parts = request.value("parts").toArray();
    QCOMPARE(parts.size(), 1);
    const QJsonObject part = parts[0].toObject();
    QCOMPARE(part.value("name").toString(), "image");
    // The name in the multipart part and the one in the returned link have to be the same, or the
    // link would not lead to the file.
    QCOMPARE(part.value("filename").toString(), file_name_of(result.url));
    QCOMPARE(part.value("content_type").toString(), "image/jpeg");
    QCOMPARE(part.value("size").toInt(), _png.size());
    // Size and hash were taken by the server from what it received, so together they show that the
    // bytes arrived unchanged.
    QCOMPARE(part.value("sha256").toString(),
             QCryptographicHash::hash(_png, QCryptographicHash::Sha256).toHex());

    // A refused request with the same secrets: none of them may show up in the error.
    record["upload_url"] =
        "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/status/401";
    result = upload(record, _png);
    QVERIFY(!result.success);
    // Looks for a piece of the token and not the whole, so a shortened or partly quoted token
    // would be noticed too.
    QVERIFY(result.error.find("sekrit") == std::string::npos);
}

// With no key to look up, the answer is not searched for a link. The link is put together from
// url_prefix and the file name, and the two slashes at the end of the prefix become one.
void TestUploadServers::http_without_response_key_uses_prefix() {
    REQUIRE_SERVER(_http, "HTTP fixture server");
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

// Needs no fixture server, as the point is a port where nothing listens.
void TestUploadServers::http_unreachable() {
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(closed_port()) + "/upload"}};
    UploadResult result = upload(record, _png);
    QVERIFY(!result.success);
    // Leaving out the first letter lets the text match both "Connect" and "connect".
    QVERIFY2(QString::fromStdString(result.error).contains("onnect"), result.error.c_str());
}

// Uploads the same record twice, with and without the test CA. Since the first upload succeeds,
// the failure of the second can only come from the missing trust and not from the address or the
// server.
void TestUploadServers::https_verifies_certificate() {
    REQUIRE_SERVER(_https, "HTTPS fixture server");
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
    // The wording comes from the TLS library, so only the word "certificate" is looked for, in any
    // case.
    QVERIFY2(QString::fromStdString(result.error).contains("certificate", Qt::CaseInsensitive),
             result.error.c_str());
}

void TestUploadServers::http_parallel_uploads() {
    REQUIRE_SERVER(_http, "HTTP fixture server");
    ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/json"},
        {"response_url_key", "url"}};
    // Sized in advance, so the slots never move while the threads hold pointers to them. Each
    // thread writes to its own slot, and so no lock is needed.
    std::vector<UploadResult> results(6);
    std::vector<std::thread> workers;
    for (auto& slot : results)
        workers.emplace_back([&, out = &slot] { *out = upload(record, _png); });
    // All threads are joined before the first check. A failing QVERIFY2 returns at once, and
    // destroying a thread that was not joined would end the whole process.
    for (auto& worker : workers)
        worker.join();
    QSet<QString> names;
    for (const UploadResult& result : results) {
        QVERIFY2(result.success, qPrintable(describe(result)));
        names.insert(file_name_of(result.url));
        QCOMPARE(read_file(_http_store + "/" + file_name_of(result.url)), _png);
    }
    // Six different names mean that no upload could overwrite another one in the store.
    QCOMPARE(names.size(), 6);
}

// ---- FTP and FTPS ---------------------------------------------------------------------------

ServerRecord TestUploadServers::ftp_record(bool tls) const {
    // `tls` sets both the port and use_tls, so server and record agree unless a row changes one of
    // them. The port is a number here; one row replaces it with text.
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
    // "<text>" is a placeholder. ftp_uploads() replaces it with the port of the plain server
    // written as decimal text.
    QTest::newRow("plain, port as decimal text")
        << false << ServerRecord{{"port", "<text>"}} << "existing";
    QTest::newRow("plain, root directory") << false << ServerRecord{{"remote_dir", "/"}} << "";
    // A path without a leading slash starts at the login folder, which for this server is the
    // root, so the file ends up in "existing" as before.
    QTest::newRow("plain, relative directory with trailing slash")
        << false << ServerRecord{{"remote_dir", "existing/"}} << "existing";
    QTest::newRow("explicit tls") << true << ServerRecord::object() << "existing";
}

void TestUploadServers::ftp_uploads() {
    QFETCH(bool, tls);
    // The row decides which of the two servers is needed, so `tls` has to be fetched before this
    // check.
    REQUIRE_SERVER(tls ? _ftps : _ftp, "FTP server (pyftpdlib)");
    QFETCH(ServerRecord, changes);
    QFETCH(QString, directory);
    ServerRecord record = ftp_record(tls);
    // Overwrites the settings named in the row and keeps the others from the base record.
    record.update(changes);
    if (record["port"] == "<text>") record["port"] = std::to_string(_ftp.port());
    const QString log = tls ? _ftps_log : _ftp_log;
    // Has to happen before the upload: the order checks below use the first place where a command
    // appears, and an older session would supply wrong ones.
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
    // Binary mode must be chosen before the file is sent. In text mode line endings may be
    // converted, and the PNG signature contains some.
    QVERIFY(commands.indexOf("TYPE I") < commands.indexOf("STOR " + name));
    if (tls) {
        // Explicit TLS: secured before the log-in, data channel protected after it.
        QCOMPARE(commands.value(0), "AUTH TLS");
        // indexOf() gives -1 for a command that is missing, and no position is smaller than that.
        // So if USER, PBSZ, PROT or STOR were never sent, the comparison with it on the right-hand
        // side fails.
        QVERIFY(commands.indexOf("AUTH TLS") < commands.indexOf("USER shooter"));
        QVERIFY(commands.indexOf("PASS") < commands.indexOf("PBSZ 0"));
        QVERIFY(commands.indexOf("PBSZ 0") < commands.indexOf("PROT P"));
        QVERIFY(commands.indexOf("PROT P") < commands.indexOf("STOR " + name));
    } else {
        QVERIFY(!commands.contains("AUTH TLS"));
    }
    // The server may write its log a little after upload() has returned, so the entry is waited
    // for, for up to 10 s. It shows that the session was closed properly and not just dropped.
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(read_file(log)).contains("QUIT"), 10000);
}

void TestUploadServers::ftp_creates_missing_directory() {
    REQUIRE_SERVER(_ftp, "FTP server (pyftpdlib)");
    REQUIRE_SERVER(_ftps, "FTPS server (pyftpdlib)");
    for (bool tls : {false, true}) {
        const QString dir = tls ? "/new-tls" : "/new-plain";
        // A folder left from an earlier run would let the first CWD succeed, and MKD would never
        // be tried.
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
        const QStringList commands = ftp_commands(log);
        // Gives the place of the CWD that follows the MKD, or a negative number if that sequence
        // is not in the log. The joined commands are printed in that case.
        const qsizetype entered = cwd_after_mkd(commands, dir);
        QVERIFY2(entered >= 0, qPrintable(commands.join(" | ")));
        // Also fails if there was no STOR at all, since -1 is not greater than a valid position.
        QVERIFY(commands.indexOf("STOR " + name) > entered);
    }
}

void TestUploadServers::ftp_failures_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("error_part");
    // 530 is the FTP reply for a refused login, and the error passes it on.
    QTest::newRow("wrong password") << false << ServerRecord{{"password", "wrong-pass-9"}} << "530";
    QTest::newRow("wrong password over tls")
        << true << ServerRecord{{"password", "wrong-pass-9"}} << "530";
    // Only the last level of the path is created. Here its parent is missing as well, so the
    // upload fails, unlike in ftp_creates_missing_directory().
    QTest::newRow("missing deeper directory")
        << false << ServerRecord{{"remote_dir", "/absent/deeper"}}
        << "The server refused: the folder or file is not available";
    QTest::newRow("unreachable port") << false << ServerRecord{{"port", "<closed>"}} << "onnect";
    // The `tls` column selects the plain server while the change asks the upload for TLS. The
    // upload has to fail and must not carry on unencrypted with the password.
    QTest::newRow("tls against a plain server") << false << ServerRecord{{"use_tls", true}} << "";
}

void TestUploadServers::ftp_failures() {
    QFETCH(bool, tls);
    REQUIRE_SERVER(tls ? _ftps : _ftp, "FTP server (pyftpdlib)");
    QFETCH(ServerRecord, changes);
    QFETCH(QString, error_part);
    ServerRecord record = ftp_record(tls);
    record.update(changes);
    // Replaces the placeholder with a port where nothing listens, this time as a number.
    if (record["port"] == "<closed>") record["port"] = closed_port();
    UploadResult result = upload(record, _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QCOMPARE(result.url, "");
    QVERIFY(!result.error.empty());
    QVERIFY2(QString::fromStdString(result.error).contains(error_part), result.error.c_str());
    // The right password "ftp-pass-1" and the wrong "wrong-pass-9" share this piece, so one search
    // covers both.
    QVERIFY(result.error.find("pass-") == std::string::npos);
}

void TestUploadServers::ftps_requires_trusted_certificate() {
    REQUIRE_SERVER(_ftps, "FTPS server (pyftpdlib)");
    // Without the test CA the server's certificate is unknown: the upload must be refused.
    UploadResult result;
    // The log-in data are right, so a refusal can only be about the certificate.
    without_test_ca([&] { result = upload(ftp_record(true), _png); });
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QVERIFY2(QString::fromStdString(result.error).contains("certificate", Qt::CaseInsensitive),
             result.error.c_str());
}

// ---- SFTP -----------------------------------------------------------------------------------

ServerRecord TestUploadServers::sftp_record() const {
    // Without password logins the cases that are not about passwords log in with the key.
    return {{"type", "sftp"},
            {"host", "127.0.0.1"},
            {"port", _sshd.port()},
            {"username", _sftp_user},
            {"password", "ssh-pass-1"},
            {"key_path", _sftp_passwords ? "" : _client_key.toStdString()},
            {"remote_dir", (_sftp_root + "/www").toStdString()},
            {"url_prefix", "https://sftp.example.test/img"}};
}

// A password login needs sshd to read password hashes, which only root may.
#define REQUIRE_SFTP_PASSWORDS(needed)                                                             \
    KESTROVA_REQUIRE(                                                                              \
        !(needed) || _sftp_passwords,                                                              \
        "SFTP password logins need the tests to run as root (sshd reads the password "             \
        "hashes); the key-based SFTP cases ran")

void TestUploadServers::sftp_uploads_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("directory");
    QTest::addColumn<bool>("password_login");
    const std::string root = _sftp_root.toStdString();
    // Without a key path only the password is left to log in with, so this row needs an sshd that
    // may check passwords.
    QTest::newRow("password") << ServerRecord{{"key_path", ""}} << "www" << true;
    // Merging records can add or replace a setting but not remove it. Null therefore stands for
    // "take it out", which sftp_uploads() does after the merge.
    QTest::newRow("no type means sftp") << ServerRecord{{"type", nullptr}} << "www" << false;
    // The password is wrong on purpose: success shows that the key alone did the log-in.
    QTest::newRow("rsa key, password not used")
        << ServerRecord{{"key_path", _client_key.toStdString()}, {"password", "wrong-pass-9"}}
        << "www" << false;
    // The path is handed over with its "~", so it is upload() that has to resolve it. The test
    // only puts a copy of the key in the home folder.
    QTest::newRow("key path under ~")
        << ServerRecord{{"key_path", "~/kv_test_key"}, {"password", ""}} << "www" << false;
    QTest::newRow("trailing slash, port as text")
        << ServerRecord{{"remote_dir", root + "/www///"}, {"port", "<text>"}} << "www" << false;
    // "<n>" stands for a running number, in the setting and in the expected folder alike.
    QTest::newRow("missing last level is created")
        << ServerRecord{{"remote_dir", root + "/fresh-<n>"}} << "fresh-<n>" << false;
}

void TestUploadServers::sftp_uploads() {
    REQUIRE_SERVER(_sshd, "sshd (SFTP)");
    QFETCH(ServerRecord, changes);
    QFETCH(QString, directory);
    QFETCH(bool, password_login);
    REQUIRE_SFTP_PASSWORDS(password_login);
    // Keeps counting from row to row, so a folder name made from it is not used twice in one run.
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
        // Checks the premise of the row: if the folder were already there, success would say
        // nothing about creating it.
        QVERIFY(!QDir(_sftp_root + "/" + directory).exists());
    }
    // QFile::copy() does not overwrite and returns false if the target exists, so a copy that is
    // already there is accepted as well.
    if (record["key_path"] == "~/kv_test_key")
        QVERIFY(QFile::copy(_client_key, QDir::homePath() + "/kv_test_key") ||
                QFile::exists(QDir::homePath() + "/kv_test_key"));
    UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString name = file_name_of(result.url);
    QVERIFY(KV_NAME.match(name).hasMatch());
    // The prefix in the base record has no slash at its end, so the one before the name was added
    // by the upload.
    QCOMPARE(QString::fromStdString(result.url), "https://sftp.example.test/img/" + name);
    QCOMPARE(read_file(_sftp_root + "/" + directory + "/" + name), _png);
}

void TestUploadServers::sftp_failures_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("error_part");
    QTest::addColumn<bool>("password_login");
    const std::string root = _sftp_root.toStdString();
    QTest::newRow("wrong password") << ServerRecord{{"key_path", ""}, {"password", "wrong-pass-9"}}
                                    << "Authentication failed" << true;
    // The base record still carries the right password, which sshd would accept when run as root.
    // The expected failure therefore also says that a refused key does not lead to a second try
    // with the password.
    QTest::newRow("key not authorized")
        << ServerRecord{{"key_path", "<other key>"}} << "Authentication failed" << false;
    QTest::newRow("key file missing") << ServerRecord{{"key_path", "/nonexistent/key"}}
                                      << "Could not read the private key" << false;
    // As with FTP, only the last level is created, and "absent" above it does not exist either.
    QTest::newRow("missing deeper level")
        << ServerRecord{{"remote_dir", root + "/absent/deeper"}} << "Could not create" << false;
    QTest::newRow("unreachable port")
        << ServerRecord{{"port", "<closed>"}} << "Could not connect" << false;
}

void TestUploadServers::sftp_failures() {
    REQUIRE_SERVER(_sshd, "sshd (SFTP)");
    QFETCH(ServerRecord, changes);
    QFETCH(QString, error_part);
    QFETCH(bool, password_login);
    REQUIRE_SFTP_PASSWORDS(password_login);
    ServerRecord record = sftp_record();
    record.update(changes);
    if (record["port"] == "<closed>") record["port"] = closed_port();
    if (record["key_path"] == "<other key>") {
        const QString other = _work + "/other_rsa";
        // The stranger's key is made once and used again if the file is there, because ssh-keygen
        // would stop to ask about overwriting it.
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
    // Matches both "ssh-pass-1" and "wrong-pass-9", so neither the right nor the wrong password
    // may appear in the error.
    QVERIFY(result.error.find("pass-") == std::string::npos);
    // Holds for all rows, but matters for the missing deeper level: the failed upload must not
    // leave the parent folder behind.
    QVERIFY(!QDir(_sftp_root + "/absent").exists());
}

void TestUploadServers::sftp_host_keys() {
    REQUIRE_SERVER(_sshd, "sshd (SFTP)");
    // This test deletes and rewrites the file, so the home folder in effect has to be one that
    // belongs to the test run.
    const QString known_hosts = QDir::homePath() + "/.ssh/known_hosts";
    // The form with brackets and a port is how OpenSSH writes a host that is not on the standard
    // port.
    const QString entry = QString("[127.0.0.1]:%1").arg(_sshd.port());
    QFile::remove(known_hosts);

    // First contact records the server's key in the user's own list.
    UploadResult result = upload(sftp_record(), _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    QVERIFY(QString::fromUtf8(read_file(known_hosts)).contains(entry));
    const QByteArray recorded = read_file(known_hosts);
    result = upload(sftp_record(), _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    // Comparing the whole file shows that a known key is neither added a second time nor written
    // anew.
    QCOMPARE(read_file(known_hosts), recorded);

    // The same address with another key of the same kind: refused before authenticating.
    const QString impostor = _work + "/impostor_key";
    QFile::remove(impostor);
    QFile::remove(impostor + ".pub");
    // The kind of key matters: a recorded key of another kind could be taken for a host not yet
    // known in this form, and not for a changed key.
    QCOMPARE(run_tool("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-f", impostor}), 0);
    // A public key file holds the kind, the key and a comment, separated by spaces. The first two
    // are what an entry needs after the host.
    const QList<QByteArray> pub = read_file(impostor + ".pub").split(' ');
    QFile file(known_hosts);
    // Truncating removes the true key, so that the false one is the only entry for this address.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(entry.toUtf8() + " " + pub[0] + " " + pub[1] + "\n");
    // Closing writes out what is still buffered, and has to come before the upload that reads the
    // file.
    file.close();
    result = upload(sftp_record(), _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QVERIFY2(QString::fromStdString(result.error).contains("host key"), result.error.c_str());
    // With the false entry left in place, later SFTP uploads to this server would be refused too.
    QFile::remove(known_hosts);
}

// ---- S3 -------------------------------------------------------------------------------------

ServerRecord TestUploadServers::s3_record() const {
    ServerRecord record = s3_fixture_record(_s3, _s3_info, "https://s3.example.test/pub/");
    // The cases start without a key prefix, so that a row states the whole prefix it expects.
    record["prefix"] = "";
    return record;
}

void TestUploadServers::s3_uploads_data() {
    QTest::addColumn<ServerRecord>("changes");
    QTest::addColumn<QString>("key_prefix");
    QTest::addColumn<QString>("ext");
    QTest::newRow("no prefix") << ServerRecord::object() << ""
                               << "png";
    // Slashes at both ends go and a single one is put before the name, so the object key becomes
    // "shots/" followed by the file name.
    QTest::newRow("prefix /shots/ is trimmed") << ServerRecord{{"prefix", "/shots/"}} << "shots/"
                                               << "png";
    // Only the outer slashes are trimmed; the one between "a" and "b" stays, which gives "a/b/".
    QTest::newRow("nested prefix, jpeg") << ServerRecord{{"prefix", "a/b//"}} << "a/b/"
                                         << "jpg";
    // Null again means that the setting is removed before the upload, so that the default for a
    // missing region is used.
    QTest::newRow("region absent: auto") << ServerRecord{{"region", nullptr}} << ""
                                         << "png";
    QTest::newRow("endpoint with trailing slash")
        << ServerRecord{{"endpoint_url", "<endpoint>/"}} << ""
        << "png";
}

void TestUploadServers::s3_uploads() {
    REQUIRE_SERVER(_s3, "S3 server (botocore)");
    QFETCH(ServerRecord, changes);
    QFETCH(QString, key_prefix);
    QFETCH(QString, ext);
    ServerRecord record = s3_record();
    record.update(changes);
    if (record["region"].is_null()) record.erase("region");
    // Puts in the real address with one slash too many at the end, which must not end up as a
    // double slash in the signed path.
    if (record["endpoint_url"] == "<endpoint>/")
        record["endpoint_url"] = "http://127.0.0.1:" + std::to_string(_s3.port()) + "/";
    UploadResult result = upload(record, _png, ext.toStdString());
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString name = file_name_of(result.url);
    QVERIFY(KV_NAME.match(name).hasMatch());
    // The key prefix does not appear in the link, not even in the rows that set one: url_prefix
    // has to lead to the right folder by itself.
    QCOMPARE(QString::fromStdString(result.url), "https://s3.example.test/pub/" + name);
    // Read the object back with the fixture's own signer.
    const QString out = _work + "/s3-fetched";
    // All rows upload the same bytes, so a file left by the row before would pass the comparison
    // even if this fetch brought nothing.
    QFile::remove(out);
    QString output;
    // Asks for the object by prefix and name, so the fetch also proves that it was stored under
    // the expected key.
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
    // Only the secret is wrong here and only the key id in the next row. The server tells the two
    // apart, and its error code has to reach the user in both cases.
    QTest::newRow("wrong secret") << ServerRecord{{"s3_key_secret", "wrong-secret-9"}}
                                  << "SignatureDoesNotMatch";
    QTest::newRow("unknown key id")
        << ServerRecord{{"s3_key_id", "AKIAUNKNOWNKEY000000"}} << "InvalidAccessKeyId";
    QTest::newRow("missing bucket") << ServerRecord{{"bucket", "no-such-bucket"}} << "NoSuchBucket";
    // The region is part of what gets signed, so a server for another region refuses the request
    // even though key and secret are right.
    QTest::newRow("other region than the server's")
        << ServerRecord{{"region", "eu-west-1"}} << "AuthorizationHeaderMalformed";
    QTest::newRow("unreachable port") << ServerRecord{{"endpoint_url", "<closed>"}} << "onnect";
}

void TestUploadServers::s3_failures() {
    REQUIRE_SERVER(_s3, "S3 server (botocore)");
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
    // The real secret is looked for in every row, as each of them except the first signs with it.
    QVERIFY(result.error.find(_s3_info.value("secret").toString().toStdString()) ==
            std::string::npos);
    QVERIFY(result.error.find("wrong-secret-9") == std::string::npos);
}

// The S3 server itself: requests signed here and then changed the ways a broken or hostile client
// would change them. Each one must be refused with the error S3 gives, so that the upload cases
// above can only pass when the signature really is right.
void TestUploadServers::s3_server_checks_signatures_data() {
    // `fault` is a keyword that s3_server_checks_signatures() looks for at the step where the
    // change belongs; the other steps then run as usual.
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    // The control case: it shows that the request is right before anything is changed, so each
    // refusal below comes from its own fault.
    QTest::newRow("as signed") << "" << 200 << "";
    QTest::newRow("payload changed after signing")
        << "payload" << 400 << "XAmzContentSHA256Mismatch";
    QTest::newRow("wrong secret") << "secret" << 403 << "SignatureDoesNotMatch";
    QTest::newRow("signed header changed") << "header" << 403 << "SignatureDoesNotMatch";
    QTest::newRow("path changed") << "path" << 403 << "SignatureDoesNotMatch";
    QTest::newRow("payload hash not sent") << "no-hash" << 400 << "InvalidRequest";
    // S3 allows 15 minutes between the date of the request and its own clock.
    QTest::newRow("date 20 minutes old") << "stale" << 403 << "RequestTimeTooSkewed";
    QTest::newRow("date that is no date") << "bad-date" << 403 << "AccessDenied";
}

// Builds and signs a request by hand, without upload(). Some faults go in before signing, so that
// the signature is consistent and something else is refused; the others go in after it, so that
// what is sent no longer fits what was signed.
void TestUploadServers::s3_server_checks_signatures() {
    REQUIRE_SERVER(_s3, "S3 server (botocore)");
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, code);
    const std::string host = "127.0.0.1:" + std::to_string(_s3.port());
    const std::string path =
        "/" + _s3_info.value("bucket").toString().toStdString() + "/raw/kv_signed.png";
    QDateTime when = QDateTime::currentDateTimeUtc();
    // Set before signing, so the signature is right for the old date and the age is the only thing
    // left to object to.
    if (fault == "stale") when = when.addSecs(-20 * 60);
    // T and Z are quoted to come out as plain letters. Z stands for UTC, which is why the time
    // above is taken in UTC.
    const std::string amz_date =
        when.toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toStdString();

    SigV4Request request;
    request.method = "PUT";
    request.canonical_uri = path;
    // Taken from the unchanged image. In the "payload" case the body is altered later, and this
    // hash no longer fits it.
    request.payload_hash = sha256_hex({_png.constData(), static_cast<size_t>(_png.size())});
    request.headers = {{"Host", host}, {"Content-Type", "image/png"}, {"x-amz-date", amz_date}};
    // Left out of the signed headers as well as the sent ones. The signature therefore does not
    // mention it, and the server complains about the missing hash itself.
    if (fault != "no-hash")
        request.headers.emplace_back("x-amz-content-sha256", request.payload_hash);
    // The key id stays right even with the wrong secret; otherwise the server would answer
    // InvalidAccessKeyId before it came to compare signatures.
    SigV4Key key{_s3_info.value("key_id").toString().toStdString(),
                 fault == "secret" ? std::string("wrong-secret-9")
                                   : _s3_info.value("secret").toString().toStdString(),
                 "us-east-1", "s3"};
    // The date goes in twice, as a signed header and as an argument, and both have to be the same
    // text.
    const SigV4Signature signature = sigv4_sign(request, key, amz_date);

    QByteArray body = _png;
    // Flips the lowest bit of the middle byte. The length stays the same, so only the hash can
    // give the change away.
    if (fault == "payload") body[body.size() / 2] = static_cast<char>(body[body.size() / 2] ^ 1);
    // The values change after signing and the request is not signed again. "yesterday" is expected
    // to give AccessDenied and not SignatureDoesNotMatch, so the server reads the date before it
    // compares signatures.
    for (auto& [name, value] : request.headers) {
        if (fault == "header" && name == "Content-Type") value = "image/jpeg";
        if (fault == "bad-date" && name == "x-amz-date") value = "yesterday";
    }
    CurlTransfer transfer;
    transfer.set(CURLOPT_URL,
                 ("http://" + host + (fault == "path" ? path + ".exe" : path)).c_str());
    for (const auto& [name, value] : request.headers)
        transfer.add_header(name + ": " + value);
    // Added last and not part of the signed headers, as it carries the signature itself.
    transfer.add_header("Authorization: " + signature.authorization);
    // A header name with nothing after the colon tells libcurl to leave out the one it would add
    // by itself.
    transfer.add_header("Expect:");
    transfer.upload_from(body);
    // Says only that the exchange was completed. A 403 has to end this way too, because the body
    // of the answer is needed for its error code.
    QCOMPARE(transfer.try_perform(), CURLE_OK);
    const QString answer = QString::fromStdString(transfer.response_body());
    QCOMPARE(transfer.response_code(), long(status));
    // S3 gives its reason in the Code element of an XML answer. The unchanged request expects
    // none, so for it only the status counts.
    if (!code.isEmpty()) QVERIFY2(answer.contains("<Code>" + code + "</Code>"), qPrintable(answer));
}

QTEST_GUILESS_MAIN(TestUploadServers)
#include "test_upload_servers.moc"
