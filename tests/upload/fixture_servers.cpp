/*
 * Runs Python fixture servers as child processes for the upload tests and adds small helpers:
 * scratch paths, a bounded tool runner, a port without a listener and a file reader. A server
 * reports its port through a file: launch() deletes the old one and passes its path to the script,
 * and wait_ready() polls it until a positive number appears. launch() has to come before
 * wait_ready(); start() runs both, and stop() or the destructor ends the process.
 */
#include "fixture_servers.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

QString fixture_work_dir() {
    QString base = qEnvironmentVariable("KESTROVA_TEST_TMP");
    if (base.isEmpty())
        base = QDir::tempPath() + "/kestrova-upload-" +
               QString::number(QCoreApplication::applicationPid());
    QDir().mkpath(base + "/fixtures");
    return base + "/fixtures";
}

QString fixture_script(const QString& name) {
    // ctest names the source tree; run by hand, the library's own resource path leads to it.
    QString source = qEnvironmentVariable("KESTROVA_SOURCE_DIR");
    // path() drops the last component, so a resource folder /tree/resources yields /tree, and the
    // script is then looked up in /tree/scripts/servers/.
    if (source.isEmpty()) source = QFileInfo(QStringLiteral(KESTROVA_SOURCE_RESOURCE_DIR)).path();
    return source + "/scripts/servers/" + name;
}

int run_tool(const QString& program, const QStringList& args, QString* output, int timeout_ms) {
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, args);
    // Also false when the program could not be started, so that case ends in -1 too; *output is
    // left untouched on this path.
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(5000);
        return -1;
    }
    if (output) *output = QString::fromLocal8Bit(process.readAll());
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    int port = 1;
    // The zeroed sin_port asks the kernel to pick a free port, and getsockname() reads the choice
    // back. If either call fails, the result stays 1.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), size) == 0 &&
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) == 0)
        port = ntohs(address.sin_port);
    close(fd);
    return port;
}

QByteArray read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool FixtureServer::start(const QString& name, const QString& script, const QStringList& args,
                          int timeout_ms) {
    return launch(name, script, args) && wait_ready(timeout_ms);
}

bool FixtureServer::launch(const QString& name, const QString& script, const QStringList& args) {
    _port = 0;
    _script = script;
    // The file is named after the server alone, so servers running side by side need different
    // names.
    _port_file = fixture_work_dir() + "/" + name + ".port";
    // A file left by an earlier server of this name would make wait_ready() return the old port at
    // once.
    QFile::remove(_port_file);
    _process.setProcessChannelMode(QProcess::MergedChannels);
    _process.start("/usr/bin/python3",
                   QStringList{fixture_script(script), "--port-file", _port_file} + args);
    if (!_process.waitForStarted(10000)) {
        _error = "could not start " + script + ": " + _process.errorString();
        return false;
    }
    return true;
}

bool FixtureServer::wait_ready(int timeout_ms) {
    // After a failed launch() its more exact message is kept; the general one is only for a server
    // without an error yet.
    if (_process.state() == QProcess::NotRunning && _port == 0) {
        if (_error.isEmpty()) _error = _script + " is not running";
        return false;
    }
    QDeadlineTimer deadline(timeout_ms);
    while (!deadline.hasExpired()) {
        QFile file(_port_file);
        if (file.open(QIODevice::ReadOnly)) {
            // An empty or non-numeric file converts to 0, which means not ready, so the loop tries
            // again.
            _port = file.readAll().trimmed().toInt();
            if (_port > 0) return true;
        }
        if (_process.state() == QProcess::NotRunning) break;
        // Serves as the pause between polls, but returns early when the script exits, so a crash
        // at startup is noticed without waiting for the deadline.
        _process.waitForFinished(50);
    }
    _error = _script + " did not come up: " + QString::fromLocal8Bit(_process.readAll());
    stop();
    return false;
}

void FixtureServer::stop() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate(); // SIGTERM to this server's PID; it stops its own children by PID
    // The script gets 10 s to end its children; the SIGKILL that follows leaves it no chance to do
    // so.
    if (!_process.waitForFinished(10000)) {
        _process.kill();
        _process.waitForFinished(5000);
    }
}
