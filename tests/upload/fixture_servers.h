#pragma once
// Starts one fixture server from scripts/servers/ on 127.0.0.1 and stops it by its PID.

#include <QProcess>
#include <QString>
#include <QStringList>

// The folder scratch files of this run go to (the test environment's own temporary folder).
QString fixture_work_dir();
QString fixture_script(const QString& name);
// Runs a program to completion (bounded), returning its exit code, or -1 when it did not finish.
int run_tool(const QString& program, const QStringList& args, QString* output = nullptr,
             int timeout_ms = 60000);

// A port on 127.0.0.1 that nobody listens on: bound once to learn a free number, then released.
int closed_port();
// The bytes of a file, or none when it cannot be read.
QByteArray read_file(const QString& path);

class FixtureServer {
public:
    FixtureServer() = default;
    ~FixtureServer() { stop(); }
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    // `/usr/bin/python3 scripts/servers/<script> --port-file <dir>/<name>.port <args>`; waits
    // (bounded) for the port file. On failure returns false with the server's output in error().
    bool start(const QString& name, const QString& script, const QStringList& args,
               int timeout_ms = 60000);
    // The two halves of start(), so that several servers can come up at the same time.
    bool launch(const QString& name, const QString& script, const QStringList& args);
    bool wait_ready(int timeout_ms = 60000);
    void stop();
    int port() const { return _port; }
    qint64 pid() const { return _process.processId(); }
    QString error() const { return _error; }

private:
    QProcess _process;
    int _port = 0;
    QString _port_file;
    QString _script;
    QString _error;
};
