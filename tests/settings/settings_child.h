#pragma once
// Tests that need a second process run their own executable again with "--child <mode> ...";
// main() hands such a run to the test's child function instead of Qt Test.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

#include <cstring>

#define KESTROVA_TEST_MAIN_WITH_CHILD(TestClass, child_main)                                       \
    int main(int argc, char** argv) {                                                              \
        if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {                                   \
            QCoreApplication app(argc, argv);                                                      \
            return child_main(QCoreApplication::arguments().mid(2));                               \
        }                                                                                          \
        QCoreApplication app(argc, argv);                                                          \
        TestClass test;                                                                            \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&test, argc, argv);                                                    \
    }

// Starts this executable as a child in `mode`; the child shares the test's environment.
inline void start_child(QProcess& process, const QStringList& arguments) {
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(QCoreApplication::applicationFilePath(), QStringList{"--child"} + arguments);
}

// Runs a child to its end: its standard output, or a null array when it failed or hung (then
// it is killed).
inline QByteArray run_child(const QStringList& arguments, int timeout_ms = 60000) {
    QProcess process;
    start_child(process, arguments);
    if (!process.waitForFinished(timeout_ms)) {
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    const QByteArray out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
    return out.isNull() ? QByteArray("") : out;
}
