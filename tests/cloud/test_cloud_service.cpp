// kestrova-cloud as a running program, reached through the tray program's own upload() and
// through plain sockets for what a well-behaved client never sends.
#include "cloud_process.h"
#include "fixture_servers.h"

#include "cloud/stored_names.h"
#include "settings/settings.h"
#include "upload/upload_backends.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <httplib.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Must not occur inside a part, or the body would be split there; the parts sent here are mostly
// random image bytes.
const QByteArray BOUNDARY = "kestrova-test-boundary";

// A PNG whose bytes differ for every seed.
QByteArray noise_png(quint32 seed, int size = 48) {
    QImage image(size, size, QImage::Format_RGB32);
    // The generator is seeded, so the same seed gives the same image in each run. Noise hardly
    // compresses, which makes the size predictable: 48 by 48 pixels at 3 bytes are about 7 KB, 700
    // by 700 about 1.4 MB.
    QRandomGenerator random(seed);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            image.setPixel(x, y, random.generate() | 0xff000000u);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return bytes;
}

// JPEG changes the pixels, so tests compare the encoded bytes that this returns and not the image.
QByteArray noise_jpeg(quint32 seed) {
    QImage image = QImage::fromData(noise_png(seed));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 90);
    return bytes;
}

// Call it after start(), since the service makes the key file on its first run in a folder. An
// unreadable file gives an empty key.
QString read_key(const QString& data_dir) {
    QFile file(data_dir + "/upload.key");
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll().trimmed())
                                          : QString();
}

// The built-in "Kestrova Cloud" entry as the tray program builds it from its deployment
// settings.
ServerRecord builtin_record(const QString& origin, const QString& key) {
    // The settings are read from the environment of the whole process, so each call replaces what
    // the one before set up. Tests with client threads call this before they start them. Without
    // an active server the record comes back empty.
    qputenv("KESTROVA_SERVICE_ORIGIN", origin.toUtf8());
    qputenv("KESTROVA_SERVICE_UPLOAD_KEY", key.toUtf8());
    SettingsRecord settings = load_settings();
    const auto server = get_active_server(settings);
    return server ? *server : ServerRecord();
}

// A status of 0 means that no answer came: the URL did not have the expected form or the request
// failed.
struct Fetched {
    int status = 0;
    QByteArray body;
    httplib::Headers headers;
};

Fetched fetch(const QString& url, const char* method = "GET") {
    // Splits the URL into origin and path, as httplib wants them apart. Only plain http with a
    // path matches, which is why the TLS test looks at the stored file on disk instead.
    const QRegularExpression form("^(http://[^/]+)(/.*)$");
    const auto match = form.match(url);
    Fetched fetched;
    if (!match.hasMatch()) return fetched;
    httplib::Client client(match.captured(1).toStdString());
    client.set_read_timeout(20);
    const std::string path = match.captured(2).toStdString();
    // For HEAD the body stays empty, while the headers are those the service sent.
    httplib::Result result =
        std::string(method) == "HEAD" ? client.Head(path.c_str()) : client.Get(path.c_str());
    if (!result) return fetched;
    fetched.status = result->status;
    fetched.body = QByteArray::fromStdString(result->body);
    fetched.headers = result->headers;
    return fetched;
}

QString header(const Fetched& fetched, const char* name) {
    auto it = fetched.headers.find(name);
    return it == fetched.headers.end() ? QString() : QString::fromStdString(it->second);
}

// What the folder of stored files holds, temporary files included.
QStringList stored_entries(const QString& data_dir) {
    // QDir::Hidden is needed because temporary uploads have names with a leading dot, which would
    // otherwise go unseen. A folder that does not exist gives an empty list as well.
    return QDir(data_dir + "/files").entryList(QDir::Files | QDir::Hidden | QDir::System);
}

QString file_name_of(const QString& url) {
    return url.section('/', -1);
}

QByteArray sha(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

} // namespace

// Tests that need a service start their own, on a port the system picks and with a data folder of
// their own. A failed check returns from the slot, and the destructor of CloudProcess then stops
// the service. What outlives a slot is the environment set by builtin_record() and the scratch
// files.
class CloudServiceTest : public QObject {
    Q_OBJECT

    QString _data;

    // Only removes the folder; the service creates it when it starts. A test therefore begins with
    // no stored files and with a new upload key.
    QString fresh_data_dir(const QString& name) {
        const QString dir = fixture_work_dir() + "/" + name;
        QDir(dir).removeRecursively();
        return dir;
    }

private slots:
    void command_line() {
        QString output;
        QCOMPARE(run_tool(cloud_program(), {"--help"}, &output), 0);
        for (const char* option : {"--listen", "--public-url", "--data", "--storage", "--s3-bucket",
                                   "--max-upload-size", "--tls-cert", "KESTROVA_CLOUD_LISTEN"})
            QVERIFY2(output.contains(option), option);
        // Exit code 2 stands for a command line that cannot be used. It differs from the 1 that
        // the TLS test expects when the options are well formed but their files do not fit.
        QCOMPARE(run_tool(cloud_program(), {"--no-such-option"}, &output), 2);
        QVERIFY(output.contains("unknown option --no-such-option"));
        QCOMPARE(run_tool(cloud_program(), {"--storage", "s3", "--data", "/tmp/x"}, &output), 2);
        QVERIFY(output.contains("--s3-bucket"));
        QCOMPARE(
            run_tool(cloud_program(), {"--data", "/tmp/x", "--public-url", "https://a/b"}, &output),
            2);
    }

    // First start: a 0600 key of 43 URL-safe characters, the deployment file on standard
    // output; the tray program's real upload() through the built-in entry; the link serves the
    // same bytes with the headers a browser needs.
    void upload_through_builtin_entry() {
        _data = fresh_data_dir("local");
        CloudProcess cloud;
        QVERIFY2(cloud.start("local", {"--data", _data}), qPrintable(cloud.error()));
        const QString key = read_key(_data);
        QVERIFY(QRegularExpression("^[A-Za-z0-9_-]{43}$").match(key).hasMatch());
        // Qt keeps the rights in hex digits, with group and others in the lowest two, so the mask
        // 0x0077 must leave nothing for a 0600 file.
        QCOMPARE(QFile::permissions(_data + "/upload.key") & 0x0077, QFileDevice::Permissions());
        // Standard output is a file here, as under a service manager: it names the key file
        // and how to get the deployment file, never the key itself.
        QVERIFY2(cloud.output().contains("upload.key") &&
                     cloud.output().contains("--print-deployment") &&
                     !cloud.output().contains(key.toLatin1()),
                 cloud.output().constData());
        QString printed;
        // A second, short-lived run on the same data folder while the first one still serves: it
        // must print the key already there, not make another.
        QCOMPARE(run_tool(cloud_program(),
                          {"--data", _data, "--public-url", "https://shots.example.org",
                           "--print-deployment"},
                          &printed),
                 0);
        const QJsonObject deployment = QJsonDocument::fromJson(printed.toUtf8()).object();
        QCOMPARE(deployment["service_origin"].toString(), QString("https://shots.example.org"));
        QCOMPARE(deployment["upload_key"].toString(), key);

        const ServerRecord record = builtin_record(cloud.origin(), key);
        QCOMPARE(QString::fromStdString(record.value("upload_url", "")),
                 cloud.origin() + "/files/upload");
        struct Case {
            QByteArray bytes;
            const char* ext;
            const char* content_type;
        };
        for (const Case& c :
             {Case{noise_png(1), "png", "image/png"}, Case{noise_jpeg(2), "jpg", "image/jpeg"}}) {
            // "png" is passed for the JPEG too, yet the link must end in .jpg and serve
            // image/jpeg: the service goes by the bytes, not by what the client says.
            const UploadResult result = upload(record, c.bytes, "png");
            QVERIFY2(result.success, result.error.c_str());
            const QString url = QString::fromStdString(result.url);
            // The origin is escaped because its dots would otherwise match any character.
            QVERIFY2(QRegularExpression("^" + QRegularExpression::escape(cloud.origin()) +
                                        "/files/kv_[A-Za-z0-9_-]{12}\\." + c.ext + "$")
                         .match(url)
                         .hasMatch(),
                     qPrintable(url));
            const Fetched got = fetch(url);
            QCOMPARE(got.status, 200);
            QCOMPARE(got.body, c.bytes);
            QCOMPARE(header(got, "Content-Type"), QString(c.content_type));
            QCOMPARE(header(got, "Content-Length"), QString::number(c.bytes.size()));
            QCOMPARE(header(got, "X-Content-Type-Options"), QString("nosniff"));
            QCOMPARE(header(got, "Content-Security-Policy"), QString("default-src 'none'"));
            QVERIFY(header(got, "Cache-Control").contains("max-age=31536000"));
            QVERIFY(!header(got, "ETag").isEmpty());
            // HEAD must describe the same file as GET, with equal length and ETag, but carry no
            // body.
            const Fetched head = fetch(url, "HEAD");
            QCOMPARE(head.status, 200);
            QCOMPARE(head.body, QByteArray());
            QCOMPARE(header(head, "Content-Length"), QString::number(c.bytes.size()));
            QCOMPARE(header(head, "ETag"), header(got, "ETag"));
            QVERIFY(QFile::exists(_data + "/files/" + file_name_of(url)));
        }
        QCOMPARE(fetch(cloud.origin() + "/healthz").status, 200);

        // A second start keeps the key and prints nothing.
        QCOMPARE(cloud.stop(), 0);
        // The new name matters: output files are appended to, so under "local" the text of the
        // first start would still be there and output() could not be empty.
        QVERIFY(cloud.start("local-again", {"--data", _data}));
        QCOMPARE(read_key(_data), key);
        QCOMPARE(cloud.output(), QByteArray());
        QVERIFY(upload(record, noise_png(3)).success == false); // the port has changed
        QVERIFY(upload(builtin_record(cloud.origin(), key), noise_png(3)).success);
        QCOMPARE(cloud.stop(), 0);
        // log() follows the latest start(), so these checks read the log of the second run, in
        // which one upload was accepted.
        QVERIFY2(!cloud.log().contains(key.toLatin1()), cloud.log().constData());
        QVERIFY(cloud.log().contains("POST /files/upload 201"));
    }

    // Served over TLS with its own certificate: the https origin, verified against the
    // certificate's authority, works as it would on a server without a reverse proxy.
    void https_with_own_certificate() {
        const QString tls = fixture_work_dir() + "/cloud-tls";
        QCOMPARE(run_tool("/bin/sh", {fixture_script("make_test_ca.sh"), tls}), 0);
        const QString data = fresh_data_dir("tls");
        CloudProcess cloud;
        QVERIFY2(cloud.start("tls", {"--data", data, "--tls-cert", tls + "/server.pem", "--tls-key",
                                     tls + "/server.key"}),
                 qPrintable(cloud.error()));
        // origin() builds an http address, so the https one is put together here from the port.
        const QString origin = QStringLiteral("https://127.0.0.1:%1").arg(cloud.port());
        // Makes the test's own authority known to the uploading client, which reads the variable
        // from this process.
        qputenv("KESTROVA_CA_BUNDLE", (tls + "/ca.pem").toLocal8Bit());
        const ServerRecord record = builtin_record(origin, read_key(data));
        const QByteArray png = noise_png(60);
        const UploadResult result = upload(record, png);
        QVERIFY2(result.success, result.error.c_str());
        QVERIFY(QString::fromStdString(result.url).startsWith(origin + "/files/kv_"));
        // Reads the stored file directly, as fetch() does not take https links.
        QFile stored(data + "/files/" + file_name_of(QString::fromStdString(result.url)));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), png);
        // Without the authority the client refuses the certificate.
        qunsetenv("KESTROVA_CA_BUNDLE");
        QVERIFY(!upload(record, png).success);
        QCOMPARE(cloud.stop(), 0);
        // A private key in place of the certificate: the program must give up by itself with exit
        // code 1. run_tool() waits for that end, so no CloudProcess is needed.
        QCOMPARE(run_tool(cloud_program(),
                          {"--data", data, "--tls-cert", tls + "/server.key", "--tls-key",
                           tls + "/server.key", "--listen", "127.0.0.1:0"}),
                 1);
    }

    // S3 storage against the signature-checking fixture: the object lands in the bucket under
    // the prefix, and the service serves it back.
    void upload_to_s3_storage() {
        FixtureServer s3;
        const QString credentials = fixture_work_dir() + "/s3-cloud.json";
        if (!s3.start("s3-cloud", "s3_server.py", {"--credentials-file", credentials})) {
            const QString why =
                "S3 fixture did not start (scripts/servers/s3_server.py): " + s3.error();
            // On a CI machine a fixture that does not start is a failure, so that this test cannot
            // drop out unnoticed; elsewhere it is skipped.
            if (qEnvironmentVariableIsSet("CI")) QFAIL(qPrintable(why));
            QSKIP(qPrintable(why));
        }
        QFile file(credentials);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonObject info = QJsonDocument::fromJson(file.readAll()).object();
        // The data folder is needed with S3 storage too, because the upload key lives there.
        const QString data = fresh_data_dir("s3-key");
        // The prefix is given with slashes at both ends, while the object is looked up below as
        // "shots/" plus the name: the outer slashes must not end up in the key.
        QStringList args{
            "--data",        data,
            "--storage",     "s3",
            "--s3-endpoint", QStringLiteral("http://127.0.0.1:%1").arg(info["port"].toInt()),
            "--s3-bucket",   info["bucket"].toString(),
            "--s3-region",   info["region"].toString(),
            "--s3-key-id",   info["key_id"].toString(),
            "--s3-prefix",   "/shots/"};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString secret = info["secret"].toString();
        // The secret is passed through the environment only and does not appear among the
        // arguments.
        environment.insert("KESTROVA_CLOUD_S3_KEY_SECRET", secret);
        CloudProcess cloud;
        QVERIFY2(cloud.start("s3", args, environment), qPrintable(cloud.error()));
        const ServerRecord record = builtin_record(cloud.origin(), read_key(data));
        const QByteArray png = noise_png(10);
        const UploadResult result = upload(record, png);
        QVERIFY2(result.success, result.error.c_str());
        const QString url = QString::fromStdString(result.url);
        QCOMPARE(fetch(url).body, png);
        QCOMPARE(header(fetch(url), "Content-Type"), QString("image/png"));
        // With S3 storage the uploaded file must not also land in the local folder.
        QVERIFY(QDir(data + "/files").isEmpty());

        const QString out = fixture_work_dir() + "/s3-cloud-object";
        QString output;
        // Fetches the object from the fixture without going through the service, so a wrong key or
        // altered bytes cannot be hidden by the service making the same mistake both ways.
        QCOMPARE(run_tool("/usr/bin/python3",
                          {fixture_script("s3_server.py"), "fetch", "--credentials-file",
                           credentials, "--key", "shots/" + file_name_of(url), "--out", out},
                          &output),
                 0);
        QFile object(out);
        QVERIFY(object.open(QIODevice::ReadOnly));
        QCOMPARE(object.readAll(), png);
        // A well-formed name without an object must give 404, not pass on a storage error.
        QCOMPARE(fetch(cloud.origin() + "/files/kv_AAAAAAAAAAAA.png").status, 404);
        QCOMPARE(cloud.stop(), 0);

        // A wrong secret: the upload fails cleanly, and neither secret reaches the log.
        environment.insert("KESTROVA_CLOUD_S3_KEY_SECRET", "wrong-" + secret);
        // Same data folder, so the upload key stays, but a new port, hence the new record below.
        // The new name gives this run its own log for the checks that follow.
        QVERIFY(cloud.start("s3-wrong", args, environment));
        const UploadResult refused = upload(builtin_record(cloud.origin(), read_key(data)), png);
        QVERIFY(!refused.success);
        QVERIFY2(QString::fromStdString(refused.error).contains("500"), refused.error.c_str());
        QCOMPARE(cloud.stop(), 0);
        // The wrong secret is "wrong-" plus the right one, so a log that held either would contain
        // this text.
        QVERIFY(!cloud.log().contains(secret.toLatin1()));
        QVERIFY(!cloud.log().contains(read_key(data).toLatin1()));
        // The storage's own error code must be in the log, since the client learns only of a 500.
        QVERIFY(cloud.log().contains("SignatureDoesNotMatch"));
    }

    // Each row is a complete request and the status it must get. The service of a row is not
    // running yet when the rows are made, so its key is written as @KEY@ and filled in later; it
    // stands in a header, so Content-Length, which counts the body, stays right.
    void bad_input_is_refused_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray png = noise_png(20);
        const QByteArray key_header = "X-Upload-Key: @KEY@\r\n";
        auto upload_of = [&](const QList<Part>& parts, const QByteArray& headers) {
            return upload_request(multipart_body(parts, BOUNDARY), BOUNDARY, headers);
        };
        const Part good{"file", "shot.png", "image/png", png};
        QTest::newRow("no key") << upload_of({good}, "") << 401;
        QTest::newRow("wrong key")
            << upload_of({good}, "X-Upload-Key: AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n")
            << 401;
        // The second header holds the right key, so a service that looked at only one of the two
        // could let the request through.
        QTest::newRow("key twice, one wrong")
            << upload_of({good}, "X-Upload-Key: wrong\r\n" + key_header) << 401;
        QTest::newRow("empty body") << upload_request("", BOUNDARY, key_header) << 400;
        QTest::newRow("no file part") << upload_of({}, key_header) << 400;
        QTest::newRow("two files") << upload_of({good, good}, key_header) << 400;
        QTest::newRow("other field name")
            << upload_of({{"image", "shot.png", "image/png", png}}, key_header) << 400;
        // A good key and good image bytes, but sent bare instead of as a form: 400 for the wrong
        // shape of the request, not 415 for the kind of file.
        QTest::newRow("not multipart")
            << QByteArray("POST /files/upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(png.size()) + "\r\n" + key_header + "\r\n" + png)
            << 400;
        QTest::newRow("gif") << upload_of(
                                    {{"file", "a.gif", "image/gif", "GIF89a\x01\0\x01\0\0\0\0;"}},
                                    key_header)
                             << 415;
        QTest::newRow("text named .png")
            << upload_of({{"file", "a.png", "image/png", "just some text, not a picture"}},
                         key_header)
            << 415;
        // The eight signature bytes with nothing after them are not accepted as a PNG.
        QTest::newRow("png signature alone")
            << upload_of({{"file", "a.png", "image/png", "\x89PNG\r\n\x1a\n"}}, key_header) << 415;
        // A file without bytes is a bad request (400), unlike one whose bytes are of the wrong
        // kind (415).
        QTest::newRow("empty file")
            << upload_of({{"file", "a.png", "image/png", ""}}, key_header) << 400;
        // The part begins with a real PNG, so only its size can refuse it: the 300 * 1024 added
        // bytes are 307200, over the 256K (262144) limit the service gets in
        // bad_input_is_refused().
        QTest::newRow("oversize") << upload_of({{"file", "big.png", "image/png",
                                                 png + QByteArray(300 * 1024, 'x')}},
                                               key_header)
                                  << 413;
        // Announces 100 MiB and sends no body, so 413 has to come from the header alone; a service
        // that waited for the bytes first would not give this answer.
        QTest::newRow("oversize announced, never sent")
            << QByteArray("POST /files/upload HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                          "Content-Type: multipart/form-data; boundary=b\r\n"
                          "Content-Length: 104857600\r\n" +
                          key_header + "\r\n")
            << 413;
        // The length 13 is given because the text holds a NUL, at which QByteArray would otherwise
        // stop. The count covers the closing CRLF.
        QTest::newRow("NUL in a header")
            << upload_of({good}, key_header + QByteArray("X-Note: a\0b\r\n", 13)) << 400;
        QTest::newRow("CR alone in a header")
            << upload_of({good}, key_header + "X-Note: a\rb\r\n") << 400;
        // The right key with a NUL behind it: compared as a C string it would match, so the
        // request must be refused as malformed. The 22 bytes are counted before @KEY@ is replaced.
        QTest::newRow("NUL in the key")
            << upload_of({good}, QByteArray("X-Upload-Key: @KEY@\0\r\n", 22)) << 400;
        // Paths that climb out of the folder, plainly or percent-encoded, names of the wrong form,
        // and a well-formed name that is not stored give the same 404. They are sent as raw text
        // because a client library might tidy up the path first.
        for (const char* path :
             {"/files/../settings", "/files/", "/files", "/files/kv_%2e%2e",
              "/files/..%2fupload.key", "/files/%2e%2e/upload.key", "/files/kv_AAAAAAAAAAAA.png",
              "/files/kv_AAAAAAAAAAAA.gif", "/files/kv_AAAAAAAAAAA.png", "/files/upload",
              "/upload.key", "/files/kv_AAAAAAAAAAAA.png%00.txt"})
            QTest::addRow("GET %s", path)
                << QByteArray("GET ") + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"
                << 404;
    }
    // Runs once for each row, with its own service and an emptied data folder, so nothing stored
    // by one row can show up in another.
    void bad_input_is_refused() {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        const QString data = fresh_data_dir("bad");
        CloudProcess cloud;
        QVERIFY2(cloud.start("bad", {"--data", data, "--max-upload-size", "256K"}),
                 qPrintable(cloud.error()));
        // Only possible now, as the key is made by the start above.
        request.replace("@KEY@", read_key(data).toLatin1());
        const RawReply reply = raw_exchange(cloud.port(), request);
        QVERIFY2(reply.status == status, reply.head.constData());
        // Refusals other than 404 must carry a JSON object with an "error" member that a client
        // can show.
        if (status != 404) {
            QVERIFY2(reply.head.contains("application/json") &&
                         QJsonDocument::fromJson(reply.body).object().contains("error"),
                     reply.head + reply.body);
        }
        // The list includes temporary files, so a refused upload must clean up after itself.
        QCOMPARE(stored_entries(data), QStringList());
        // The service is still there for the next client.
        QCOMPARE(fetch(cloud.origin() + "/healthz").status, 200);
        QCOMPARE(cloud.stop(), 0);
        QVERIFY(!cloud.log().contains(read_key(data).toLatin1()));
    }

    // The client's file name is never a path: "../" and all, the file lands under a fresh name
    // in the folder of stored files.
    void client_file_name_is_ignored() {
        const QString data = fresh_data_dir("names");
        CloudProcess cloud;
        QVERIFY(cloud.start("names", {"--data", data}));
        const QByteArray png = noise_png(30);
        const QByteArray key = "X-Upload-Key: " + read_key(data).toLatin1() + "\r\n";
        // A path that climbs, an absolute path, a name of the very form the service makes itself,
        // and one with backslashes. The part claims text/plain, and 201 is still due because the
        // bytes are a PNG.
        for (const QByteArray& name :
             {QByteArray("../../escaped.png"), QByteArray("/tmp/abs.png"),
              QByteArray("kv_AAAAAAAAAAAA.png"), QByteArray("a\\..\\b.png")}) {
            const RawReply reply = raw_exchange(
                cloud.port(),
                upload_request(multipart_body({{"file", name, "text/plain", png}}, BOUNDARY),
                               BOUNDARY, key));
            QCOMPARE(reply.status, 201);
            const QString url = QJsonDocument::fromJson(reply.body).object()["url"].toString();
            QVERIFY(is_stored_name(file_name_of(url).toStdString()));
            // Even a client name of the right form must not be taken over.
            QVERIFY(file_name_of(url) != "kv_AAAAAAAAAAAA.png");
        }
        // Four uploads of the same bytes make four files: none replaces another, and no temporary
        // file stays behind.
        QCOMPARE(stored_entries(data).size(), 4);
        // From the files folder "../../escaped.png" leads to the work folder, the parent of the
        // data folder; the next check covers a climb of a single level.
        QVERIFY(!QFile::exists(fixture_work_dir() + "/escaped.png"));
        QVERIFY(!QFile::exists(data + "/escaped.png"));
        // Only plain files are listed, so the folder of stored files does not count and the key
        // must be all there is.
        QCOMPARE(QDir(data).entryList(QDir::Files), QStringList{"upload.key"});
        QCOMPARE(cloud.stop(), 0);
    }

    // A client that stops sending is dropped after the read time-out; others are served
    // meanwhile.
    void slow_client_times_out() {
        const QString data = fresh_data_dir("slow");
        CloudProcess cloud;
        QVERIFY(cloud.start("slow", {"--data", data, "--read-timeout", "2"}));
        const QString key = read_key(data);
        const QByteArray request = upload_request(
            multipart_body({{"file", "a.png", "image/png", noise_png(40)}}, BOUNDARY), BOUNDARY,
            "X-Upload-Key: " + key.toLatin1() + "\r\n");
        // Two clients stall at different points. Half of the request lies well inside the image,
        // while 40 bytes end in the middle of the Host line: the request line takes 29, leaving
        // "Host: 127.0".
        RawConnection stuck_in_body(cloud.port());
        RawConnection stuck_in_head(cloud.port());
        QVERIFY(stuck_in_body.send(request.left(request.size() / 2)));
        QVERIFY(stuck_in_head.send(request.left(40)));
        const ServerRecord record = builtin_record(cloud.origin(), key);
        // Sent while both connections hang, so it succeeds only if they do not block the service.
        const UploadResult other = upload(record, noise_png(41));
        QVERIFY2(other.success, other.error.c_str());
        // The service gives up after 2 seconds without data; 15 seconds leave room for a slow
        // machine.
        QVERIFY(stuck_in_body.closed_by_server(15000));
        QVERIFY(stuck_in_head.closed_by_server(15000));
        // The one complete upload is all that may be there: the half-sent one leaves no file, not
        // even a temporary one.
        QCOMPARE(stored_entries(data),
                 QStringList{file_name_of(QString::fromStdString(other.url))});
        QCOMPARE(cloud.stop(), 0);
    }

    // SIGTERM while an upload is half sent: the service stops taking new connections, finishes
    // that upload and exits 0.
    void shutdown_finishes_uploads_in_flight() {
        const QString data = fresh_data_dir("term");
        CloudProcess cloud;
        QVERIFY(cloud.start("term", {"--data", data}));
        // 256 by 256 noise is nearly 200 KB, so half of the request is far past the headers and
        // the upload has really begun.
        const QByteArray png = noise_png(50, 256);
        const QByteArray request =
            upload_request(multipart_body({{"file", "a.png", "image/png", png}}, BOUNDARY),
                           BOUNDARY, "X-Upload-Key: " + read_key(data).toLatin1() + "\r\n");
        RawConnection connection(cloud.port());
        QVERIFY(connection.send(request.left(request.size() / 2)));
        // Gives the service time to take in the first half. If the signal came before that, the
        // connection might not count as an upload in progress.
        QTest::qWait(300);
        ::kill(static_cast<pid_t>(cloud.pid()), SIGTERM);
        // Time in which a service that does not wait for the upload would exit. qWait() runs the
        // event loop, through which QProcess learns of an exit, so running() is up to date.
        QTest::qWait(300);
        QVERIFY(cloud.running());
        QVERIFY(connection.send(request.mid(request.size() / 2)));
        const RawReply reply = connection.finish(10000);
        QCOMPARE(reply.status, 201);
        // The event loop has not run since running() was checked, so stop() still takes the
        // process as running, signals it once more and gets its exit code instead of -1.
        QCOMPARE(cloud.stop(), 0);
        const QString name =
            file_name_of(QJsonDocument::fromJson(reply.body).object()["url"].toString());
        QFile stored(data + "/files/" + name);
        QVERIFY(stored.open(QIODevice::ReadOnly));
        QCOMPARE(stored.readAll(), png);
    }

    // 200 uploads from 20 clients at once through upload(): every link serves exactly its own
    // bytes, nothing lost, nothing mixed up.
    void parallel_uploads() {
        const QString data = fresh_data_dir("load");
        CloudProcess cloud;
        QVERIFY(cloud.start("load", {"--data", data}));
        // Built once before the threads start, because builtin_record() changes the environment of
        // the whole process; the clients only read it.
        const ServerRecord record = builtin_record(cloud.origin(), read_key(data));
        constexpr int CLIENTS = 20;
        constexpr int EACH = 10;
        std::vector<QByteArray> images(CLIENTS * EACH);
        for (size_t i = 0; i < images.size(); ++i)
            images[i] = noise_png(1000 + static_cast<quint32>(i), 64);
        // Sized in advance so that each client writes only its own slots and no lock is needed:
        // client 3 has 30 to 39.
        std::vector<UploadResult> results(images.size());
        std::vector<std::thread> clients;
        for (int c = 0; c < CLIENTS; ++c)
            clients.emplace_back([&, c] {
                for (int i = 0; i < EACH; ++i)
                    results[c * EACH + i] = upload(record, images[c * EACH + i]);
            });
        // The results are read only after all clients have ended; the checks then run on the
        // test's own thread, where a failed one can leave the slot.
        for (std::thread& client : clients)
            client.join();
        // A set drops duplicates, so a link handed out twice would make it smaller than 200.
        QSet<QString> urls;
        for (size_t i = 0; i < results.size(); ++i) {
            QVERIFY2(results[i].success, results[i].error.c_str());
            urls.insert(QString::fromStdString(results[i].url));
        }
        QCOMPARE(urls.size(), static_cast<int>(images.size()));
        // Exactly one file for each upload, which also rules out leftover temporary files.
        QCOMPARE(stored_entries(data).size(), static_cast<int>(images.size()));
        for (size_t i = 0; i < results.size(); ++i)
            QVERIFY2(fetch(QString::fromStdString(results[i].url)).body == images[i],
                     results[i].url.c_str());
        QCOMPARE(cloud.stop(), 0);
    }

    // kill -9 while 20 clients upload: after a restart every name that is served holds a
    // whole upload, every upload that was answered 201 is there, and no temporary file is
    // left.
    void crash_during_uploads() {
        const QString data = fresh_data_dir("crash");
        CloudProcess cloud;
        QVERIFY(cloud.start("crash", {"--data", data}));
        const QString key = read_key(data);
        const ServerRecord record = builtin_record(cloud.origin(), key);
        std::vector<QByteArray> images;
        QSet<QByteArray> hashes;
        for (int i = 0; i < 20; ++i) {
            // Large enough that writing and flushing takes a while.
            images.push_back(noise_png(2000 + i, 700));
            // After the crash a name does not tell which client sent it, so a served file counts
            // as whole when its hash is that of one of the 20 images; a cut-off file matches none.
            hashes.insert(sha(images.back()));
        }
        // Guards `answered`, which all client threads append to.
        std::mutex mutex;
        QStringList answered;
        std::atomic<bool> go_on{true};
        std::vector<std::thread> clients;
        for (int c = 0; c < 20; ++c)
            clients.emplace_back([&, c] {
                // Far more rounds than the kill should leave time for: up to 1000 uploads in all,
                // while it comes at about 30 files. A client normally ends when its upload fails
                // because the service is gone.
                for (int round = 0; round < 50 && go_on; ++round) {
                    const UploadResult result = upload(record, images[c]);
                    if (!result.success) break;
                    std::lock_guard<std::mutex> lock(mutex);
                    // Noted only once the success has reached the client. A file may thus be
                    // stored without being listed here, but not the other way round.
                    answered << file_name_of(QString::fromStdString(result.url));
                }
            });
        // Half-sent uploads too, cut off by the crash.
        std::vector<std::unique_ptr<RawConnection>> partial;
        const QByteArray request =
            upload_request(multipart_body({{"file", "a.png", "image/png", images[0]}}, BOUNDARY),
                           BOUNDARY, "X-Upload-Key: " + key.toLatin1() + "\r\n");
        // The five connections stop after 1/6 to 5/6 of the request and stay open, so the crash
        // meets uploads at different stages.
        for (int i = 0; i < 5; ++i) {
            partial.push_back(std::make_unique<RawConnection>(cloud.port()));
            partial.back()->send(request.left(request.size() * (i + 1) / 6));
        }
        // Waits until files are landing, so that the kill falls into the middle of the work. The
        // count includes temporary files.
        QTRY_VERIFY_WITH_TIMEOUT(stored_entries(data).size() >= 30, 60000);
        // The kill comes before go_on is cleared; the other way round the clients could wind down
        // first and leave nothing to interrupt.
        cloud.kill_hard();
        go_on = false;
        for (std::thread& client : clients)
            client.join();

        QVERIFY(cloud.start("crash-after", {"--data", data}));
        // Listed after the restart, since clearing away what the crash left is part of what is
        // tested. A temporary file still there would fail is_stored_name() below.
        const QStringList entries = stored_entries(data);
        for (const QString& name : entries) {
            QVERIFY2(is_stored_name(name.toStdString()), qPrintable(name));
            const Fetched got = fetch(cloud.origin() + "/files/" + name);
            QCOMPARE(got.status, 200);
            QVERIFY2(hashes.contains(sha(got.body)), qPrintable(name));
        }
        // Checked in this direction only: an upload may have been stored just before its answer
        // was lost, and such a file is allowed to be there.
        for (const QString& name : answered)
            QVERIFY2(entries.contains(name), qPrintable(name));
        QCOMPARE(cloud.stop(), 0);
    }
};

// A core application without a GUI is enough: it gives qWait() its event loop and needs no
// display, and QImage works without one.
QTEST_GUILESS_MAIN(CloudServiceTest)
#include "test_cloud_service.moc"
