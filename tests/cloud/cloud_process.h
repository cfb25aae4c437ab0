#pragma once
// One running kestrova-cloud on 127.0.0.1 with a port of its choosing, stopped by its PID; and
// plain-socket requests for what a well-behaved client library would never send.

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

class CloudProcess {
public:
    CloudProcess() = default;
    ~CloudProcess() { stop(); }
    CloudProcess(const CloudProcess&) = delete;
    CloudProcess& operator=(const CloudProcess&) = delete;

    // Starts `kestrova-cloud --listen 127.0.0.1:0 --port-file ... <args>` and waits (bounded)
    // for the port file. `name` names its scratch files (log, port).
    bool start(const QString& name, const QStringList& args,
               const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());
    // SIGTERM, then waits; returns the exit code (-1 when it did not end normally).
    int stop(int timeout_ms = 15000);
    void kill_hard(); // SIGKILL, as a crash would end it
    int port() const { return _port; }
    qint64 pid() const { return _process.processId(); }
    QString origin() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }
    QString error() const { return _error; }
    QByteArray log() const;    // what it wrote to standard error
    QByteArray output() const; // what it wrote to standard output
    bool running() const { return _process.state() != QProcess::NotRunning; }

private:
    QProcess _process;
    int _port = 0;
    QString _log_file;
    QString _out_file;
    QString _error;
};

QString cloud_program();

struct RawReply {
    int status = 0; // 0 when the server closed the connection without an answer
    QByteArray head;
    QByteArray body;
};

// Sends `request` as it is over a fresh connection and reads until the server closes it or
// `timeout_ms` pass.
RawReply raw_exchange(int port, const QByteArray& request, int timeout_ms = 10000);

// A connection that sends part of a request and then stops.
class RawConnection {
public:
    explicit RawConnection(int port);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;
    bool connected() const { return _fd >= 0; }
    bool send(const QByteArray& bytes);
    // Reads until the server closes the connection or `timeout_ms` pass.
    RawReply finish(int timeout_ms);
    // True when the server closed the connection within `timeout_ms`.
    bool closed_by_server(int timeout_ms);

private:
    int _fd = -1;
    QByteArray _received;
};

// A multipart/form-data body with the given parts (name, file name, content type, bytes).
struct Part {
    QByteArray name;
    QByteArray filename;
    QByteArray content_type;
    QByteArray bytes;
};
QByteArray multipart_body(const QList<Part>& parts, const QByteArray& boundary);
// POST /files/upload with the body and the extra header lines (each ending in CRLF).
QByteArray upload_request(const QByteArray& body, const QByteArray& boundary,
                          const QByteArray& extra_headers);
