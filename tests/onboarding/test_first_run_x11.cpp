// The running program under Xvfb with a fresh APPDATA: the tutorial comes up about half a second
// after start; once skipped it stays away at the next start.
#include "capture/xdotool.h"
#include "onboarding_support.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QTest>

using namespace onboarding_test;

namespace {

// What run_x11_tool() returns is not looked at, so callers judge by the text alone; empty text
// means nothing was found.
QString run(const QString& program, const QStringList& args) {
    QByteArray output;
    run_x11_tool(program, args, &output);
    return QString::fromLocal8Bit(output).trimmed();
}

// xdotool prints one window id per line. Output "123\n456" yields "123", and no match yields an
// empty string.
QString find_window(const QStringList& how) {
    return run(QStringLiteral("xdotool"), QStringList{QStringLiteral("search")} + how)
        .section(QLatin1Char('\n'), 0, 0);
}

// The anchors demand the exact title, and --onlyvisible makes a hidden tutorial count as gone.
QString tutorial_window() {
    return find_window({QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("^Welcome to Kestrova$")});
}

// Two ids give 2. Without SkipEmptyParts, empty output would split into one empty part and count
// as 1.
int visible_program_windows() {
    return int(
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                        QStringLiteral("--classname"), QStringLiteral("kestrova")})
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .size());
}

// There is no --onlyvisible here, so windows that are not mapped match as well.
QString tray_icon_window() {
    return find_window({QStringLiteral("--classname"), QStringLiteral("kestrova")});
}

// Polls every 50 ms for at most `limit_ms`; returns what `find` found, or empty.
QString wait_for(const std::function<QString()>& find, int limit_ms) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limit_ms) {
        const QString found = find();
        if (!found.isEmpty()) return found;
        QTest::qWait(50);
    }
    return {};
}

// Asks the program to quit and kills it if it is still there after 5 s. Waiting for the end
// matters because the same QProcess is started again later.
void stop(QProcess& process) {
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

} // namespace

class TestFirstRun : public QObject {
    Q_OBJECT
private slots:
    void tutorial_at_first_start_and_not_after_skip() {
        // Without a settings file the program starts as if for the first time. The result is
        // ignored because the file may not exist yet.
        QFile::remove(SETTINGS_PATH());
        QProcess kestrova;
        kestrova.setProcessChannelMode(QProcess::ForwardedChannels);
        QElapsedTimer clock;
        clock.start();
        kestrova.start(QStringLiteral(KESTROVA_EXE));
        QVERIFY(kestrova.waitForStarted(10000));
        const QString window = wait_for(tutorial_window, 15000);
        const qint64 shown_after = clock.elapsed();
        // QVERIFY2 returns from the function on failure, so the program is stopped before the
        // check.
        if (window.isEmpty()) stop(kestrova);
        QVERIFY2(!window.isEmpty(), "the tutorial never appeared");
        qInfo("tutorial window found %lld ms after the start", shown_after);
        // The clock was started before the launch, so the measured time includes process startup;
        // finding the window after 480 ms would fail.
        QVERIFY(shown_after >= 500);
        QTest::qWait(400);
        run(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                       artifact_path(QStringLiteral("first_run_x11.png"))});
        // Merely showing the tutorial must not mark it as completed.
        QVERIFY(!json_bool(load_settings(), "tutorial_completed", false));

        // A capture started meanwhile must stay usable: its overlay closes with Escape.
        const int windows = visible_program_windows();
        // The window count taken just before is the baseline: the overlay is up when the count
        // exceeds it and closed when it is back to the same number.
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+5")});
        // wait_for() takes any non-empty string as success, so the condition is turned into a
        // word.
        const QString overlay = wait_for(
            [&] { return visible_program_windows() > windows ? QStringLiteral("up") : QString(); },
            10000);
        QCOMPARE(overlay, QStringLiteral("up"));
        QTest::qWait(300);
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape")});
        const QString closed = wait_for(
            [&] {
                return visible_program_windows() == windows ? QStringLiteral("closed") : QString();
            },
            10000);
        QCOMPARE(closed, QStringLiteral("closed"));
        // Escape must close the overlay alone and leave the tutorial open.
        QVERIFY(!tutorial_window().isEmpty());

        // Skip sits in the top-right corner, 16 px from the edge and 12 px from the top.
        const QString width = run(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"),
                                                              QStringLiteral("--shell"), window})
                                  .section(QStringLiteral("WIDTH="), 1)
                                  .section(QLatin1Char('\n'), 0, 0);
        // The geometry comes as KEY=value lines, so "WIDTH=800" gives "800". A missing width
        // converts to 0 and fails here, before a click lands in the wrong place.
        QVERIFY(width.toInt() > 100);
        // Coordinates are relative to the tutorial window. At a width of 800 the click lands at x
        // = 764, 20 px inside the button's right edge, and at y = 24, 12 px below its top.
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
             QString::number(width.toInt() - 16 - 20), QStringLiteral("24"),
             QStringLiteral("click"), QStringLiteral("1")});
        const QString gone = wait_for(
            [] { return tutorial_window().isEmpty() ? QStringLiteral("gone") : QString(); }, 10000);
        QCOMPARE(gone, QStringLiteral("gone"));
        // The file is read once the window has gone, so Skip must have saved the setting by then.
        QVERIFY(json_bool(load_settings(), "tutorial_completed", false));
        QCOMPARE(kestrova.state(), QProcess::Running); // the program lives on in the tray
        stop(kestrova);

        // The settings file is kept this time, so the second start reads what Skip saved.
        kestrova.start(QStringLiteral(KESTROVA_EXE));
        QVERIFY(kestrova.waitForStarted(10000));
        const bool started = !wait_for(tray_icon_window, 15000).isEmpty();
        // The tutorial needs about half a second to appear, so an immediate look would find
        // nothing even if it were coming back.
        QTest::qWait(1500);
        const QString again = tutorial_window();
        // Both results are already stored, so the program is stopped before either check can
        // return.
        stop(kestrova);
        QVERIFY2(started, "the second start never showed its tray icon");
        QVERIFY2(again.isEmpty(), "the tutorial came back after Skip");
    }
};

QTEST_MAIN(TestFirstRun)
#include "test_first_run_x11.moc"
