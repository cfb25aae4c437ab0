#pragma once
// Runs this test program again as a child with one argument and extra environment, for checks
// that need a fresh process (settings Qt reads once, limits that cannot be lifted again).

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <utility>

struct ChildRun {
    bool finished = false; // false: it did not end in time and was stopped
    bool passed = false;   // ended normally with exit code 0
    QByteArray output;     // standard output and error, merged
};

inline ChildRun run_self(const QString& argument,
                         const QList<std::pair<QString, QString>>& environment = {},
                         int timeout_ms = 60000) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : environment)
        env.insert(name, value);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {argument});
    ChildRun run;
    if (!child.waitForStarted()) return run;
    run.finished = child.waitForFinished(timeout_ms);
    if (!run.finished) {
        child.kill(); // this child alone, by its own process id
        child.waitForFinished(5000);
    }
    run.output = child.readAll();
    run.passed =
        run.finished && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
    return run;
}
