// Captures in a real Wayland session (headless sway with two outputs, the desktop portal, swaybar
// as the tray host), run inside that session by wayland_session.sh: natively ("native") and
// through Xwayland ("xwayland"). The outputs show known pictures; `grim`, the compositor's own
// grab, is the reference the program's pictures must equal.
#include "app/controller.h"
#include "canvas/canvas.h"
#include "capture/region_overlay.h"
#include "capture/region_selector.h"
#include "editor/editor.h"
#include "region_picture.h"
#include "settings/settings.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTest>

#include <cstdio>
#include <string>

namespace {

// Runs the program's controller inside a live Wayland session and compares its captures with the
// compositor's own. initTestCase puts a known picture on each output, stores grim's grab of it as
// the reference and creates the controller that the tests share; cleanup closes editors and
// overlay after each test. Outside tools go through run_tool, which keeps the event loop going,
// and a message handler gathers the log for tests that look for a message. The refusing-portal
// test has to stay last, because it ends the session's real portal.
QString g_mode;
QStringList g_messages;
QtMessageHandler g_previous_handler = nullptr;

void collect(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    g_messages << message;
    // Passing the message on keeps it in Qt Test's own output as well.
    if (g_previous_handler) g_previous_handler(type, context, message);
}

// Searches what has been gathered since the last clear, so a test that needs a fresh message must
// empty g_messages first.
bool logged(const QString& part) {
    for (const QString& m : g_messages)
        if (m.contains(part)) return true;
    return false;
}

// Empty when the variable is not set; initTestCase stops the run in that case.
QString rig_dir() {
    return qEnvironmentVariable("KESTROVA_RIG");
}

// Runs a tool of the session while the event loop goes on (the tray's menu is served by this
// very process, so a blocking wait would never get its answer).
bool run_tool(const QString& program, const QStringList& args, int timeout_ms = 20000) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForStarted(5000)) return false;
    QElapsedTimer clock;
    clock.start();
    // QProcess learns of the exit through the event loop too, so the waiting is also what moves
    // its state on.
    while (process.state() != QProcess::NotRunning && clock.elapsed() < timeout_ms)
        QTest::qWait(20);
    if (process.state() != QProcess::NotRunning) {
        // A tool that overruns its time is killed and waited for, so that the QProcess is not
        // destroyed while its program still runs.
        process.kill();
        process.waitForFinished(2000);
        return false;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

bool swaymsg(const QStringList& args) {
    return run_tool(QStringLiteral("swaymsg"), args);
}

QImage grim(const QString& output) {
    const QString file = QDir(rig_dir()).filePath(QStringLiteral("out/grim-%1.png").arg(output));
    // A failed grab gives a null image, which the size check in initTestCase then catches.
    if (!run_tool(QStringLiteral("grim"), {QStringLiteral("-o"), output, file})) return {};
    return QImage(file).convertToFormat(QImage::Format_RGB32);
}

// The empty string when `picture` at `at` is exactly `expected`.
QString mismatch(const QImage& picture, const QRect& at, const QImage& expected) {
    // copy() pads a part that reaches past the picture's edge and does not shrink it. A picture
    // that is too small is thus left to the pixel loop; the size check compares `at` with
    // `expected`.
    const QImage part = picture.copy(at).convertToFormat(QImage::Format_RGB32);
    if (part.size() != expected.size()) return QStringLiteral("size differs");
    // pixel() includes alpha, which is 255 in RGB32, so `expected` must be opaque to match.
    for (int y = 0; y < part.height(); ++y)
        for (int x = 0; x < part.width(); ++x)
            if (part.pixel(x, y) != expected.pixel(x, y))
                return QStringLiteral("pixel %1,%2 differs").arg(x).arg(y);
    return {};
}

struct Output {
    QString name;
    // The output's place in the whole desktop, used as its offset in a picture of all outputs as
    // well.
    QRect rect;
    QImage reference; // what grim sees
};

} // namespace

class TestWaylandSession : public QObject {
    Q_OBJECT
    std::unique_ptr<Kestrova> controller;
    // Names and sizes have to fit the running session: swaymsg and grim are given the names, and a
    // wrong size fails in initTestCase, which also fills in the references.
    std::vector<Output> outputs = {{QStringLiteral("HEADLESS-1"), {0, 0, 1920, 1080}, {}},
                                   {QStringLiteral("HEADLESS-2"), {1920, 0, 1280, 1024}, {}}};

    QImage composite_reference() const {
        // 1920 + 1280 columns, as high as the taller output. The second output is only 1024 high,
        // so the 56 rows below it keep the black fill; a new QImage is not initialised by itself.
        QImage desktop(3200, 1080, QImage::Format_RGB32);
        desktop.fill(Qt::black);
        for (const Output& o : outputs)
            for (int y = 0; y < o.rect.height(); ++y)
                for (int x = 0; x < o.rect.width(); ++x)
                    desktop.setPixel(o.rect.x() + x, o.rect.y() + y, o.reference.pixel(x, y));
        return desktop;
    }

private slots:
    void initTestCase() {
        QVERIFY2(!rig_dir().isEmpty(), "run through wayland_session.sh");
        // After Qt Test's own handler, which it installs when the run starts.
        g_previous_handler = qInstallMessageHandler(collect);
        // Known pictures on the outputs, the bar out of the way (its clock ticks).
        QVERIFY(swaymsg({QStringLiteral("bar"), QStringLiteral("bar-0"), QStringLiteral("mode"),
                         QStringLiteral("invisible")}));
        for (Output& o : outputs) {
            const QString file = QDir(rig_dir()).filePath(QStringLiteral("out/%1.png").arg(o.name));
            QImage picture = region_probe_picture(o.rect.width(), o.rect.height()).toImage();
            // Each output its own colouring, so that a swapped or shifted piece shows.
            if (o.rect.x() > 0) picture.invertPixels();
            QVERIFY(picture.save(file));
            QVERIFY(swaymsg({QStringLiteral("output"), o.name, QStringLiteral("bg"), file,
                             QStringLiteral("center")}));
        }
        // The backgrounds may appear after swaymsg has returned. A reference taken too early would
        // hold the old picture and spoil the later comparisons.
        QTest::qWait(1000);
        for (Output& o : outputs) {
            o.reference = grim(o.name);
            QCOMPARE(o.reference.size(), o.rect.size());
        }
        // Created after the references, so that nothing the program shows gets into them, and
        // after the message handler, so that its start-up messages are gathered.
        controller = std::make_unique<Kestrova>(qApp);
        QTRY_VERIFY_WITH_TIMEOUT(controller->tray->isVisible(), 10000);
        QTest::qWait(500);
    }

    void cleanup() {
        for (EditorWindow* editor : controller->editors)
            editor->close();
        QTRY_VERIFY(controller->editors.isEmpty());
        // A test that failed halfway can leave its overlay open. Closing a selector's window
        // counts as cancel, so the next test does not start with a selection under way.
        if (RegionOverlay* overlay = controller->overlay())
            if (RegionSelector* window = overlay->windows().value(0)) window->close();
        // Objects released with deleteLater are destroyed now and not in the middle of the next
        // test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() {
        // Qt Test runs this even when initTestCase failed, so the controller may never have been
        // created.
        if (controller) controller->cleanup();
        controller.reset();
    }

    void hotkeys_are_explained_not_grabbed() {
        // Relies on messages from the controller's start, so it has to run before a test that
        // clears g_messages.
        QVERIFY(
            logged(QStringLiteral("Global hotkeys are not available in this Wayland session.")));
        QVERIFY(!logged(QStringLiteral("Could not register")));
    }

    void fullscreen_through_the_tray_menu_equals_the_compositors_grab() {
        QElapsedTimer clock;
        clock.start();
        QVERIFY(run_tool(QStringLiteral("/usr/bin/python3"),
                         {QDir(rig_dir()).filePath(QStringLiteral("helper.py")),
                          QStringLiteral("tray"), QStringLiteral("Capture Full Screen")}));
        QTRY_COMPARE_WITH_TIMEOUT(controller->editors.size(), qsizetype(1), 20000);
        std::printf("full-screen capture through the tray (%s): editor after %lld ms\n",
                    qPrintable(g_mode), static_cast<long long>(clock.elapsed()));
        const QPixmap shot = controller->editors.first()->canvas->screenshot;
        // The picture must hold both outputs at one pixel per desktop pixel; only then can an
        // output's rectangle be used in it without scaling.
        QCOMPARE(shot.size(), QSize(3200, 1080));
        QCOMPARE(shot.devicePixelRatio(), 1.0);
        const QImage picture = shot.toImage();
        // The strip under the shorter output belongs to neither rectangle and is not compared.
        for (const Output& o : outputs)
            QCOMPARE(mismatch(picture, o.rect, o.reference), QString());
    }

    void the_region_overlay_has_a_window_per_output() {
        controller->capture_region();
        // overlay() can still be null while the grab is under way, so it is tested before its
        // windows are counted.
        QTRY_VERIFY_WITH_TIMEOUT(
            controller->overlay() && controller->overlay()->windows().size() == 2, 20000);
        const QList<RegionSelector*> windows = controller->overlay()->windows();
        QVERIFY(windows[0]->screen() != windows[1]->screen());
        for (RegionSelector* window : windows) {
            QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
            const QRect expected = window->screen()->geometry();
            // The desktop starts at (0, 0) here, so a screen's geometry is also its part of the
            // picture, with no offset to take away.
            QCOMPARE(window->part(), expected);
            QCOMPARE(window->display.size(), expected.size());
        }
        // No pointer can be injected into headless sway: the drag is made of Qt's own events,
        // and it crosses from the first output onto the second.
        RegionSelector* first = windows[0]->screen()->geometry().x() == 0 ? windows[0] : windows[1];
        QTest::mousePress(first, Qt::LeftButton, {}, QPoint(1800, 100));
        // 1950 and 2100 lie past this window's 1920 columns. The moves and the release still go to
        // it, as they do for the window that holds a pressed button.
        QTest::mouseMove(first, QPoint(1950, 200));
        QTest::mouseMove(first, QPoint(2100, 300));
        QTest::mouseRelease(first, Qt::LeftButton, {}, QPoint(2100, 300));
        QTRY_COMPARE_WITH_TIMEOUT(controller->editors.size(), qsizetype(1), 10000);
        // 1800 to 2100 and 100 to 300 with both ends counted: 120 columns come from the first
        // output and 181 from the second.
        const QRect cut(1800, 100, 301, 201);
        // The reference is the large picture being cut here and the screenshot is the expected
        // piece, so mismatch() checks the screenshot's size as well.
        QCOMPARE(mismatch(composite_reference(), cut,
                          controller->editors.first()->canvas->screenshot.toImage()),
                 QString());
    }

    void a_single_tray_activation_starts_a_region_capture() {
        // swaybar, like every StatusNotifierItem host, sends one Activate for a click.
        QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                               QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.freedesktop.DBus.Properties"));
        const QDBusReply<QDBusVariant> items =
            watcher.call(QStringLiteral("Get"), QStringLiteral("org.kde.StatusNotifierWatcher"),
                         QStringLiteral("RegisteredStatusNotifierItems"));
        QVERIFY(items.isValid());
        const QStringList registered = items.value().variant().toStringList();
        QVERIFY(!registered.isEmpty());
        // Takes the first entry, so no other program's tray icon may be registered ahead of this
        // one.
        QString item = registered.first();
        // An entry is a bare service name or a name and a path in one string:
        // ":1.42/StatusNotifierItem" splits before the slash into ":1.42" and
        // "/StatusNotifierItem". Without a slash the usual path is filled in.
        const int slash = item.indexOf(u'/');
        const QString service = slash < 0 ? item : item.left(slash);
        const QString path = slash < 0 ? QStringLiteral("/StatusNotifierItem") : item.mid(slash);
        QDBusMessage activate = QDBusMessage::createMethodCall(
            service, path, QStringLiteral("org.kde.StatusNotifierItem"),
            QStringLiteral("Activate"));
        activate << 10 << 10;
        // This process is also the receiver, so the call must not block the event loop that has to
        // serve it.
        QDBusConnection::sessionBus().asyncCall(activate);
        QTRY_VERIFY_WITH_TIMEOUT(
            controller->overlay() && !controller->overlay()->windows().isEmpty(), 20000);
        RegionSelector* window = controller->overlay()->windows().first();
        QVERIFY(QTest::qWaitForWindowExposed(window, 10000));
        QTest::keyClick(window, Qt::Key_Escape);
        QTRY_VERIFY(!controller->overlay());
        QVERIFY(controller->editors.isEmpty());
    }

    void a_portal_that_refuses_gives_a_failure_and_no_editor_data() {
        QTest::addColumn<QString>("mode");
        QTest::newRow("response 2") << QStringLiteral("response");
        QTest::newRow("D-Bus error") << QStringLiteral("dbus-error");
    }
    void a_portal_that_refuses_gives_a_failure_and_no_editor() {
        QFETCH(QString, mode);
        // The real portal goes; a refusing one takes its name on the bus.
        run_tool(QStringLiteral("pkill"),
                 {QStringLiteral("-x"), QStringLiteral("xdg-desktop-por")});
        // The bus name must be free before the refusing portal can take it. The process name given
        // to pkill is cut to 15 characters because Linux keeps no more of it, and -x asks for an
        // exact match.
        QTRY_VERIFY_WITH_TIMEOUT(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
                                     QStringLiteral("org.freedesktop.portal.Desktop")),
                                 10000);
        const QString ready = QDir(rig_dir()).filePath(QStringLiteral("out/portal-error.ready"));
        // A ready file left by the previous row would end the wait below before the new process
        // owns the name.
        QFile::remove(ready);
        QProcess refusing;
        refusing.setProcessChannelMode(QProcess::ForwardedChannels);
        refusing.start(QStringLiteral("/usr/bin/python3"),
                       {QDir(rig_dir()).filePath(QStringLiteral("portal_error.py")),
                        QStringLiteral("--mode"), mode, QStringLiteral("--ready-file"), ready});
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 10000);
        // Cleared after the set-up, so that only messages from this row's captures are counted.
        g_messages.clear();
        controller->capture_fullscreen();
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("Could not capture the screen: ")), 20000);
        // An editor could still open after the message, so it gets a moment to show up before the
        // check.
        QTest::qWait(300);
        QVERIFY(controller->editors.isEmpty());
        controller->capture_region();
        // The first capture's message is still in the list, so the second failure shows as a
        // second entry.
        QTRY_VERIFY_WITH_TIMEOUT(
            g_messages.filter(QStringLiteral("Could not capture the screen: ")).size() >= 2, 20000);
        QVERIFY(!controller->overlay());
        // The process has to be gone before the next row, or it would go on holding the portal's
        // bus name.
        refusing.terminate();
        QVERIFY(refusing.waitForFinished(5000));
        // The bus starts the real portal again at the next call.
    }
};

int main(int argc, char** argv) {
    // The mode only labels the printed timing; the tests themselves run the same way for both. An
    // argument that starts with a dash is left to Qt Test.
    g_mode =
        argc > 1 && argv[1][0] != '-' ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("native");
    if (argc > 1 && argv[1][0] != '-') {
        // Qt Test would take the mode for the name of a test function, so it is dropped: "prog
        // native -v2" becomes "prog -v2" by copying the program name up one place and starting the
        // array there.
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    QApplication app(argc, argv);
    // Editors and overlays are closed between tests, and the closing of the last window must not
    // make the application quit while tests remain.
    app.setQuitOnLastWindowClosed(false);
    TestWaylandSession test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_wayland_session.moc"
