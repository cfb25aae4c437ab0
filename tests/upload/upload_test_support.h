#pragma once
// What the upload tests against real servers share: a sample picture, reading files back, and
// plain sockets on 127.0.0.1 that show whether a connection was tried.

#include "fixture_servers.h"
#include "upload/upload_backends.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QJsonObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace upload_test {

inline const QRegularExpression KV_NAME("^kv_[a-z0-9]{10}\\.(png|jpg)$");

inline QByteArray sample_png() {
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

// The record of the signature-checking S3 fixture, with the credentials it wrote at start.
inline ServerRecord s3_fixture_record(const FixtureServer& s3, const QJsonObject& credentials,
                                      const std::string& url_prefix) {
    return {{"type", "s3"},
            {"endpoint_url", "http://127.0.0.1:" + std::to_string(s3.port())},
            {"region", "us-east-1"},
            {"bucket", credentials.value("bucket").toString().toStdString()},
            {"s3_key_id", credentials.value("key_id").toString().toStdString()},
            {"s3_key_secret", credentials.value("secret").toString().toStdString()},
            {"url_prefix", url_prefix}};
}

inline QString file_name_of(const std::string& url) {
    return QString::fromStdString(url).section('/', -1);
}

// The commands an FTP fixture logged (its --command-log), one per entry.
inline QStringList ftp_commands(const QString& log) {
    return QString::fromUtf8(read_file(log)).split('\n', Qt::SkipEmptyParts);
}

// Where CWD was refused for a missing `dir`: the index of the CWD that follows "CWD dir" and
// "MKD dir" and enters it, or -1 when the commands do not show that sequence.
inline qsizetype cwd_after_mkd(const QStringList& commands, const QString& dir) {
    const qsizetype first = commands.indexOf("CWD " + dir);
    if (first < 0 || commands.value(first + 1) != "MKD " + dir ||
        commands.value(first + 2) != "CWD " + dir)
        return -1;
    return first + 2;
}

inline QString describe(const UploadResult& result) {
    return QString("success=%1 url=%2 error=%3 elapsed=%4ms")
        .arg(result.success)
        .arg(QString::fromStdString(result.url), QString::fromStdString(result.error))
        .arg(result.elapsed_ms);
}

// A listening socket on 127.0.0.1 that never accepts. A connection attempt lands in its queue,
// so a test can tell whether anything was sent to it.
class Listener {
public:
    explicit Listener(int backlog = 16) {
        _fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (bind(_fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
            listen(_fd, backlog) == 0 &&
            getsockname(_fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
            _port = ntohs(address.sin_port);
        fcntl(_fd, F_SETFL, fcntl(_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Listener() {
        if (_filler >= 0) close(_filler);
        close(_fd);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    int port() const { return _port; }

    // True when a connection was made to it since the last call.
    bool was_contacted() {
        const int peer = accept(_fd, nullptr, nullptr);
        if (peer < 0) return false;
        close(peer);
        return true;
    }

    // With a backlog of 0, one unaccepted connection fills the queue: the kernel then drops
    // further connection requests, and a client waits as for a host that does not answer.
    bool fill() {
        _filler = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<uint16_t>(_port));
        return ::connect(_filler, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }

private:
    int _fd = -1;
    int _filler = -1;
    int _port = 0;
};

} // namespace upload_test
