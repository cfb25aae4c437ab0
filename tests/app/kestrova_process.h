#pragma once
// The real `kestrova` program of this build, run to its end (bounded) with its output kept.

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

struct KestrovaRun {
    int exit_code = -1; // -1: it did not end in time (it was killed)
    QByteArray out;
    QByteArray err;
};

inline QString kestrova_program() {
    return QDir(qEnvironmentVariable("KESTROVA_BINARY_DIR")).filePath(QStringLiteral("kestrova"));
}

// Runs while the event loop of this process goes on: an instance in this very process must be
// able to answer it.
inline KestrovaRun
run_kestrova(const QStringList& args, int timeout_ms = 20000,
             const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment(),
             const QString& cwd = QString()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    if (!cwd.isEmpty()) process.setWorkingDirectory(cwd);
    process.start(kestrova_program(), args);
    KestrovaRun run;
    if (!process.waitForStarted(5000)) return run;
    if (!QTest::qWaitFor([&] { return process.state() == QProcess::NotRunning; }, timeout_ms)) {
        process.kill();
        process.waitForFinished(2000);
    } else if (process.exitStatus() == QProcess::NormalExit) {
        run.exit_code = process.exitCode();
    }
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}
