#pragma once
// Real pointer and key events on the test's X server through xdotool, and window properties
// through xprop.

#include <QByteArray>
#include <QProcess>
#include <QStringList>

// Runs `program` with `args` to the end, bounded; a hung run is killed by its own PID.
inline bool run_x11_tool(const QString& program, const QStringList& args,
                         QByteArray* output = nullptr) {
    QProcess process;
    process.start(program, args);
    if (!process.waitForStarted(5000)) return false;
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    if (output) *output = process.readAllStandardOutput();
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

inline bool xdotool(const QStringList& args) {
    return run_x11_tool("xdotool", args);
}
