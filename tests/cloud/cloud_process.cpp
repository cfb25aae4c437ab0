/*
 * Runs the service as a child process for the tests and speaks to it over plain loopback sockets.
 * start() launches the program and polls the port file until it holds a positive number; from then
 * on port() and origin() are valid, while log() and output() read the files the child writes to.
 * Stopping and killing go by the PID that QProcess holds. RawConnection gathers what the server
 * sends in _received, from which finish() cuts the status, head and body. The two builders at the
 * end make request bytes, which raw_exchange() sends whole and some tests send in pieces.
 */
#include "cloud_process.h"

#include "fixture_servers.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

QString cloud_program() {
    return QStringLiteral(KESTROVA_CLOUD_PROGRAM);
}

bool CloudProcess::start(const QString& name, const QStringList& args,
                         const QProcessEnvironment& environment) {
    // One object can be started several times; QProcess would refuse a start while the earlier
    // child still runs.
    stop();
    _port = 0;
    const QString base = fixture_work_dir() + "/" + name;
    const QString port_file = base + ".port";
    _log_file = base + ".log";
    _out_file = base + ".out";
    // A port file left from an earlier run under this name would be read at once and give a dead
    // port.
    QFile::remove(port_file);
    _process.setProcessEnvironment(environment);
    // Appending means that a second start under the same name adds to the same log, so log() may
    // hold several runs.
    _process.setStandardErrorFile(_log_file, QIODevice::Append);
    _process.setStandardOutputFile(_out_file, QIODevice::Append);
    _process.start(cloud_program(),
                   QStringList{"--listen", "127.0.0.1:0", "--port-file", port_file} + args);
    if (!_process.waitForStarted(10000)) {
        _error = "could not start " + cloud_program() + ": " + _process.errorString();
        return false;
    }
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        QFile file(port_file);
        if (file.open(QIODevice::ReadOnly)) {
            // The file can be seen before the number is in it: empty text converts to 0 and the
            // loop goes on.
            _port = file.readAll().trimmed().toInt();
            if (_port > 0) return true;
        }
        // Serves as the 20 ms pause between two looks and ends the wait early when the child has
        // already exited.
        if (_process.waitForFinished(20)) break;
    }
    _error = "kestrova-cloud did not come up: " + QString::fromLocal8Bit(log());
    kill_hard();
    return false;
}

int CloudProcess::stop(int timeout_ms) {
    // Without a child processId() is 0, and kill() with PID 0 would signal the test's own process
    // group.
    if (_process.state() == QProcess::NotRunning) return -1;
    ::kill(static_cast<pid_t>(_process.processId()), SIGTERM);
    if (!_process.waitForFinished(timeout_ms)) {
        kill_hard();
        return -1;
    }
    return _process.exitStatus() == QProcess::NormalExit ? _process.exitCode() : -1;
}

void CloudProcess::kill_hard() {
    if (_process.state() == QProcess::NotRunning) return;
    ::kill(static_cast<pid_t>(_process.processId()), SIGKILL);
    // Waiting here lets QProcess collect the child, so that its state is NotRunning and start()
    // can be used again.
    _process.waitForFinished(10000);
}

QByteArray CloudProcess::log() const {
    QFile file(_log_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray CloudProcess::output() const {
    QFile file(_out_file);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

RawConnection::RawConnection(int port) {
    // SOCK_CLOEXEC keeps the socket out of child processes, where an inherited copy would hold the
    // connection open after close().
    _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (_fd >= 0 && ::connect(_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(_fd);
        _fd = -1;
    }
}

RawConnection::~RawConnection() {
    if (_fd >= 0) ::close(_fd);
}

bool RawConnection::send(const QByteArray& bytes) {
    qsizetype done = 0;
    while (_fd >= 0 && done < bytes.size()) {
        // The kernel may take only part of the bytes, hence the loop; MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(_fd, bytes.constData() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return _fd >= 0;
}

bool RawConnection::closed_by_server(int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    char buffer[65536];
    while (_fd >= 0 && !deadline.hasExpired()) {
        pollfd fd{_fd, POLLIN, 0};
        // At least 1 ms, since 0 would not wait and a negative time would wait without end.
        if (::poll(&fd, 1, static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))) <= 0)
            continue;
        const ssize_t n = ::recv(_fd, buffer, sizeof buffer, 0);
        // 0 is an orderly close and a negative value an error such as a reset; both count as
        // closed.
        if (n <= 0) return true;
        _received.append(buffer, n);
    }
    return false;
}

RawReply RawConnection::finish(int timeout_ms) {
    closed_by_server(timeout_ms);
    RawReply reply;
    const qsizetype end = _received.indexOf("\r\n\r\n");
    reply.head = end < 0 ? _received : _received.left(end);
    reply.body = end < 0 ? QByteArray() : _received.mid(end + 4);
    // In "HTTP/1.1 201 Created" the three characters from index 9 are "201".
    if (_received.startsWith("HTTP/1.")) reply.status = _received.mid(9, 3).toInt();
    return reply;
}

RawReply raw_exchange(int port, const QByteArray& request, int timeout_ms) {
    RawConnection connection(port);
    // The result is left aside: a server may answer and close before it has taken the whole
    // request, and the answer is what counts.
    connection.send(request);
    return connection.finish(timeout_ms);
}

QByteArray multipart_body(const QList<Part>& parts, const QByteArray& boundary) {
    QByteArray body;
    for (const Part& part : parts) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        // A null file name leaves the attribute out, an empty one writes filename="". Names go in
        // unescaped, so a test can send any path it likes.
        if (!part.filename.isNull()) body += "; filename=\"" + part.filename + "\"";
        body += "\r\n";
        if (!part.content_type.isEmpty()) body += "Content-Type: " + part.content_type + "\r\n";
        body += "\r\n" + part.bytes + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

QByteArray upload_request(const QByteArray& body, const QByteArray& boundary,
                          const QByteArray& extra_headers) {
    return "POST /files/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
           "Content-Type: multipart/form-data; boundary=" +
           boundary + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" +
           extra_headers + "\r\n" + body;
}
