// The process hooks of start-up, watched from outside in a child process.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs a probe program as a child process and checks what the start-up hooks do with crashes,
// signals, standard streams and the log file. There are two ways in: run_probe_without_streams
// forks by hand, so that the standard descriptors can be closed before the probe starts, and
// returns the raw wait status with the log text; run_probe_with_streams uses a QProcess that the
// caller goes on to read. Both point APPDATA at the test's temporary folder, and `what` tells the
// probe which case to play.
struct ChildResult {
    int status = 0;
    QString log;
};

// Starts the probe the way a desktop launcher may: without any standard stream.
ChildResult run_probe_without_streams(const QString& appdata, const char* what) {
    // Built before the fork, so the child need not allocate it. putenv keeps the pointer and makes
    // no copy; the array stays alive until execl replaces the process.
    const QByteArray appdata_env = "APPDATA=" + QFile::encodeName(appdata);
    // Under AddressSanitizer the program's own fault handler must be the one that answers.
    const QByteArray asan_env = "ASAN_OPTIONS=" + qgetenv("ASAN_OPTIONS") +
                                ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:"
                                "allow_user_segv_handler=1";
    const pid_t pid = fork();
    if (pid == 0) {
        // The descriptors are closed, not pointed at /dev/null. The next files the probe opens
        // would therefore get the numbers 0 to 2, unless start-up fills them first.
        close(0);
        close(1);
        close(2);
        putenv(const_cast<char*>(appdata_env.constData()));
        putenv(const_cast<char*>(asan_env.constData()));
        execl(STARTUP_PROBE, STARTUP_PROBE, what, static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves out the exit handlers and buffered output
        // copied from the parent, and the 127 makes the callers' status checks fail.
        _exit(127);
    }
    ChildResult result;
    // Blocks without a time limit until the probe ends. The status is raw and has to be read with
    // the WIF macros.
    waitpid(pid, &result.status, 0);
    QFile log(QDir(appdata).filePath(QStringLiteral("Kestrova/kestrova.log")));
    if (log.open(QIODevice::ReadOnly)) result.log = QString::fromLocal8Bit(log.readAll());
    return result;
}

// Starts the probe from a console: the test's own standard streams.
void run_probe_with_streams(QProcess& probe, const QString& appdata, const char* what) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("APPDATA"), appdata);
    probe.setProcessEnvironment(env);
    probe.start(QStringLiteral(STARTUP_PROBE), {QString::fromLatin1(what)});
    // A failed QVERIFY returns from this helper only, not from the test that called it. Callers
    // must check QTest::currentTestFailed() afterwards.
    QVERIFY(probe.waitForFinished(20000));
}

} // namespace

class TestStartup : public QObject {
    Q_OBJECT
private slots:
    void crash_without_streams_writes_trace_to_log_data() {
        QTest::addColumn<QByteArray>("what");
        QTest::newRow("wild pointer") << QByteArray("crash");
        // The failing thread has used up its stack here, so a handler running on that same stack
        // could not write the trace.
        QTest::newRow("stack overflow") << QByteArray("overflow");
    }
    void crash_without_streams_writes_trace_to_log() {
        QFETCH(QByteArray, what);
        QTemporaryDir appdata;
        const ChildResult child = run_probe_without_streams(appdata.path(), what.constData());
        // Even after the trace is written the process must die from the signal, so that its parent
        // sees the true cause and not an ordinary exit.
        QVERIFY(WIFSIGNALED(child.status));
        QCOMPARE(WTERMSIG(child.status), SIGSEGV);
        QVERIFY2(child.log.contains(QStringLiteral("Fatal fault: SIGSEGV")), qPrintable(child.log));
        // backtrace_symbols_fd names the frames of the failing thread.
        QVERIFY2(child.log.contains(QStringLiteral("startup_probe")), qPrintable(child.log));
    }

    void missing_streams_append_to_log() {
        QTemporaryDir appdata;
        QDir().mkpath(appdata.filePath(QStringLiteral("Kestrova")));
        QFile existing(appdata.filePath(QStringLiteral("Kestrova/kestrova.log")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        // This line must still come first after the run, which shows that the log is appended to
        // and not truncated.
        existing.write("earlier line\n");
        existing.close();
        const ChildResult child = run_probe_without_streams(appdata.path(), "log");
        QVERIFY(WIFEXITED(child.status));
        QCOMPARE(WEXITSTATUS(child.status), 0);
        QVERIFY(child.log.startsWith(QStringLiteral("earlier line\n")));
        QVERIFY(child.log.contains(QStringLiteral("probe stderr")));
        QVERIFY(child.log.contains(QStringLiteral("probe stdout")));
        QVERIFY(child.log.contains(QStringLiteral(" WARNING kestrova.editor: probe warning")));
        // The warning reaches the log but the info message does not, so the log's threshold lies
        // between the two levels.
        QVERIFY(!child.log.contains(QStringLiteral("probe info")));
    }

    void existing_streams_stay_on_the_console() {
        QTemporaryDir appdata;
        QProcess probe;
        run_probe_with_streams(probe, appdata.path(), "log");
        if (QTest::currentTestFailed()) return;
        QVERIFY(probe.readAllStandardError().contains("probe stderr"));
        QVERIFY(probe.readAllStandardOutput().contains("probe stdout"));
        QFile log(appdata.filePath(QStringLiteral("Kestrova/kestrova.log")));
        // The log must exist here as well; it just may not hold what went to the console.
        QVERIFY(log.open(QIODevice::ReadOnly));
        const QByteArray written = log.readAll();
        QVERIFY(!written.contains("probe stderr"));
        QVERIFY(!written.contains("probe stdout"));
    }

    void log_file_is_there_from_the_start() {
        QTemporaryDir appdata;
        QProcess probe;
        run_probe_with_streams(probe, appdata.path(), "quiet");
        if (QTest::currentTestFailed()) return;
        QCOMPARE(probe.exitCode(), 0);
        QFileInfo log(appdata.filePath(QStringLiteral("Kestrova/kestrova.log")));
        QVERIFY(log.isFile());
        // A run with nothing to report leaves the file empty, so start-up writes no line of its
        // own.
        QCOMPARE(log.size(), 0);
    }

    void interrupt_signal_is_ignored() {
        QTemporaryDir appdata;
        QProcess probe;
        run_probe_with_streams(probe, appdata.path(), "interrupt");
        if (QTest::currentTestFailed()) return;
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), 0);
        QVERIFY(probe.readAllStandardOutput().contains("survived"));
    }

    void uncreatable_log_folder_fails_at_once() {
        QTemporaryDir appdata;
        // A file where the folder should be: mkpath fails, also for root.
        QFile blocker(appdata.filePath(QStringLiteral("Kestrova")));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QProcess probe;
        run_probe_with_streams(probe, appdata.path(), "log");
        if (QTest::currentTestFailed()) return;
        // The same "log" case ends with 0 when the folder can be made, so the 1 comes from the
        // blocked folder.
        QCOMPARE(probe.exitCode(), 1);
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "test_startup.moc"
