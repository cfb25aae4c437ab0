// One Kestrova per user and display, and the commands other invocations hand to it: the real
// program started as a second process against an instance in this test (a real tray host and X
// server), and real instances started, killed and ended.
#include "app/commands.h"
#include "app/controller.h"
#include "app/instance.h"
#include "canvas/canvas.h"
#include "capture/region_selector.h"
#include "editor/editor.h"
#include "kestrova_process.h"
#include "settings/settings.h"
#include "tray_balloon.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLocalSocket>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <csignal>
#include <memory>

class TestInstanceX11 : public QObject {
    Q_OBJECT
    std::unique_ptr<Kestrova> controller;
    std::unique_ptr<InstanceServer> server;
    QTemporaryDir work;

    bool answers() { return run_kestrova({}).exit_code == 0; }

private slots:
    void initTestCase() {
        // Loading first makes the settings folder, as the program's start-up does.
        load_settings();
        modify_settings([](SettingsRecord& s) { s["tutorial_completed"] = true; });
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 10000);
        controller = std::make_unique<Kestrova>(qApp);
        server =
            std::make_unique<InstanceServer>([this](const QStringList& args, const QString& cwd) {
                return perform_instance_command(*controller, args, cwd, true);
            });
        QString error;
        QVERIFY2(server->listen(&error), qPrintable(error));
        QVERIFY(work.isValid());
    }

    void cleanup() {
        for (EditorWindow* editor : controller->editors)
            editor->close();
        if (RegionSelector* selector = controller->selector()) selector->close();
        QTRY_VERIFY(controller->editors.isEmpty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void cleanupTestCase() {
        server.reset();
        controller->cleanup();
        controller.reset();
    }

    void a_second_start_greets_and_leaves() {
        const KestrovaRun run = run_kestrova({});
        QCOMPARE(run.exit_code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            balloon_texts().contains(QStringLiteral("Kestrova is already running")), 10000);
    }

    void a_capture_command_runs_in_the_instance() {
        const KestrovaRun run = run_kestrova({QStringLiteral("region")});
        QCOMPARE(run.exit_code, 0);
        QTRY_VERIFY_WITH_TIMEOUT(controller->selector() && controller->selector()->isVisible(),
                                 10000);
    }

    void edit_opens_each_readable_file() {
        const QString good = work.filePath(QStringLiteral("good.png"));
        QImage picture(321, 123, QImage::Format_RGB32);
        picture.fill(QColor(10, 200, 30));
        QVERIFY(picture.save(good));
        QFile text(work.filePath(QStringLiteral("notes.png")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a picture");
        text.close();
        // Relative names are the caller's: they are resolved in its working folder.
        const KestrovaRun run =
            run_kestrova({QStringLiteral("edit"), QStringLiteral("good.png"),
                          QStringLiteral("missing.png"), QStringLiteral("notes.png")},
                         20000, QProcessEnvironment::systemEnvironment(), work.path());
        QCOMPARE(run.exit_code, 2);
        QVERIFY2(run.err.contains("cannot open missing.png"), run.err.constData());
        QVERIFY2(run.err.contains("cannot open notes.png"), run.err.constData());
        QTRY_COMPARE(controller->editors.size(), qsizetype(1));
        QCOMPARE(controller->editors.first()->canvas->screenshot.size(), QSize(321, 123));
    }

    void bad_messages_are_ignored() {
        auto send = [](const QByteArray& bytes, bool expect_close) {
            QLocalSocket socket;
            socket.connectToServer(instance_socket_path());
            if (!socket.waitForConnected(2000)) return false;
            socket.write(bytes);
            socket.flush();
            if (!expect_close) return true;
            return QTest::qWaitFor([&] { return socket.state() == QLocalSocket::UnconnectedState; },
                                   10000);
        };
        // Not JSON, JSON that is no request, and a length far beyond any command line.
        QVERIFY(send(encode_instance_frame("garbage"), true));
        QVERIFY(send(encode_instance_frame("[1,2,3]"), true));
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(0x7fffffff, huge.data());
        QVERIFY(send(huge + QByteArray(1024, 'x'), true));
        // A client that starts a frame and stops is dropped after a while; meanwhile others are
        // served.
        QVERIFY(send(QByteArray("\0\0", 2), false));
        QVERIFY(answers());
    }

    void a_killed_instance_is_replaced_and_quit_ends_one() {
        // Instances of their own, apart from the one in this test.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        const QString runtime = work.filePath(QStringLiteral("runtime"));
        QVERIFY(QDir().mkpath(runtime));
        QVERIFY(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        const QString socket =
            QDir(runtime).filePath(QStringLiteral("kestrova-%1.socket")
                                       .arg(qEnvironmentVariable("DISPLAY").replace(u':', u'_')));

        QProcess first;
        first.setProcessEnvironment(environment);
        first.start(kestrova_program(), {});
        QVERIFY(first.waitForStarted(5000));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket), 30000);
        first.kill(); // SIGKILL: the socket file stays behind
        QVERIFY(first.waitForFinished(5000));
        QVERIFY(QFile::exists(socket));

        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(kestrova_program(), {});
        QVERIFY(second.waitForStarted(5000));
        // Asked on the socket itself: a `kestrova` started as a probe before the new instance
        // listens would become the instance.
        auto listening = [&socket] {
            QLocalSocket probe;
            probe.connectToServer(socket);
            return probe.waitForConnected(500);
        };
        QTRY_VERIFY_WITH_TIMEOUT(listening(), 30000);
        QCOMPARE(run_kestrova({}, 20000, environment).exit_code, 0);
        QCOMPARE(second.state(), QProcess::Running);
        QCOMPARE(run_kestrova({QStringLiteral("quit")}, 20000, environment).exit_code, 0);
        QVERIFY(QTest::qWaitFor([&] { return second.state() == QProcess::NotRunning; }, 10000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // With no instance left, a command that needs one starts one: here the usage error
        // comes first and nothing starts.
        QCOMPARE(run_kestrova({QStringLiteral("bogus")}, 20000, environment).exit_code, 2);
    }
};

QTEST_MAIN(TestInstanceX11)
#include "test_instance_x11.moc"
