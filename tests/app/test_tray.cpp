// The tray icon under a real tray host, and "Quit" reached with real mouse and key events.
#include "app/controller.h"
#include "capture/region_selector.h"
#include "settings/settings.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>

namespace {

// Checks the tray icon under a real tray host. The first two tests build the controller in this
// process, so they can look at its icon, menu and selector directly; the last one starts the
// program as a child, because its exit code is what counts. Clicks and keys are sent by xdotool
// through run, which waits for the tool and returns its trimmed output. They arrive as ordinary
// window events, so the tests then wait for the effect.
QString run(const QString& program, const QStringList& args) {
    QProcess process;
    process.start(program, args);
    process.waitForFinished(10000);
    return QString::fromLocal8Bit(process.readAllStandardOutput()).trimmed();
}

} // namespace

class TestTray : public QObject {
    Q_OBJECT
private slots:
    void icon_menu_and_tooltip() {
        // The tray host is a process of its own and may still be starting.
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        Kestrova controller(qApp);
        QVERIFY(controller.tray->isVisible());
        // The geometry stays empty until the host has given the icon a place.
        QTRY_VERIFY_WITH_TIMEOUT(!controller.tray->geometry().isEmpty(), 10000);
        // The version is part of the expected text, so this line has to change together with it.
        QCOMPARE(controller.tray->toolTip(),
                 QStringLiteral("Kestrova v1.5.0 \u2014 Ctrl+Alt+5 / 6 / 7"));
        QStringList entries;
        for (QAction* action : controller.tray->contextMenu()->actions())
            entries << (action->isSeparator() ? QStringLiteral("-") : action->text());
        // Separators are listed as "-", and the tab divides an entry's label from its shortcut.
        QCOMPARE(entries, (QStringList{QStringLiteral("Capture Region\tCtrl+Alt+5"),
                                       QStringLiteral("Capture Full Screen\tCtrl+Alt+6"),
                                       QStringLiteral("Capture + Upload\tCtrl+Alt+7"),
                                       QStringLiteral("-"), QStringLiteral("Upload Settings..."),
                                       QStringLiteral("-"), QStringLiteral("Quit")}));
    }

    // A double click on the icon starts a region capture; a single click does nothing.
    void double_click_captures_a_region() {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        Kestrova controller(qApp);
        QTRY_VERIFY_WITH_TIMEOUT(!controller.tray->geometry().isEmpty(), 10000);
        QTest::qWait(300);
        const QPoint centre = controller.tray->geometry().center();
        const QString x = QString::number(centre.x()), y = QString::number(centre.y());
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("1")});
        // Gives a wrong reaction to the single click time to show. It also keeps this click from
        // joining the next one into a double click.
        QTest::qWait(1000);
        QVERIFY(!controller.selector());
        // The 80 ms between the two clicks is short enough for them to count as a double click.
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), x, y, QStringLiteral("click"), QStringLiteral("--repeat"),
             QStringLiteral("2"), QStringLiteral("--delay"), QStringLiteral("80"),
             QStringLiteral("1")});
        QTRY_VERIFY_WITH_TIMEOUT(controller.selector() && controller.selector()->isVisible(),
                                 10000);
        // The double click must start a plain region capture, not the one that uploads afterwards.
        QVERIFY(!controller.auto_upload_pending());
        delete controller.selector();
        controller.cleanup();
    }

    void quit_from_the_menu_ends_with_status_zero() {
        // A first start would put the modal tutorial in front; this run is about the menu.
        SettingsRecord settings = load_settings();
        // Saved before the program starts, since the child reads the settings from the store and
        // not from this process.
        settings["tutorial_completed"] = true;
        save_settings(settings);
        QProcess kestrova;
        kestrova.setProcessChannelMode(QProcess::ForwardedChannels);
        kestrova.start(QStringLiteral(KESTROVA_EXE));
        QVERIFY(kestrova.waitForStarted(10000));
        // The tray host embeds the icon as a window of its own; wait until it has one.
        QString window;
        // Tries for about ten seconds. If several windows match, only the first line of the output
        // is used.
        for (int i = 0; i < 100 && window.isEmpty(); ++i) {
            QTest::qWait(100);
            window = run(QStringLiteral("xdotool"),
                         {QStringLiteral("search"), QStringLiteral("--classname"),
                          QStringLiteral("kestrova")})
                         .section(QLatin1Char('\n'), 0, 0);
        }
        QVERIFY2(!window.isEmpty(), "the tray icon window never appeared");
        QTest::qWait(300);
        // With --window the position is relative to that window, so (8, 8) lies near the icon's
        // top left corner wherever the tray is. Button 3 opens the menu.
        run(QStringLiteral("xdotool"),
            {QStringLiteral("mousemove"), QStringLiteral("--window"), window, QStringLiteral("8"),
             QStringLiteral("8"), QStringLiteral("click"), QStringLiteral("3")});
        // The menu must be open before the keys are sent, or they would go elsewhere.
        QTest::qWait(600);
        // The last entry: Up from an open menu wraps to "Quit".
        run(QStringLiteral("xdotool"),
            {QStringLiteral("key"), QStringLiteral("Up"), QStringLiteral("Return")});
        const bool finished = kestrova.waitForFinished(10000);
        // The result is kept and a hanging program killed before the check, because a failing
        // QVERIFY leaves the function at once.
        if (!finished) kestrova.kill();
        QVERIFY(finished);
        QCOMPARE(kestrova.exitStatus(), QProcess::NormalExit);
        QCOMPARE(kestrova.exitCode(), 0);
    }
};

QTEST_MAIN(TestTray)
#include "test_tray.moc"
