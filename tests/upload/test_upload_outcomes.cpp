// What an upload reports, against real servers on 127.0.0.1: nothing is sent for an empty
// picture or a URL prefix that is not a web address; a stored file without a URL prefix is a
// success without a link; an answer without a clean http(s) link is a failure; FTP directories
// go to the server exactly as written; FTP refusals are said in words.
#include "fixture_servers.h"
#include "upload_test_support.h"

#include "upload/upload_backends.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>
#include <QUrl>

#include <memory>

Q_DECLARE_METATYPE(ServerRecord)

using namespace upload_test;

class TestUploadOutcomes : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();

    void nothing_is_sent_data();
    void nothing_is_sent();
    void stored_without_a_link_data();
    void stored_without_a_link();
    void answers_without_a_clean_link_data();
    void answers_without_a_clean_link();
    void ftp_paths_as_written_data();
    void ftp_paths_as_written();
    void ftp_refusals_in_words_data();
    void ftp_refusals_in_words();

private:
    // A record of `type` for the running fixture of that type.
    ServerRecord record_for(const std::string& type) const;
    // The same record aimed at `listener` instead.
    static ServerRecord aimed_at(ServerRecord record, const Listener& listener);

    QString _work;
    QByteArray _png;
    FixtureServer _http, _ftp, _s3, _sshd;
    QString _http_store, _ftp_root, _ftp_log, _sftp_root, _s3_credentials;
    QJsonObject _s3_info;
};

void TestUploadOutcomes::initTestCase() {
    _work = fixture_work_dir();
    _png = sample_png();
    _http_store = _work + "/outcomes-http";
    _ftp_root = _work + "/outcomes-ftp";
    _ftp_log = _work + "/outcomes-ftp.log";
    _sftp_root = _work + "/outcomes-sftp";
    _s3_credentials = _work + "/outcomes-s3.json";
    QVERIFY(QDir().mkpath(_ftp_root));
    QVERIFY(_s3.launch("s3", "s3_server.py", {"--credentials-file", _s3_credentials}));
    QVERIFY(_http.launch("http", "http_server.py", {"--store", _http_store}));
    QVERIFY(_ftp.launch("ftp", "ftp_server.py",
                        {"--root", _ftp_root, "--user", "shooter", "--password", "ftp-pass-1",
                         "--command-log", _ftp_log}));
    // sshd needs root for its private mount namespace.
    if (_sshd.launch("sshd", "sshd_server.py",
                     {"--dir", _work + "/outcomes-sshd", "--user", "shooter", "--password",
                      "ssh-pass-1", "--data-dir", _sftp_root}))
        _sshd.wait_ready();
    QVERIFY2(_http.wait_ready(), qPrintable(_http.error()));
    QVERIFY2(_ftp.wait_ready(), qPrintable(_ftp.error()));
    QVERIFY2(_s3.wait_ready(120000), qPrintable(_s3.error()));
    _s3_info = QJsonDocument::fromJson(read_file(_s3_credentials)).object();
    QVERIFY(QDir().mkpath(_sftp_root + "/www"));
    QFile::setPermissions(_sftp_root + "/www", QFileDevice::Permissions(0x7777));
}

void TestUploadOutcomes::cleanupTestCase() {
    _sshd.stop();
    _s3.stop();
    _ftp.stop();
    _http.stop();
}

ServerRecord TestUploadOutcomes::record_for(const std::string& type) const {
    if (type == "http")
        return {
            {"type", "http"},
            {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/plain"},
            {"response_url_key", ""},
            {"url_prefix", "https://img.example.test/i"}};
    if (type == "ftp")
        return {{"type", "ftp"},
                {"host", "127.0.0.1"},
                {"port", _ftp.port()},
                {"username", "shooter"},
                {"password", "ftp-pass-1"},
                {"remote_dir", "/"},
                {"url_prefix", "https://img.example.test/i"}};
    if (type == "s3") return s3_fixture_record(_s3, _s3_info, "https://img.example.test/i");
    return {{"type", "sftp"},
            {"host", "127.0.0.1"},
            {"port", _sshd.port()},
            {"username", "shooter"},
            {"password", "ssh-pass-1"},
            {"remote_dir", (_sftp_root + "/www").toStdString()},
            {"url_prefix", "https://img.example.test/i"}};
}

ServerRecord TestUploadOutcomes::aimed_at(ServerRecord record, const Listener& listener) {
    const std::string port = std::to_string(listener.port());
    if (record["type"] == "http")
        record["upload_url"] = "http://127.0.0.1:" + port + "/upload/plain";
    else if (record["type"] == "s3")
        record["endpoint_url"] = "http://127.0.0.1:" + port;
    else
        record["port"] = listener.port();
    return record;
}

// ---- nothing is sent ------------------------------------------------------------------------

void TestUploadOutcomes::nothing_is_sent_data() {
    QTest::addColumn<bool>("empty_picture");
    QTest::addColumn<QString>("url_prefix");
    QTest::addColumn<QString>("error");
    const QString empty = "There is nothing to upload: the picture is empty (0 bytes)";
    const QString scheme = "The URL prefix is not an http or https address";
    QTest::newRow("empty picture") << true << "https://img.example.test/i" << empty;
    QTest::newRow("javascript prefix") << false << "javascript:alert(document.cookie)" << scheme;
    QTest::newRow("file prefix") << false << "file:///home/user" << scheme;
    QTest::newRow("ftp prefix") << false << "ftp://files.example.test/pub" << scheme;
    QTest::newRow("prefix without scheme") << false << "img.example.test/i" << scheme;
    QTest::newRow("prefix without host") << false << "https:///i" << scheme;
    QTest::newRow("prefix with a line break") << false << "https://img.example.test/i\n"
                                              << "The URL prefix holds control characters";
}

// Each backend, aimed at a socket that would see any connection: the failure comes first.
void TestUploadOutcomes::nothing_is_sent() {
    QFETCH(bool, empty_picture);
    QFETCH(QString, url_prefix);
    QFETCH(QString, error);
    for (const std::string type : {"sftp", "ftp", "s3", "http"}) {
        Listener listener;
        ServerRecord record = aimed_at(record_for(type), listener);
        record["url_prefix"] = url_prefix.toStdString();
        const UploadResult result = upload(record, empty_picture ? QByteArray() : _png);
        QVERIFY2(!result.success, qPrintable(describe(result)));
        QCOMPARE(QString::fromStdString(result.error), error);
        QCOMPARE(result.url, "");
        QVERIFY2(!listener.was_contacted(), type.c_str());
    }
    // With a response key the prefix is not used, so it cannot stop the upload.
    if (!empty_picture) {
        ServerRecord record = record_for("http");
        record["upload_url"] = "http://127.0.0.1:" + std::to_string(_http.port()) + "/upload/json";
        record["response_url_key"] = "url";
        record["url_prefix"] = url_prefix.toStdString();
        const UploadResult result = upload(record, _png);
        QVERIFY2(result.success, qPrintable(describe(result)));
    }
}

// ---- no URL prefix --------------------------------------------------------------------------

void TestUploadOutcomes::stored_without_a_link_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("prefix_absent");
    QTest::newRow("sftp, empty prefix") << "sftp" << false;
    QTest::newRow("ftp, empty prefix") << "ftp" << false;
    QTest::newRow("ftp, no prefix key") << "ftp" << true;
    QTest::newRow("s3, empty prefix") << "s3" << false;
    QTest::newRow("http without response key, empty prefix") << "http" << false;
}

// The file is on the server, so the upload succeeded; there is just no public address for it.
void TestUploadOutcomes::stored_without_a_link() {
    QFETCH(QString, type);
    QFETCH(bool, prefix_absent);
    if (type == "sftp" && !_sshd.port()) {
        if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable("no sshd: " + _sshd.error()));
        QSKIP(qPrintable("no sshd (needs root and openssh-server): " + _sshd.error()));
    }
    ServerRecord record = record_for(type.toStdString());
    if (prefix_absent)
        record.erase("url_prefix");
    else
        record["url_prefix"] = "";
    const auto stored = [&] {
        if (type == "sftp") return QDir(_sftp_root + "/www").entryList(QDir::Files).size();
        if (type == "ftp") return QDir(_ftp_root).entryList(QDir::Files).size();
        if (type == "http") return QDir(_http_store).entryList({"kv_*"}, QDir::Files).size();
        return qsizetype(-1);
    };
    const qsizetype before = stored();
    const UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    QCOMPARE(result.url, "");
    QCOMPARE(result.error, "");
    if (type != "s3") QCOMPARE(stored(), before + 1);
}

// ---- answers without a clean link -----------------------------------------------------------

void TestUploadOutcomes::answers_without_a_clean_link_data() {
    QTest::addColumn<QString>("route");
    QTest::addColumn<QString>("error");
    const QString usable = "The server's answer holds no usable link (\"url\" ";
    QTest::newRow("empty object")
        << "/upload/empty"
        << "The server's answer holds no link (no \"url\" in the response)";
    QTest::newRow("a number") << "/upload/nonstring"
                              << "The server's answer holds no link (\"url\" is not text)";
    QTest::newRow("empty text") << "/upload/answer?url=" << usable + "is empty)";
    QTest::newRow("javascript") << "/upload/answer?url=javascript:alert(1)"
                                << usable + "is not an http or https address)";
    QTest::newRow("file") << "/upload/answer?url=file:///etc/passwd"
                          << usable + "is not an http or https address)";
    QTest::newRow("relative") << "/upload/answer?url=/files/kv_x.png"
                              << usable + "is not an http or https address)";
    QTest::newRow("line break and a command")
        << "/upload/answer?url=" +
               QString::fromLatin1(QUrl::toPercentEncoding("https://x.example/a\nrm -rf ~"))
        << usable + "holds control characters)";
    QTest::newRow("terminal escape")
        << "/upload/answer?url=" +
               QString::fromLatin1(QUrl::toPercentEncoding("https://x.example/\x1b]52;c;x\x07"))
        << usable + "holds control characters)";
}

void TestUploadOutcomes::answers_without_a_clean_link() {
    QFETCH(QString, route);
    QFETCH(QString, error);
    const ServerRecord record = {
        {"type", "http"},
        {"upload_url", "http://127.0.0.1:" + std::to_string(_http.port()) + route.toStdString()},
        {"response_url_key", "url"},
        {"url_prefix", "https://img.example.test/i"}};
    const UploadResult result = upload(record, _png);
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QCOMPARE(QString::fromStdString(result.error), error);
    QCOMPARE(result.url, "");
}

// ---- FTP directories as written -------------------------------------------------------------

void TestUploadOutcomes::ftp_paths_as_written_data() {
    QTest::addColumn<QString>("remote_dir");
    QTest::addColumn<QString>("lands_in");
    // pyftpdlib's login folder is its root, which ".." cannot leave; what counts is that the
    // server gets the words the user wrote and resolves them itself.
    QTest::newRow("../x") << "../x"
                          << "x";
    QTest::newRow("a/../b") << "a/../b"
                            << "b";
    QTest::newRow("./c/.") << "./c/."
                           << "c";
    QTest::newRow("/d/../e") << "/d/../e"
                             << "e";
}

void TestUploadOutcomes::ftp_paths_as_written() {
    QFETCH(QString, remote_dir);
    QFETCH(QString, lands_in);
    QDir(_ftp_root + "/" + lands_in).removeRecursively();
    QFile::remove(_ftp_log);
    ServerRecord record = record_for("ftp");
    record["remote_dir"] = remote_dir.toStdString();
    const UploadResult result = upload(record, _png);
    QVERIFY2(result.success, qPrintable(describe(result)));
    const QString name = file_name_of(result.url);
    QCOMPARE(read_file(_ftp_root + "/" + lands_in + "/" + name), _png);
    const QStringList commands = ftp_commands(_ftp_log);
    // The directory did not exist: CWD, MKD and CWD again, all with the path as written.
    QVERIFY2(cwd_after_mkd(commands, remote_dir) >= 0, qPrintable(commands.join(" | ")));
    QCOMPARE(commands.filter(QRegularExpression("^(CWD|MKD) ")).size(), 3);
    QVERIFY(commands.contains("STOR " + name));
}

// ---- FTP refusals ---------------------------------------------------------------------------

void TestUploadOutcomes::ftp_refusals_in_words_data() {
    QTest::addColumn<QStringList>("server_args");
    QTest::addColumn<QString>("remote_dir");
    QTest::addColumn<QString>("error");
    QTest::newRow("426: disk full during the transfer") << QStringList{"--quota", "100"} << "/"
                                                        << "The server aborted the transfer: 426 ";
    QTest::newRow("452: no room")
        << QStringList{"--stor-reply", "452 Insufficient storage space."} << "/"
        << "The server has no room for the file (disk full or quota reached): 452 Insufficient "
           "storage space.";
    QTest::newRow("553: name not allowed")
        << QStringList{"--stor-reply", "553 File name not allowed."} << "/"
        << "The server does not allow this file name here: 553 File name not allowed.";
    QTest::newRow("550: refused file")
        << QStringList{"--stor-reply", "550 Permission denied."} << "/"
        << "The server refused: the folder or file is not available (missing, or no "
           "permission): 550 Permission denied.";
    QTest::newRow("550: parent folder missing")
        << QStringList{} << "/absent/deeper"
        << "The server refused: the folder or file is not available (missing, or no "
           "permission): 550 No such file or directory.";
}

void TestUploadOutcomes::ftp_refusals_in_words() {
    QFETCH(QStringList, server_args);
    QFETCH(QString, remote_dir);
    QFETCH(QString, error);
    const QString root = _work + "/refusing-ftp";
    QDir(root).removeRecursively();
    QVERIFY(QDir().mkpath(root));
    FixtureServer server;
    QVERIFY2(
        server.start("refusing-ftp", "ftp_server.py",
                     QStringList{"--root", root, "--user", "shooter", "--password", "ftp-pass-1"} +
                         server_args),
        qPrintable(server.error()));
    ServerRecord record = record_for("ftp");
    record["port"] = server.port();
    record["remote_dir"] = remote_dir.toStdString();
    const UploadResult result = upload(record, sample_png().repeated(4));
    QVERIFY2(!result.success, qPrintable(describe(result)));
    QVERIFY2(QString::fromStdString(result.error).startsWith(error), qPrintable(describe(result)));
    QVERIFY(result.error.find("ftp-pass-1") == std::string::npos);
}

QTEST_GUILESS_MAIN(TestUploadOutcomes)
#include "test_upload_outcomes.moc"
