#pragma once
// One Kestrova per user and session: the first process owns a local socket that later
// invocations hand their arguments to. Frames are a 32-bit big-endian length and a JSON object;
// each request gets one reply frame: {"args": [...], "cwd": "..."} → {"exit": n, "out": "...",
// "err": "..."}.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

struct InstanceReply {
    int exit_code = 0;
    QString out; // for the caller's standard output
    QString err; // for the caller's standard error
};

// The socket of this user's instance on this display, in a folder only the user can enter.
QString instance_socket_path();

// Frames larger than this are refused from either side.
inline constexpr int INSTANCE_MAX_FRAME = 64 * 1024;

QByteArray encode_instance_frame(const QByteArray& json);

// Hands `arguments` and `cwd` to the running instance and waits (bounded) for its reply.
// Nothing when no instance answers on the socket.
std::optional<InstanceReply> forward_to_instance(const QStringList& arguments, const QString& cwd);

class InstanceServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<InstanceReply(const QStringList& arguments, const QString& cwd)>;
    explicit InstanceServer(Handler handler, QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on the socket, replacing one that a crashed instance left behind. False (with the
    // reason) when the socket cannot be had.
    bool listen(QString* error);
    QString path() const;

private:
    void _on_connection();
    void _on_ready_read(QLocalSocket* socket);

    Handler _handler;
    std::unique_ptr<QLocalServer> _server;
};
