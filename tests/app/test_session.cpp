// The program started the way a user starts it, outside a working desktop: without any display,
// and on a display that has no system tray.
#include "fixture_required.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Starts the program as a child process in a chosen environment and judges it from outside: by its
// standard error, its exit state, its log file and the windows xdotool finds. One test takes the
// display away, or names one that nobody serves, and expects a single line and exit code 1. The
// other keeps the display, starts without a tray host and adds one while the program runs. Each
// run gets a temporary folder through APPDATA, so read_log sees the log of that run alone.
const QString NO_DISPLAY = QStringLiteral(
    "Kestrova needs a graphical session: no display found (DISPLAY / WAYLAND_DISPLAY are not set)");

// A log that cannot be opened reads as empty text, so the callers' checks for a message fail on it
// without a separate test.
QString read_log(const QTemporaryDir& appdata) {
    QFile log(appdata.filePath(QStringLiteral("Kestrova/kestrova.log")));
    return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
}

// Returns the window ids as text, one entry per window. The search does not ask for visible
// windows only. Empty parts are skipped because splitting empty output would otherwise give a list
// with one empty string, and isEmpty() would never be true.
QStringList kestrova_windows() {
    QProcess search;
    search.start(
        QStringLiteral("xdotool"),
        {QStringLiteral("search"), QStringLiteral("--classname"), QStringLiteral("kestrova")});
    search.waitForFinished(10000);
    return QString::fromLocal8Bit(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

} // namespace

class TestSession : public QObject {
    Q_OBJECT
private slots:
    void without_display_says_why_and_exits_data() {
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("line");
        QTest::newRow("nothing set") << ""
                                     << "" << NO_DISPLAY;
        QTest::newRow("xcb asked for, no display") << ""
                                                   << "xcb" << NO_DISPLAY;
        // Here DISPLAY is set but no server answers, so the message has to name the value and the
        // variable it came from instead of saying that nothing is set.
        QTest::newRow("display nobody serves")
            << ":4093"
            << ""
            << "Kestrova needs a graphical session: cannot open the display :4093 (DISPLAY)";
    }
    void without_display_says_why_and_exits() {
        QFETCH(QString, display);
        QFETCH(QString, platform);
        QFETCH(QString, line);
        QTemporaryDir appdata;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // All three are removed first so that nothing from the test's own session leaks in. A row
        // then adds back what it names; an empty column means the variable is unset, not set to an
        // empty value.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(name));
        if (!display.isEmpty()) env.insert(QStringLiteral("DISPLAY"), display);
        if (!platform.isEmpty()) env.insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        QProcess kestrova;
        kestrova.setProcessEnvironment(env);
        kestrova.start(QStringLiteral(KESTROVA_EXE));
        QVERIFY(kestrova.waitForFinished(20000));
        // One line on the console, no abort and no stack trace.
        QCOMPARE(kestrova.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kestrova.exitCode(), 1);
        // The whole of standard error is compared, so an extra line, for example from Qt itself,
        // also fails the test.
        QCOMPARE(QString::fromLocal8Bit(kestrova.readAllStandardError()), line + '\n');
        const QString log = read_log(appdata);
        QVERIFY2(log.contains(" CRITICAL kestrova: " + line), qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("Fatal fault")));
    }

    // No tray host: the program says so once on the console and in the log, shows a notice with
    // the hotkeys, keeps running, and docks its icon once a tray host starts.
    void without_tray_keeps_running_and_docks_later() {
        KESTROVA_REQUIRE(!QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty(),
                         "the tray host trayer is missing: apt-get install trayer");
        QTemporaryDir appdata;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("APPDATA"), appdata.path());
        QProcess kestrova;
        kestrova.setProcessEnvironment(env);
        kestrova.start(QStringLiteral(KESTROVA_EXE));
        QVERIFY(kestrova.waitForStarted(10000));
        QString console;
        // Waits up to 100 times 100 ms, about ten seconds, and stops at the first newline. The
        // text is collected because a line may arrive in pieces.
        for (int i = 0; i < 100 && !console.contains('\n'); ++i) {
            kestrova.waitForReadyRead(100);
            console += QString::fromLocal8Bit(kestrova.readAllStandardError());
        }
        QVERIFY2(console.startsWith(QStringLiteral("Kestrova: no system tray found")),
                 qPrintable(console));
        QVERIFY2(console.contains(QStringLiteral("Ctrl+Alt+5 (region), Ctrl+Alt+6 (full screen) or "
                                                 "Ctrl+Alt+7")),
                 qPrintable(console));
        QTRY_VERIFY_WITH_TIMEOUT(!kestrova_windows().isEmpty(), 10000); // the notice
        // The notice is already among these windows. Taken before the tray host starts, the list
        // lets the loop below recognise the docked icon as an id that was not there.
        const QStringList before = kestrova_windows();

        QProcess trayer;
        trayer.start(QStringLiteral("trayer"),
                     {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                      QStringLiteral("right"), QStringLiteral("--widthtype"),
                      QStringLiteral("request"), QStringLiteral("--height"), QStringLiteral("24")});
        QVERIFY(trayer.waitForStarted(10000));
        bool docked = false;
        for (int i = 0; i < 100 && !docked; ++i) {
            QTest::qWait(100);
            for (const QString& window : kestrova_windows())
                docked = docked || !before.contains(window);
        }
        trayer.terminate();
        trayer.waitForFinished(5000);
        QVERIFY2(docked, "the tray icon did not appear once a tray host ran");
        QCOMPARE(kestrova.state(), QProcess::Running);
        kestrova.terminate();
        QVERIFY(kestrova.waitForFinished(10000));

        // Read after the program has ended, so the count covers all it wrote during the run,
        // including the time after the icon docked.
        console += QString::fromLocal8Bit(kestrova.readAllStandardError());
        QCOMPARE(console.count(QStringLiteral("no system tray found")), 1);
        QCOMPARE(
            read_log(appdata).count(QStringLiteral("WARNING kestrova: Kestrova: no system tray "
                                                   "found")),
            1);
    }
};

// Runs on a QCoreApplication: the test itself opens no window and needs no display of its own.
QTEST_GUILESS_MAIN(TestSession)
#include "test_session.moc"
