/*
 * Carries a command line from a second process to the running one over a local socket and brings
 * the result back. The client side blocks: it connects, sends one frame and waits for one frame.
 * The server side works from the event loop: it gathers the bytes of each connection in a property
 * of the socket until a frame is whole, runs the handler, writes the reply and disconnects. Both
 * sides check the announced length against the same limit before they wait for the body.
 */
#include "app/instance.h"

#include "base/log.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

namespace {

constexpr int CONNECT_TIMEOUT_MS = 1000;
constexpr int REPLY_TIMEOUT_MS = 10000;
// A client that sends nothing complete within this time is dropped.
constexpr int IDLE_CLIENT_MS = 5000;

// Reads one frame from a socket in blocking mode; nothing on a time-out, an oversized length
// or a closed connection.
std::optional<QByteArray> read_frame_blocking(QLocalSocket& socket, int timeout_ms) {
    // One clock covers the header and the body, so a peer that trickles bytes cannot stretch the
    // time-out.
    QElapsedTimer clock;
    clock.start();
    QByteArray buffer;
    auto want = [&](qint64 n) {
        while (buffer.size() < n) {
            // Bytes already buffered are taken first, because waitForReadyRead() waits for new
            // ones. The wait is at least 1 ms: a remainder of -1 would mean waiting without limit.
            if (socket.bytesAvailable() == 0 &&
                !socket.waitForReadyRead(int(std::max<qint64>(1, timeout_ms - clock.elapsed()))))
                return false;
            buffer += socket.read(n - buffer.size());
        }
        return true;
    };
    if (!want(4)) return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > quint32(INSTANCE_MAX_FRAME)) return std::nullopt;
    // want() counts from the start of the buffer, header included: for a length of 20 it waits
    // until 24 bytes are there.
    if (!want(4 + qint64(length))) return std::nullopt;
    return buffer.mid(4);
}

} // namespace

QByteArray encode_instance_frame(const QByteArray& json) {
    QByteArray frame(4, '\0');
    qToBigEndian<quint32>(quint32(json.size()), frame.data());
    return frame + json;
}

// An empty result means the request could not be delivered (no connection, or the write failed).
// After a successful write each path returns a reply, so the caller can tell the two apart.
std::optional<InstanceReply> forward_to_instance(const QStringList& arguments, const QString& cwd) {
    QLocalSocket socket;
    socket.connectToServer(instance_socket_path());
    if (!socket.waitForConnected(CONNECT_TIMEOUT_MS)) return std::nullopt;
    QJsonObject request;
    request.insert(QStringLiteral("args"), QJsonArray::fromStringList(arguments));
    request.insert(QStringLiteral("cwd"), cwd);
    const QByteArray frame =
        encode_instance_frame(QJsonDocument(request).toJson(QJsonDocument::Compact));
    // The limit applies to the JSON alone, so a whole frame may have 65536 + 4 bytes. Checking
    // here gives the user a clear message, where the server would just drop the connection.
    if (frame.size() > 4 + INSTANCE_MAX_FRAME) {
        return InstanceReply{2, {}, QStringLiteral("kestrova: the command line is too long\n")};
    }
    socket.write(frame);
    if (!socket.waitForBytesWritten(REPLY_TIMEOUT_MS)) return std::nullopt;
    const std::optional<QByteArray> answer = read_frame_blocking(socket, REPLY_TIMEOUT_MS);
    // A server that takes the connection but never answers is not a working instance; the
    // caller must not report success for it.
    if (!answer)
        return InstanceReply{
            1, {}, QStringLiteral("kestrova: the running instance did not answer\n")};
    // An answer that is not a JSON object becomes an empty object, which gives exit status 1 and
    // no text, so garbage never reads as success.
    const QJsonObject reply = QJsonDocument::fromJson(*answer).object();
    return InstanceReply{reply.value(QStringLiteral("exit")).toInt(1),
                         reply.value(QStringLiteral("out")).toString(),
                         reply.value(QStringLiteral("err")).toString()};
}

InstanceServer::InstanceServer(Handler handler, QObject* parent)
    : QObject(parent), _handler(std::move(handler)), _server(std::make_unique<QLocalServer>()) {
    // The access option takes effect only when set before listen().
    _server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(_server.get(), &QLocalServer::newConnection, this, &InstanceServer::_on_connection);
}

InstanceServer::~InstanceServer() {
    if (_server) _server->close();
}

QString InstanceServer::path() const {
    return _server->fullServerName();
}

bool InstanceServer::listen(QString* error) {
    const QString path = instance_socket_path();
    if (_server->listen(path)) return true;
    // A socket file without a server behind it: an instance that crashed. The caller has made
    // sure under the lock that nobody answers on it.
    if (_server->serverError() == QAbstractSocket::AddressInUseError) {
        QLocalServer::removeServer(path);
        if (_server->listen(path)) return true;
    }
    if (error) *error = _server->errorString();
    return false;
}

void InstanceServer::_on_connection() {
    // One signal may stand for several waiting connections, so the queue is emptied each time.
    while (QLocalSocket* socket = _server->nextPendingConnection()) {
        // The server owns its sockets; without this, finished ones would pile up until it is
        // destroyed.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { _on_ready_read(socket); });
        // The socket may be deleted before the timer fires; the guard is then null and nothing
        // happens.
        QPointer<QLocalSocket> guard(socket);
        QTimer::singleShot(IDLE_CLIENT_MS, this, [guard] {
            if (guard && guard->property("kestrova_answered").isNull()) guard->abort();
        });
    }
}

void InstanceServer::_on_ready_read(QLocalSocket* socket) {
    // A frame may arrive in pieces. If the length says 100 and 60 bytes are here, they are stored,
    // and a later call goes on once 104 have come.
    QByteArray buffer = socket->property("kestrova_buffer").toByteArray() + socket->readAll();
    if (buffer.size() < 4) {
        socket->setProperty("kestrova_buffer", buffer);
        return;
    }
    const quint32 length = qFromBigEndian<quint32>(buffer.constData());
    if (length > quint32(INSTANCE_MAX_FRAME)) {
        qCWarning(lc_kestrova) << "Instance socket: a message of" << length << "bytes was refused";
        socket->abort();
        return;
    }
    if (buffer.size() < 4 + qsizetype(length)) {
        socket->setProperty("kestrova_buffer", buffer);
        return;
    }
    socket->setProperty("kestrova_buffer", QByteArray());
    // Set before the handler runs, so that the idle timer does not cut off a client whose request
    // takes long to carry out.
    socket->setProperty("kestrova_answered", true);
    QJsonParseError parse_error;
    const QJsonDocument document = QJsonDocument::fromJson(buffer.mid(4, length), &parse_error);
    const QJsonObject request = document.object();
    const QJsonValue args = request.value(QStringLiteral("args"));
    // JSON that is not an object yields an empty request, so it fails the array test as well.
    if (parse_error.error != QJsonParseError::NoError || !args.isArray()) {
        qCWarning(lc_kestrova) << "Instance socket: a message that is not a request was ignored";
        socket->abort();
        return;
    }
    QStringList arguments;
    // A value that is not a string becomes an empty argument, which keeps the others in their
    // positions.
    for (const QJsonValue& value : args.toArray())
        arguments << value.toString();
    InstanceReply reply;
    // An exception must not escape into Qt's signal delivery; caught here, it still gives the
    // caller a reply with a failure status.
    try {
        reply = _handler(arguments, request.value(QStringLiteral("cwd")).toString());
    } catch (...) {
        qCWarning(lc_kestrova).noquote() << "Instance request failed\n"
                                         << describe_current_exception();
        reply = {1, {}, QStringLiteral("kestrova: the running instance could not do this\n")};
    }
    QJsonObject answer;
    answer.insert(QStringLiteral("exit"), reply.exit_code);
    answer.insert(QStringLiteral("out"), reply.out);
    answer.insert(QStringLiteral("err"), reply.err);
    socket->write(encode_instance_frame(QJsonDocument(answer).toJson(QJsonDocument::Compact)));
    socket->flush();
    // Closes only after pending bytes are written; the disconnected signal then deletes the
    // socket.
    socket->disconnectFromServer();
}
